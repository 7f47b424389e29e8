// What a VST3 host sees of the built Quorzel.vst3 through the raw interfaces: the factory, both
// classes with their IDs byte for byte, and the audio component's buses, formats and state.
#include "builtplugins.h"
#include "vst3host.h"

#include <gtest/gtest.h>

#include <pluginterfaces/base/ustring.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <public.sdk/source/common/memorystream.h>

#include <array>
#include <cstring>

using namespace Steinberg;

namespace
{
    using ClassIdBytes = std::array<uint8, 16>;

    ClassIdBytes toBytes (const TUID id)
    {
        ClassIdBytes bytes;
        std::memcpy (bytes.data(), id, bytes.size());
        return bytes;
    }

    /** The hex text that names an ID made of four 32-bit words, as FUID prints it. */
    std::string fuidTextOf (const std::array<uint32, 4>& words)
    {
        juce::String text;

        for (auto word : words)
            text << juce::String::toHexString ((juce::int64) word).paddedLeft ('0', 8).toUpperCase();

        return text.toStdString();
    }

    std::string fuidText (const TUID id)
    {
        char8 text[33] = {};
        FUID::fromTUID (id).toString (text);
        return text;
    }

    juce::String fromUtf16 (const char16* text)
    {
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

    const ClassCase classCases[] = {
        { kVstAudioEffectClass,
          { 0xABCDEF01, 0x9182FAEB, manufacturerCode, pluginCode },
          { 0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB, 'M', 'v', 'r', 'n', 'Q', 'Z', 'R', 'L' } },
        { kVstComponentControllerClass,
          { 0xABCDEF01, 0x1234ABCD, manufacturerCode, pluginCode },
          { 0xAB, 0xCD, 0xEF, 0x01, 0x12, 0x34, 0xAB, 0xCD, 'M', 'v', 'r', 'n', 'Q', 'Z', 'R', 'L' } },
    };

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
            component = host.createInstance<Vst::IComponent> (host.findClass (kVstAudioEffectClass).cid);
            ASSERT_NE (component, nullptr);
        }

        std::shared_ptr<Vst::IComponent> component;
    };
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
    ASSERT_EQ (host.getFactory().countClasses(), 2);

    PClassInfo first, second;
    ASSERT_EQ (host.getFactory().getClassInfo (0, &first), kResultOk);
    ASSERT_EQ (host.getFactory().getClassInfo (1, &second), kResultOk);

    EXPECT_STREQ (first.category, "Audio Module Class");
    EXPECT_STREQ (second.category, "Component Controller Class");
}

TEST_F (Vst3ModuleTest, ClassesDescribeAManyInstanceSynth)
{
    auto factory2 = host.getFactoryAs<IPluginFactory2>();
    auto factory3 = host.getFactoryAs<IPluginFactory3>();
    ASSERT_NE (factory2, nullptr);
    ASSERT_NE (factory3, nullptr);

    for (int32 i = 0; i < host.getFactory().countClasses(); ++i)
    {
        SCOPED_TRACE (i);
        PClassInfo2 info;
        ASSERT_EQ (factory2->getClassInfo2 (i, &info), kResultOk);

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
        ASSERT_EQ (factory3->getClassInfoUnicode (i, &wide), kResultOk);
        EXPECT_EQ (fromUtf16 (wide.name), "Quorzel");
        EXPECT_EQ (fromUtf16 (wide.vendor), "Morvane Audio");
        EXPECT_EQ (fromUtf16 (wide.version), "1.2.103");
        EXPECT_STREQ (wide.subCategories, "Instrument|Synth");
        EXPECT_EQ (std::memcmp (wide.cid, info.cid, sizeof (TUID)), 0);
    }
}

TEST_F (Vst3ModuleTest, ClassIdsAreBuiltFromTheCodesInLinuxByteOrder)
{
    for (const auto& expected : classCases)
    {
        SCOPED_TRACE (expected.category);
        const auto info = host.findClass (expected.category);

        EXPECT_EQ (toBytes (info.cid), expected.linuxBytes);
        // The text form is the same on every platform, whatever the byte order.
        EXPECT_EQ (fuidText (info.cid), fuidTextOf (expected.words));
    }

    EXPECT_EQ (fuidText (host.findClass (kVstAudioEffectClass).cid), "ABCDEF019182FAEB4D76726E515A524C");
}

TEST_F (Vst3ModuleTest, ControllerCanBeCreatedOnItsOwn)
{
    // Hosts that run the controller apart from the component create it from its class ID alone.
    auto controller = host.createInstance<Vst::IEditController> (host.findClass (kVstComponentControllerClass).cid);
    EXPECT_NE (controller, nullptr);
}

