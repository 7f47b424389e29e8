// What a VST3 host sees of the built Quorzel.vst3 through the raw interfaces: the factory, both
// classes with their IDs byte for byte, and the audio component's buses, formats and state.
#include "builtplugins.h"
#include "vst3host.h"

#include <gtest/gtest.h>

#include <pluginterfaces/base/ustring.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmidicontrollers.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <public.sdk/source/common/memorystream.h>

#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

using namespace Steinberg;

namespace
{
    using ClassIdBytes = std::array<uint8, 16>;

    // Copies the 16 bytes of a TUID as they lie in memory, so comparisons see the platform's byte
    // order rather than FUID's reading of it.
    ClassIdBytes toBytes (const TUID id)
    {
        ClassIdBytes bytes;
        std::memcpy (bytes.data(), id, bytes.size());
        return bytes;
    }

    /** The hex text that names an ID made of four 32-bit words, as FUID prints it. */
    std::string fuidTextOf (const std::array<uint32, 4>& words)
    {
        // Each word becomes 8 upper-case hex digits, zero-padded on the left: 0x1234ABCD gives
        // "1234ABCD" and 0xAB gives "000000AB", so four words make 32 characters.
        juce::String text;

        for (auto word : words)
            text << juce::String::toHexString ((juce::int64) word).paddedLeft ('0', 8).toUpperCase();

        return text.toStdString();
    }

    std::string fuidText (const TUID id)
    {
        // 32 hex characters plus the terminating zero.
        char8 text[33] = {};
        FUID::fromTUID (id).toString (text);
        return text;
    }

    juce::String fromUtf16 (const char16* text)
    {
        // Reinterprets char16 as JUCE's UTF-16 unit type; both are 16 bits wide, and the text is
        // converted only when the String is built.
        return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
    }

    constexpr uint32 manufacturerCode = 0x4D76726E; // 'Mvrn'
    constexpr uint32 pluginCode = 0x515A524C;       // 'QZRL'

    struct ClassCase
    {
        const char* category;
        std::array<uint32, 4> words;
        // On Linux the SDK is not COM-compatible and lays the four words out big-endian.
        ClassIdBytes linuxBytes;
    };

    // Both IDs share their first word and differ in the second; the last two words are the two
    // codes, which in the big-endian byte layout appear as their characters.
    const ClassCase classCases[] = {
        { kVstAudioEffectClass,
          { 0xABCDEF01, 0x9182FAEB, manufacturerCode, pluginCode },
          { 0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB, 'M', 'v', 'r', 'n', 'Q', 'Z', 'R', 'L' } },
        { kVstComponentControllerClass,
          { 0xABCDEF01, 0x1234ABCD, manufacturerCode, pluginCode },
          { 0xAB, 0xCD, 0xEF, 0x01, 0x12, 0x34, 0xAB, 0xCD, 'M', 'v', 'r', 'n', 'Q', 'Z', 'R', 'L' } },
    };

    // Members of derived fixtures are destroyed before this host, so their instances are
    // terminated and released before ModuleExit and dlclose run.
    class Vst3ModuleTest : public testing::Test
    {
    protected:
        Vst3Host host { BuiltPlugins::getVst3Library() };
    };

    class Vst3ComponentTest : public Vst3ModuleTest
    {
    protected:
        void SetUp() override
        {
            // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a null
            // component.
            component = host.createInstance<Vst::IComponent> (host.findClass (kVstAudioEffectClass).cid);
            ASSERT_NE (component, nullptr);
        }

        std::shared_ptr<Vst::IComponent> component;
    };

