// What a VST2 host sees of the built Quorzel VST2 library through the raw interface: the effect
// record, the dispatcher's answers, the canDo table, programs and state.
#include "builtplugins.h"
#include "vst2host.h"
#include "vst24numbers.h"

#include <gtest/gtest.h>

namespace
{
    // Each test gets a fresh fixture, so the library is loaded, its effect opened, then closed and
    // unloaded again after the test, and no program, chunk or bypass set in one test reaches
    // another.
    class Vst2EffectTest : public testing::Test
    {
    protected:
        // Built by the fixture's constructor, which throws std::runtime_error when the library or
        // its effect cannot be loaded, so the test errors out before its body runs.
        Vst2Host host { BuiltPlugins::getVst2Library() };
    };
}

TEST_F (Vst2EffectTest, RecordDescribesAStereoSynthWithOneProgram)
{
    // A reference into the record the plug-in owns; it stays valid only until the host's
    // destructor dispatches effClose.
    const auto& effect = host.getEffect();

    EXPECT_EQ (effect.magic, 0x56737450);
    EXPECT_EQ (effect.uniqueID, CCONST ('Q', 'Z', 'R', 'L'));
    EXPECT_EQ (effect.version, 0x10267);
    EXPECT_EQ (effect.numPrograms, 1);
    EXPECT_EQ (effect.numParams, 0);
    EXPECT_EQ (effect.numInputs, 0);
    EXPECT_EQ (effect.numOutputs, 2);

    // The raw value and the same value built from the header's flag names are both checked, so the
    // record's bits and their meaning in the headers are pinned together.
    EXPECT_EQ (effect.flags, 0x131);
    EXPECT_EQ (effect.flags, effFlagsHasEditor | effFlagsCanReplacing | effFlagsProgramChunks | effFlagsIsSynth);
    // No double-precision processing is declared, while processReplacing must be present because
    // the process tests call it for every block.
    EXPECT_EQ (effect.flags & effFlagsCanDoubleReplacing, 0);
    EXPECT_NE (effect.processReplacing, nullptr);
}

TEST_F (Vst2EffectTest, DispatcherNamesTheProductAndItsVersions)
{
    // Asked once against the header's name and once against its number, tying the constant to the
    // value on the wire.
    EXPECT_EQ (host.dispatch (effGetPlugCategory), kPlugCategSynth);
    EXPECT_EQ (host.dispatch (effGetPlugCategory), 2);
    // getText reads into a zeroed 512-byte buffer, so an answer that writes nothing comes back as
    // an empty string.
    EXPECT_EQ (host.getText (effGetVendorString), "Morvane Audio");
    EXPECT_EQ (host.getText (effGetProductString), "Quorzel");
    EXPECT_EQ (host.getText (effGetEffectName), "Quorzel");
    EXPECT_EQ (host.dispatch (effGetVendorVersion), 0x10267);
    EXPECT_EQ (host.dispatch (effGetVstVersion), 2400);
}

TEST_F (Vst2EffectTest, AnswersTheCanDoTable)
{
    // One row per feature string, with the exact answer expected: under the canDo convention 1
    // means yes, -1 means no and 0 means no answer.
    struct CanDoCase
    {
        const char* feature;
        VstIntPtr answer;
    };

    const CanDoCase cases[] = {
        { "receiveVstEvents",       1 },
        { "receiveVstMidiEvent",    1 },
        { "receiveVstMidiEvents",   1 },
        { "sendVstEvents",          1 },
        { "sendVstMidiEvent",       1 },
        { "sendVstMidiEvents",      1 },
        { "receiveVstTimeInfo",     1 },
        { "conformsToWindowRules",  1 },
        { "supportsViewDpiScaling", 1 },
        { "bypass",                 1 },
        { "openCloseAnyThread",     -1 },
        { "MPE",                    0 },
        { "hasCockosExtensions",    (VstIntPtr) (juce::int32) 0xBEEF0000 },
        { "hasCockosViewAsConfig",  0 },
        { "offline",                0 },
        { "midiProgramNames",       0 },
        { "",                       0 },
    };

    // A mismatch prints the feature in quotes, so a failure names its row.
    for (const auto& expected : cases)
        EXPECT_EQ (host.canDo (expected.feature), expected.answer) << '"' << expected.feature << '"';
}