TEST_F (Vst3ComponentTest, NamesItsControllerClass)
{
    TUID controllerId = {};
    ASSERT_EQ (component->getControllerClassId (controllerId), kResultOk);
    EXPECT_EQ (toBytes (controllerId), toBytes (host.findClass (kVstComponentControllerClass).cid));
}

TEST_F (Vst3ComponentTest, SharesTheProcessorThroughThePrivateInterface)
{
    // The wrapper's component and controller find each other under this ID.
    const FUID privateId (0x0101ABAB, 0xABCDEF01, manufacturerCode, pluginCode);
    void* object = nullptr;

    ASSERT_EQ (component->queryInterface (privateId.toTUID(), &object), kResultOk);
    ASSERT_NE (object, nullptr);
    static_cast<FUnknown*> (object)->release();
}

TEST_F (Vst3ComponentTest, ControllerListsOneNamelessProgramAsFactoryPresets)
{
    auto controller = host.createInstance<Vst::IEditController> (host.findClass (kVstComponentControllerClass).cid);
    ASSERT_NE (controller, nullptr);

    // Connected as hosts connect them: the controller then reaches the processor.
    FUnknownPtr<Vst::IConnectionPoint> componentPoint (component.get());
    FUnknownPtr<Vst::IConnectionPoint> controllerPoint (controller.get());
    ASSERT_TRUE (componentPoint && controllerPoint);
    ASSERT_EQ (componentPoint->connect (controllerPoint), kResultOk);
    ASSERT_EQ (controllerPoint->connect (componentPoint), kResultOk);

    FUnknownPtr<Vst::IUnitInfo> units (controller.get());
    ASSERT_TRUE (units);
    ASSERT_EQ (units->getProgramListCount(), 1);

    Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), kResultTrue);
    EXPECT_EQ (fromUtf16 (list.name), "Factory Presets");
    EXPECT_EQ (list.programCount, 1);

    Vst::String128 name {};
    name[0] = 'x';
    EXPECT_EQ (units->getProgramName (list.id, 0, name), kResultTrue);
    EXPECT_EQ (fromUtf16 (name), "");

    Vst::UnitInfo root {};
    ASSERT_EQ (units->getUnitInfo (0, root), kResultTrue);
    EXPECT_EQ (root.programListId, list.id);

    // With a single program the wrapper adds no program-change parameter.
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo parameter {};
        ASSERT_EQ (controller->getParameterInfo (i, parameter), kResultOk);
        EXPECT_EQ (parameter.flags & Vst::ParameterInfo::kIsProgramChange, 0) << fromUtf16 (parameter.title);
    }

    controllerPoint->disconnect (componentPoint);
    componentPoint->disconnect (controllerPoint);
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

        if (expected.count == 0)
            continue;

        Vst::BusInfo info {};
        ASSERT_EQ (component->getBusInfo (expected.type, expected.direction, 0, info), kResultOk);
        EXPECT_EQ (fromUtf16 (info.name), expected.name);
        EXPECT_EQ (info.channelCount, expected.channels);
        EXPECT_EQ (info.busType, Vst::kMain);
        EXPECT_NE (info.flags & Vst::BusInfo::kDefaultActive, 0u);
    }
}

TEST_F (Vst3ComponentTest, ProcessesSinglePrecisionOnlyWithNoTail)
{
    FUnknownPtr<Vst::IAudioProcessor> processor (component.get());
    ASSERT_NE (processor, nullptr);

    EXPECT_EQ (processor->canProcessSampleSize (Vst::kSample32), kResultTrue);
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

    for (auto layout : cases)
    {
        SCOPED_TRACE (layout.output);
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

    ASSERT_GE (size, 16 + (size_t) marker.length());
    EXPECT_EQ (juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes) + size - (size_t) marker.length(), marker.length()), marker);

    uint64 separator = 1;
    std::memcpy (&separator, bytes, sizeof (separator));
    EXPECT_EQ (separator, 0u);

    int64 privateSize = 0;
    std::memcpy (&privateSize, bytes + size - (size_t) marker.length() - sizeof (privateSize), sizeof (privateSize));
    EXPECT_EQ ((size_t) privateSize + 16 + (size_t) marker.length(), size);

    // Data of any kind is accepted and changes nothing.
    const char unrelated[] = "not a state of ours";
    auto* input = new MemoryStream (const_cast<char*> (unrelated), (TSize) sizeof (unrelated));
    const auto inputOwner = owned (input);
    component->setState (input);

    auto* after = new MemoryStream();
    const auto afterOwner = owned (after);
    ASSERT_EQ (component->getState (after), kResultOk);
    ASSERT_EQ (after->getSize(), stream->getSize());
    EXPECT_EQ (std::memcmp (after->getData(), stream->getData(), size), 0);
}