    /** The component with its controller, connected as hosts connect them: the controller then
        reaches the processor.
    */
    class Vst3ControllerTest : public Vst3ComponentTest
    {
    protected:
        void SetUp() override
        {
            // The base SetUp must run first, since the controller is connected to the component it
            // creates.
            Vst3ComponentTest::SetUp();
            controller = host.createInstance<Vst::IEditController> (host.findClass (kVstComponentControllerClass).cid);
            ASSERT_NE (controller, nullptr);

            // Both sides must offer IConnectionPoint; each is then connected to the other, in both
            // directions, as hosts connect them.
            componentPoint = FUnknownPtr<Vst::IConnectionPoint> (component.get());
            controllerPoint = FUnknownPtr<Vst::IConnectionPoint> (controller.get());
            ASSERT_TRUE (componentPoint && controllerPoint);
            ASSERT_EQ (componentPoint->connect (controllerPoint), kResultOk);
            ASSERT_EQ (controllerPoint->connect (componentPoint), kResultOk);
        }

        // Runs before the fixture's members release the instances, undoing the connections in
        // reverse order; when SetUp failed before both points were obtained, nothing is
        // disconnected.
        void TearDown() override
        {
            if (componentPoint && controllerPoint)
            {
                controllerPoint->disconnect (componentPoint);
                componentPoint->disconnect (controllerPoint);
            }
        }

        std::shared_ptr<Vst::IEditController> controller;
        IPtr<Vst::IConnectionPoint> componentPoint, controllerPoint;
    };

    /** Runs a call into the plug-in and gives its result; an exception that escapes through the
        interface, which would end a host, is reported as a failure of its own.
    */
    template <typename Call>
    tresult resultOf (Call&& call)
    {
        // An exception from the lambda is caught, so one misbehaving call fails its own case and
        // the remaining cases still run.
        try
        {
            return call();
        }
        catch (const std::exception& e)
        {
            ADD_FAILURE() << "an exception escaped through the interface: " << e.what();
        }
        catch (...)
        {
            ADD_FAILURE() << "an exception escaped through the interface";
        }

        // Reached only after a catch; kInternalError differs from every result these tests expect,
        // so the case fails a second time on its comparison.
        return kInternalError;
    }

    /** A state as JUCE's wrapper writes it, with a private-data trailer of our choosing: the
        processor's bytes, the eight-byte zero separator, the private block, the size that the
        trailer claims for the block, and the marker.
    */
    std::vector<char> stateWithTrailer (size_t processorBytes, bool withSeparator,
                                        size_t privateBytes, uint64 claimedPrivateBytes)
    {
        // With 0 processor bytes, the separator, 10 private bytes and a claim of 11, the result is
        // 8 + 10 + 8 + 15 = 41 bytes, the marker being 15 characters long.
        const juce::String marker ("JUCEPrivateData");
        juce::MemoryOutputStream out;

        for (size_t i = 0; i < processorBytes; ++i)
            out.writeByte ('p');

        if (withSeparator)
            out.writeInt64 (0);

        for (size_t i = 0; i < privateBytes; ++i)
            out.writeByte ('d');

        // The claim is written as given, whatever the block's real size, so the reader can be
        // shown claims larger than the state holds.
        out.writeInt64 ((juce::int64) claimedPrivateBytes);
        // Written without a terminating zero, so the marker ends the state.
        out.write (marker.toRawUTF8(), (size_t) marker.length());

        const auto* data = static_cast<const char*> (out.getData());
        // The bytes are copied out before the stream goes at the end of the function.
        return { data, data + out.getDataSize() };
    }
}

TEST_F (Vst3ModuleTest, FactoryNamesTheVendorAndIsUnicode)
{
    PFactoryInfo info;
    ASSERT_EQ (host.getFactory().getFactoryInfo (&info), kResultOk);

    EXPECT_STREQ (info.vendor, "Morvane Audio");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, 16);
    EXPECT_EQ (info.flags, PFactoryInfo::kUnicode);
}

TEST_F (Vst3ModuleTest, FactoryOffersTheComponentAndTheController)
{
    // The order is part of what hosts see: index 0 is the component and index 1 the controller.
    ASSERT_EQ (host.getFactory().countClasses(), 2);

    PClassInfo first, second;
    ASSERT_EQ (host.getFactory().getClassInfo (0, &first), kResultOk);
    ASSERT_EQ (host.getFactory().getClassInfo (1, &second), kResultOk);

    EXPECT_STREQ (first.category, "Audio Module Class");
    EXPECT_STREQ (second.category, "Component Controller Class");
}