TEST_F (Vst2EffectTest, HasOneNamelessProgramThatCannotChange)
{
    // The program index and name before the host changes anything.
    EXPECT_EQ (host.dispatch (effGetProgram), 0);
    EXPECT_EQ (host.getText (effGetProgramName), "");

    // Prefilled, so an answer that left the buffer untouched would fail the empty-name check that
    // follows.
    char indexedName[256] = "untouched";
    EXPECT_EQ (host.dispatch (effGetProgramNameIndexed, 0, 0, indexedName), 1);
    EXPECT_STREQ (indexedName, "");

    // Asks for program 3 where only program 0 exists; the index read back must stay 0.
    host.dispatch (effSetProgram, 0, 3);
    EXPECT_EQ (host.dispatch (effGetProgram), 0);

    // A writable array, because effSetProgramName passes a char pointer; the name read back
    // afterwards must still be empty.
    char renamed[] = "renamed";
    host.dispatch (effSetProgramName, 0, 0, renamed);
    EXPECT_EQ (host.getText (effGetProgramName), "");
}

TEST_F (Vst2EffectTest, StateChunksAreEmptyWhateverTheHostSets)
{
    // Covers both kinds of chunk: index 0 asks for the whole bank and 1 for the current program
    // only.
    for (int programOnly = 0; programOnly < 2; ++programOnly)
    {
        SCOPED_TRACE (programOnly);
        void* chunk = nullptr;
        // effGetChunk returns the chunk's byte size, so 0 means the plug-in hands out no data.
        EXPECT_EQ (host.dispatch (effGetChunk, programOnly, 0, &chunk), 0);

        char unrelated[] = "not a state of ours";
        // The value carries the chunk's size, which here counts the string's terminating zero.
        host.dispatch (effSetChunk, programOnly, (VstIntPtr) sizeof (unrelated), unrelated);
        EXPECT_EQ (host.dispatch (effGetChunk, programOnly, 0, &chunk), 0);
    }
}

TEST_F (Vst2EffectTest, DescribesTwoOutputPinsAsOneStereoPairAndNoInput)
{
    // Zeroed, so any field the plug-in leaves unwritten compares as zero.
    VstPinProperties pin {};
    EXPECT_EQ (host.dispatch (effGetInputProperties, 0, 0, &pin), 0);

    struct PinCase
    {
        const char* label;
        int flags;
    };

    // The stereo flag marks the first pin of a pair.
    const PinCase cases[] = {
        { "Output L", vst24::kVstPinIsActive | vst24::kVstPinUseSpeaker | vst24::kVstPinIsStereo },
        { "Output R", vst24::kVstPinIsActive | vst24::kVstPinUseSpeaker },
    };

    for (int index = 0; index < 2; ++index)
    {
        SCOPED_TRACE (index);
        pin = {};
        // ASSERT leaves the whole test on failure, so the remaining pins and the out-of-range
        // check are skipped.
        ASSERT_EQ (host.dispatch (effGetOutputProperties, index, 0, &pin), 1);
        EXPECT_STREQ (pin.label, cases[index].label);
        EXPECT_EQ (pin.flags, cases[index].flags);
        EXPECT_EQ (pin.arrangementType, kSpeakerArrStereo);
    }

    // Index 2 is past the two outputs and must answer 0.
    EXPECT_EQ (host.dispatch (effGetOutputProperties, 2, 0, &pin), 0);
}

TEST_F (Vst2EffectTest, AnswersTheOpcodesUnderTheNumbersHostsSend)
{
    struct OpcodeCase
    {
        const char* name;
        int opcode;
        VstIntPtr value;
        VstIntPtr answer;
    };

    // The opcodes come from vst24 because the interface headers used here know them only by
    // placeholder; both effSetBypass rows answer 1, on and off alike.
    const OpcodeCase cases[] = {
        { "effGetNumMidiInputChannels",  vst24::effGetNumMidiInputChannels,  0, 16 },
        { "effGetNumMidiOutputChannels", vst24::effGetNumMidiOutputChannels, 0, 16 },
        { "effGetTailSize",              vst24::effGetTailSize,              0, 0 },
        { "effKeysRequired",             vst24::effKeysRequired,             0, 0 },
        { "effSetBypass on",             vst24::effSetBypass,                1, 1 },
        { "effSetBypass off",            vst24::effSetBypass,                0, 1 },
    };

    // Each case is dispatched with index 0, the case's value and no pointer, and a failure prints
    // the case name and opcode number.
    for (const auto& c : cases)
        EXPECT_EQ (host.dispatch (c.opcode, 0, c.value), c.answer) << c.name << " (" << c.opcode << ')';
}