TEST_F (Vst3ModuleTest, ClassesDescribeAManyInstanceSynth)
{
    // Each pointer is null when the factory's queryInterface refuses that interface, which the
    // asserts below catch.
    auto factory2 = host.getFactoryAs<IPluginFactory2>();
    auto factory3 = host.getFactoryAs<IPluginFactory3>();
    ASSERT_NE (factory2, nullptr);
    ASSERT_NE (factory3, nullptr);

    for (int32 i = 0; i < host.getFactory().countClasses(); ++i)
    {
        SCOPED_TRACE (i);
        PClassInfo2 info;
        ASSERT_EQ (factory2->getClassInfo2 (i, &info), kResultOk);

        // Checked as a number and against kManyInstances, tying the header's constant to the
        // value.
        EXPECT_EQ (info.cardinality, 0x7FFFFFFF);
        EXPECT_EQ (info.cardinality, PClassInfo::kManyInstances);
        EXPECT_STREQ (info.name, "Quorzel");
        EXPECT_EQ (info.classFlags, 2u);
        EXPECT_EQ (info.classFlags, (uint32) Vst::kSimpleModeSupported);
        EXPECT_STREQ (info.subCategories, "Instrument|Synth");
        EXPECT_STREQ (info.vendor, "Morvane Audio");
        EXPECT_STREQ (info.version, "1.2.103");
        // The SDK the wrapper is built with names itself here, and the host's headers are the same.
        EXPECT_STREQ (info.sdkVersion, kVstVersionString);

        // Hosts that ask for Unicode texts must read the same.
        PClassInfoW wide;
        // The Unicode form of the same class must give the same texts and the same ID.
        ASSERT_EQ (factory3->getClassInfoUnicode (i, &wide), kResultOk);
        EXPECT_EQ (fromUtf16 (wide.name), "Quorzel");
        EXPECT_EQ (fromUtf16 (wide.vendor), "Morvane Audio");
        EXPECT_EQ (fromUtf16 (wide.version), "1.2.103");
        EXPECT_STREQ (wide.subCategories, "Instrument|Synth");
        // The ID must agree byte for byte between the two forms of class info.
        EXPECT_EQ (std::memcmp (wide.cid, info.cid, sizeof (TUID)), 0);
    }
}

TEST_F (Vst3ModuleTest, ClassIdsAreBuiltFromTheCodesInLinuxByteOrder)
{
    for (const auto& expected : classCases)
    {
        SCOPED_TRACE (expected.category);
        const auto info = host.findClass (expected.category);

        // The in-memory bytes must match the big-endian layout listed in classCases.
        EXPECT_EQ (toBytes (info.cid), expected.linuxBytes);
        // The text form is the same on every platform, whatever the byte order.
        EXPECT_EQ (fuidText (info.cid), fuidTextOf (expected.words));
    }

    // A literal, so fuidTextOf is itself checked: these are the component's four words, each
    // printed as 8 hex digits.
    EXPECT_EQ (fuidText (host.findClass (kVstAudioEffectClass).cid), "ABCDEF019182FAEB4D76726E515A524C");
}

TEST_F (Vst3ModuleTest, ControllerCanBeCreatedOnItsOwn)
{
    // Hosts that run the controller apart from the component create it from its class ID alone.
    auto controller = host.createInstance<Vst::IEditController> (host.findClass (kVstComponentControllerClass).cid);
    // Created with no component and no connection, and terminated and released when the test ends.
    EXPECT_NE (controller, nullptr);
}

TEST_F (Vst3ComponentTest, NamesItsControllerClass)
{
    TUID controllerId = {};
    // The answer is compared byte for byte with the ID the factory lists for the controller class.
    ASSERT_EQ (component->getControllerClassId (controllerId), kResultOk);
    EXPECT_EQ (toBytes (controllerId), toBytes (host.findClass (kVstComponentControllerClass).cid));
}

TEST_F (Vst3ComponentTest, SharesTheProcessorThroughThePrivateInterface)
{
    // The wrapper's component and controller find each other under this ID.
    const FUID privateId (0x0101ABAB, 0xABCDEF01, manufacturerCode, pluginCode);
    void* object = nullptr;

    // queryInterface hands out an added reference, released at once because only the interface's
    // presence is tested.
    ASSERT_EQ (component->queryInterface (privateId.toTUID(), &object), kResultOk);
    ASSERT_NE (object, nullptr);
    static_cast<FUnknown*> (object)->release();
}

TEST_F (Vst3ControllerTest, ListsOneNamelessProgramAsFactoryPresets)
{
    // Null when the controller does not implement IUnitInfo, which the assert catches.
    FUnknownPtr<Vst::IUnitInfo> units (controller.get());
    ASSERT_TRUE (units);
    ASSERT_EQ (units->getProgramListCount(), 1);

    Vst::ProgramListInfo list {};
    // IUnitInfo answers with kResultTrue, which the SDK defines as the same value as kResultOk.
    ASSERT_EQ (units->getProgramListInfo (0, list), kResultTrue);
    EXPECT_EQ (fromUtf16 (list.name), "Factory Presets");
    EXPECT_EQ (list.programCount, 1);

    Vst::String128 name {};
    // Prefilled, so an answer that left the buffer untouched would fail the empty-name check.
    name[0] = 'x';
    EXPECT_EQ (units->getProgramName (list.id, 0, name), kResultTrue);
    EXPECT_EQ (fromUtf16 (name), "");

    Vst::UnitInfo root {};
    ASSERT_EQ (units->getUnitInfo (0, root), kResultTrue);
    // The unit at index 0 must point at the one program list.
    EXPECT_EQ (root.programListId, list.id);

    // With a single program the wrapper adds no program-change parameter.
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo parameter {};
        ASSERT_EQ (controller->getParameterInfo (i, parameter), kResultOk);
        // Prints the parameter's title on failure, so the offending parameter is named.
        EXPECT_EQ (parameter.flags & Vst::ParameterInfo::kIsProgramChange, 0) << fromUtf16 (parameter.title);
    }
}

TEST_F (Vst3ControllerTest, AnswersEveryIndexOutsideTheRangeWithInvalidArgument)
{
    FUnknownPtr<Vst::IUnitInfo> controllerUnits (controller.get());
    FUnknownPtr<Vst::IUnitInfo> componentUnits (component.get());
    FUnknownPtr<Vst::IMidiMapping> midiMapping (controller.get());
    FUnknownPtr<Vst::IAudioProcessor> processor (component.get());
    ASSERT_TRUE (controllerUnits && componentUnits && midiMapping && processor);

    const auto parameterCount = controller->getParameterCount();
    // At least one parameter is needed, since its ID serves as the known ID checked at the end.
    ASSERT_GT (parameterCount, 0);

    Vst::ParameterInfo parameter {};
    ASSERT_EQ (controller->getParameterInfo (0, parameter), kResultOk);
    const auto knownId = parameter.id;

    // No parameter has this ID: the wrapper's IDs are hashes of the parameters' names or indices.
    Vst::ParamID unknownId = 0x7FFFFFF0;

    // Steps the candidate down by one whenever a parameter has the current candidate: if index 3
    // holds 0x7FFFFFF0, the candidate becomes 0x7FFFFFEF and later indices are checked against
    // that.
    for (int32 i = 0; i < parameterCount; ++i)
        if (controller->getParameterInfo (i, parameter) == kResultOk && parameter.id == unknownId)
            --unknownId;

    Vst::ProgramListInfo list {};
    ASSERT_EQ (controllerUnits->getProgramListInfo (0, list), kResultTrue);
    // The list and the unit count give the "count" bounds used in the tables below.
    const auto unitCount = controllerUnits->getUnitCount();

    struct Call
    {
        const char* name;
        // std::function lets lambdas with different captures share one table.
        std::function<tresult()> call;
    };

    // Output buffers shared by every call; what the calls write into them is never read.
    Vst::UnitInfo unit {};
    Vst::ProgramListInfo listInfo {};
    Vst::String128 text {};
    Vst::ParamValue value = 0.0;
    Vst::BusInfo bus {};
    Vst::ParamID mapped = 0;
    Vst::SpeakerArrangement arrangement = 0;
    char16 zero[] = { '0', 0 };
    // Neither input nor output, since kInput and kOutput are 0 and 1, and likewise neither audio
    // nor event for the type.
    const auto badDirection = (Vst::BusDirection) 2;
    const auto badType = (Vst::MediaType) 2;
    constexpr auto lowest = std::numeric_limits<int32>::min();
    // The int32 extremes test the bounds checks at the ends of the range as well as just outside
    // the valid indices.
    constexpr auto highest = std::numeric_limits<int32>::max();

    // Each row is just outside a valid range, or uses a direction or type that is neither of the
    // two, and every one must answer kInvalidArgument.
    const Call calls[] = {
        { "getParameterInfo (-1)",          [&] { return controller->getParameterInfo (-1, parameter); } },
        { "getParameterInfo (count)",       [&] { return controller->getParameterInfo (parameterCount, parameter); } },
        { "getParameterInfo (int32 min)",   [&] { return controller->getParameterInfo (lowest, parameter); } },
        { "getParameterInfo (int32 max)",   [&] { return controller->getParameterInfo (highest, parameter); } },
        { "getParamStringByValue (unknown id)", [&] { return controller->getParamStringByValue (unknownId, 0.5, text); } },
        { "getParamValueByString (unknown id)", [&] { return controller->getParamValueByString (unknownId, zero, value); } },
        { "getMidiControllerAssignment (bus 1)",          [&] { return midiMapping->getMidiControllerAssignment (1, 0, 0, mapped); } },
        { "getMidiControllerAssignment (channel -1)",     [&] { return midiMapping->getMidiControllerAssignment (0, -1, 0, mapped); } },
        { "getMidiControllerAssignment (channel 16)",     [&] { return midiMapping->getMidiControllerAssignment (0, 16, 0, mapped); } },
        { "getMidiControllerAssignment (controller -1)",  [&] { return midiMapping->getMidiControllerAssignment (0, 0, -1, mapped); } },
        { "getMidiControllerAssignment (controller count)", [&] { return midiMapping->getMidiControllerAssignment (0, 0, Vst::kCountCtrlNumber, mapped); } },
        { "getBusInfo (audio, output, -1)",     [&] { return component->getBusInfo (Vst::kAudio, Vst::kOutput, -1, bus); } },
        { "getBusInfo (audio, output, 1)",      [&] { return component->getBusInfo (Vst::kAudio, Vst::kOutput, 1, bus); } },
        { "getBusInfo (audio, input, 0)",       [&] { return component->getBusInfo (Vst::kAudio, Vst::kInput, 0, bus); } },
        { "getBusInfo (audio, direction 2, 0)", [&] { return component->getBusInfo (Vst::kAudio, badDirection, 0, bus); } },
        { "getBusInfo (event, input, -1)",      [&] { return component->getBusInfo (Vst::kEvent, Vst::kInput, -1, bus); } },
        { "getBusInfo (event, input, 1)",       [&] { return component->getBusInfo (Vst::kEvent, Vst::kInput, 1, bus); } },
        { "getBusInfo (event, direction 2, 0)", [&] { return component->getBusInfo (Vst::kEvent, badDirection, 0, bus); } },
        { "getBusInfo (type 2, output, 0)",     [&] { return component->getBusInfo (badType, Vst::kOutput, 0, bus); } },
        { "getBusInfo (type -1, output, 0)",    [&] { return component->getBusInfo (-1, Vst::kOutput, 0, bus); } },
        { "getBusArrangement (direction 2, 0)", [&] { return processor->getBusArrangement (badDirection, 0, arrangement); } },
        { "getBusArrangement (output, -1)",     [&] { return processor->getBusArrangement (Vst::kOutput, -1, arrangement); } },
        { "getBusArrangement (output, 1)",      [&] { return processor->getBusArrangement (Vst::kOutput, 1, arrangement); } },
        { "activateBus (audio, direction 2, 0)", [&] { return component->activateBus (Vst::kAudio, badDirection, 0, true); } },
        { "activateBus (audio, output, 1)",     [&] { return component->activateBus (Vst::kAudio, Vst::kOutput, 1, true); } },
        { "activateBus (event, input, 1)",      [&] { return component->activateBus (Vst::kEvent, Vst::kInput, 1, true); } },
        { "activateBus (event, direction 2, 0)", [&] { return component->activateBus (Vst::kEvent, badDirection, 0, true); } },
        { "activateBus (type 2, output, 0)",    [&] { return component->activateBus (badType, Vst::kOutput, 0, true); } },
    };

    for (const auto& c : calls)
    {
        SCOPED_TRACE (c.name);
        // resultOf turns an escaping exception into a failure of its own and kInternalError.
        EXPECT_EQ (resultOf (c.call), kInvalidArgument);
    }

    // Both the controller and the component implement IUnitInfo, so the same out-of-range calls go
    // to each.
    for (auto* units : { controllerUnits.get(), componentUnits.get() })
    {
        const auto* side = units == controllerUnits.get() ? "controller" : "component";

        // The count bound for program lists is 1, matching the single list, and list.id + 1 stands
        // for a list that does not exist.
        const Call unitCalls[] = {
            { "getUnitInfo (-1)",                 [&] { return units->getUnitInfo (-1, unit); } },
            { "getUnitInfo (count)",              [&] { return units->getUnitInfo (unitCount, unit); } },
            { "getProgramListInfo (-1)",          [&] { return units->getProgramListInfo (-1, listInfo); } },
            { "getProgramListInfo (count)",       [&] { return units->getProgramListInfo (1, listInfo); } },
            { "getProgramName (list, -1)",        [&] { return units->getProgramName (list.id, -1, text); } },
            { "getProgramName (list, count)",     [&] { return units->getProgramName (list.id, list.programCount, text); } },
            { "getProgramName (unknown list, 0)", [&] { return units->getProgramName (list.id + 1, 0, text); } },
        };

        for (const auto& c : unitCalls)
        {
            // The trace names the side as well, since both sides run the same rows.
            SCOPED_TRACE (std::string (side) + " " + c.name);
            EXPECT_EQ (resultOf (c.call), kInvalidArgument);
        }
    }


    // A direction that is neither input nor output has no buses.
    EXPECT_EQ (component->getBusCount (Vst::kAudio, badDirection), 0);
    // A bad direction gives no event buses either.
    EXPECT_EQ (component->getBusCount (Vst::kEvent, badDirection), 0);

    // The indices inside the range still answer.
    EXPECT_EQ (controller->getParamStringByValue (knownId, 0.0, text), kResultOk);
    // The program name at index 0 must still be readable on the component side.
    EXPECT_EQ (componentUnits->getProgramName (list.id, 0, text), kResultTrue);
    EXPECT_EQ (component->getBusInfo (Vst::kAudio, Vst::kOutput, 0, bus), kResultTrue);
    EXPECT_EQ (processor->getBusArrangement (Vst::kOutput, 0, arrangement), kResultTrue);
    EXPECT_EQ (arrangement, Vst::SpeakerArr::kStereo);
    // Channel 15 and controller kCountCtrlNumber - 1 are the last valid values, just below the
    // rejected channel 16 and controller count.
    EXPECT_EQ (midiMapping->getMidiControllerAssignment (0, 15, Vst::kCountCtrlNumber - 1, mapped), kResultTrue);
}

TEST_F (Vst3ControllerTest, RefusesAStateWhoseTrailerClaimsMoreThanItHolds)
{
    // Created with new and adopted by owned, so ownOwner holds its only reference and the raw
    // pointer stays valid while ownOwner lives.
    auto* ownStream = new MemoryStream();
    const auto ownOwner = owned (ownStream);
    ASSERT_EQ (component->getState (ownStream), kResultOk);
    // The baseline: every getState after a refused or accepted setState must match it in size and
    // bytes.
    const auto ownSize = (size_t) ownStream->getSize();

    struct StateCase
    {
        const char* name;
        std::vector<char> state;
        tresult expected;
    };

    // The "too many" row holds 10 private bytes but claims 11, so the block would start one byte
    // into the separator; 41 is the whole stream, 8 + 10 + 8 + 15; without a separator the stream
    // is only 23 bytes.
    const StateCase cases[] = {
        // What the wrapper writes itself, and the smallest such state, are taken.
        { "own state", { ownStream->getData(), ownStream->getData() + ownSize }, kResultOk },
        { "claims 0, empty block", stateWithTrailer (0, true, 0, 0), kResultOk },
        { "claims 0 after data", stateWithTrailer (40, true, 0, 0), kResultOk },
        // The claim reaches into the separator, or before the start of the state.
        { "claims 0, no separator", stateWithTrailer (0, false, 0, 0), kResultFalse },
        { "claims 1 byte too many", stateWithTrailer (0, true, 10, 11), kResultFalse },
        { "claims the whole state", stateWithTrailer (0, true, 10, 41), kResultFalse },
        { "claims 2^30", stateWithTrailer (40, true, 10, (uint64) 1 << 30), kResultFalse },
        { "claims 2^63", stateWithTrailer (40, true, 10, (uint64) 1 << 63), kResultFalse },
        { "claims 2^64 - 1", stateWithTrailer (40, true, 10, ~(uint64) 0), kResultFalse },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A copy, because MemoryStream takes a non-const buffer, which leaves the case table
        // unchanged.
        auto state = c.state;
        auto* stream = new MemoryStream (state.data(), (TSize) state.size());
        const auto streamOwner = owned (stream);

        // Wrapped in resultOf, so a huge claim that throws inside the plug-in shows as an escaped
        // exception, not a crash of the test run.
        EXPECT_EQ (resultOf ([&] { return component->setState (stream); }), c.expected);

        // Whatever was refused, the plug-in still holds and writes its own state.
        auto* after = new MemoryStream();
        const auto afterOwner = owned (after);
        ASSERT_EQ (component->getState (after), kResultOk);
        // The same size as the baseline first, so the byte comparison below never reads past the
        // end of the new stream.
        ASSERT_EQ ((size_t) after->getSize(), ownSize);
        EXPECT_EQ (std::memcmp (after->getData(), ownStream->getData(), ownSize), 0);
    }
}

TEST_F (Vst3ComponentTest, OffersAStereoOutputAndOneMidiBusEachWay)
{
    struct BusCase
    {
        Vst::MediaType type;
        Vst::BusDirection direction;
        int32 count;
        const char* name;
        int32 channels;
    };

    // Audio input expects no bus, so that row's name and channel count are never read.
    const BusCase cases[] = {
        { Vst::kAudio, Vst::kInput,  0, nullptr,       0 },
        { Vst::kAudio, Vst::kOutput, 1, "Output",      2 },
        { Vst::kEvent, Vst::kInput,  1, "MIDI Input",  16 },
        { Vst::kEvent, Vst::kOutput, 1, "MIDI Output", 16 },
    };

    for (const auto& expected : cases)
    {
        SCOPED_TRACE (std::to_string (expected.type) + "/" + std::to_string (expected.direction));
        ASSERT_EQ (component->getBusCount (expected.type, expected.direction), expected.count);

        // No bus exists to describe.
        if (expected.count == 0)
            continue;

        Vst::BusInfo info {};
        ASSERT_EQ (component->getBusInfo (expected.type, expected.direction, 0, info), kResultOk);
        EXPECT_EQ (fromUtf16 (info.name), expected.name);
        EXPECT_EQ (info.channelCount, expected.channels);
        EXPECT_EQ (info.busType, Vst::kMain);
        // Every bus must be active by default, as the flag shows.
        EXPECT_NE (info.flags & Vst::BusInfo::kDefaultActive, 0u);
    }
}

TEST_F (Vst3ComponentTest, ProcessesSinglePrecisionOnlyWithNoTail)
{
    FUnknownPtr<Vst::IAudioProcessor> processor (component.get());
    ASSERT_NE (processor, nullptr);

    EXPECT_EQ (processor->canProcessSampleSize (Vst::kSample32), kResultTrue);
    // 64-bit samples are refused, so hosts must send 32-bit buffers.
    EXPECT_EQ (processor->canProcessSampleSize (Vst::kSample64), kResultFalse);
    EXPECT_EQ (processor->getTailSamples(), Vst::kNoTail);

    Vst::SpeakerArrangement arrangement = 0;
    ASSERT_EQ (processor->getBusArrangement (Vst::kOutput, 0, arrangement), kResultTrue);
    EXPECT_EQ (arrangement, Vst::SpeakerArr::kStereo);
}

TEST_F (Vst3ComponentTest, AcceptsMonoOrStereoOutputOnly)
{
    FUnknownPtr<Vst::IAudioProcessor> processor (component.get());
    ASSERT_NE (processor, nullptr);

    struct LayoutCase
    {
        Vst::SpeakerArrangement output;
        tresult expected;
    };

    const LayoutCase cases[] = {
        { Vst::SpeakerArr::kMono,   kResultTrue },
        { Vst::SpeakerArr::k51,     kResultFalse },
        { Vst::SpeakerArr::kStereo, kResultTrue },
    };

    // Taken by value, because setBusArrangements needs a non-const pointer to the arrangement.
    for (auto layout : cases)
    {
        SCOPED_TRACE (layout.output);
        // No input buses are passed, with a null array and a count of 0, and one output bus.
        EXPECT_EQ (processor->setBusArrangements (nullptr, 0, &layout.output, 1), layout.expected);
    }
}

TEST_F (Vst3ComponentTest, StateHoldsNothingButTheWrappersOwnData)
{
    // The wrapper appends its private block (bypass, program) to the processor's state: an
    // eight-byte zero separator, the block, its size and the marker. The processor writes no byte,
    // so the separator comes first.
    auto* stream = new MemoryStream();
    const auto streamOwner = owned (stream);
    ASSERT_EQ (component->getState (stream), kResultOk);

    const juce::String marker ("JUCEPrivateData");
    const auto* bytes = reinterpret_cast<const uint8*> (stream->getData());
    const auto size = (size_t) stream->getSize();

    // At least the 8-byte separator, the 8-byte size and the marker.
    ASSERT_GE (size, 16 + (size_t) marker.length());
    EXPECT_EQ (juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes) + size - (size_t) marker.length(), marker.length()), marker);

    uint64 separator = 1;
    // Because the processor writes nothing, the first 8 bytes are the separator; memcpy reads them
    // wherever they sit in memory.
    std::memcpy (&separator, bytes, sizeof (separator));
    EXPECT_EQ (separator, 0u);

    int64 privateSize = 0;
    std::memcpy (&privateSize, bytes + size - (size_t) marker.length() - sizeof (privateSize), sizeof (privateSize));
    // The total is the private block plus 16 bytes and the marker: a 10-byte block gives a 41-byte
    // state.
    EXPECT_EQ ((size_t) privateSize + 16 + (size_t) marker.length(), size);

    // Data of any kind is accepted and changes nothing.
    const char unrelated[] = "not a state of ours";
    auto* input = new MemoryStream (const_cast<char*> (unrelated), (TSize) sizeof (unrelated));
    const auto inputOwner = owned (input);
    // The result is not checked; only the state read back afterwards matters.
    component->setState (input);

    auto* after = new MemoryStream();
    const auto afterOwner = owned (after);
    ASSERT_EQ (component->getState (after), kResultOk);
    // The same size first, so the byte comparison stays inside both streams.
    ASSERT_EQ (after->getSize(), stream->getSize());
    EXPECT_EQ (std::memcmp (after->getData(), stream->getData(), size), 0);
}
