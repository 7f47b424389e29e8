#include "quorzelpluginprocessor.h"

#include "samplenotes.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <embeddedresources.h>
#include <ui/scalingresizecontainer.h>
#include <sentry_juce/sentry_juce.h>
#include <ProductSettings.h>

#include <cmath>

QuorzelAudioProcessor::QuorzelAudioProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    for (int i = 0; i < 16; ++i)
        synth.addVoice (new juce::SamplerVoice());

    auto loadSample = [this] (const juce::String& resourceName, int key)
    {
        juce::AudioFormatManager formatManager;
        formatManager.registerBasicFormats();

        int size = 0;
        const auto* data = findEmbeddedResource (resourceName.toRawUTF8(), size);

        if (data == nullptr)
            SENTRY_ASSERT (false);

        // The reader takes over the stream; the embedded bytes are read in place, never copied.
        auto stream = std::make_unique<juce::MemoryInputStream> (data, (size_t) size, false);
        const auto* mis = stream.get();
        std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (std::move (stream)));
        SENTRY_ASSERT (mis);

        // A resource that no registered format can read would leave the sound without samples.
        SENTRY_ASSERT (reader != nullptr);

        juce::BigInteger notes;
        notes.setBit (key);

        synth.addSound (new juce::SamplerSound ("", *reader, notes, key, 0.0, 1000.0, 1000.0));
    };

    for (const auto& [name, key] : sampleNotes)
        loadSample (name + "_flac", key);
}

QuorzelAudioProcessor::~QuorzelAudioProcessor() = default;

const juce::String QuorzelAudioProcessor::getName() const
{
    return productName;
}

namespace
{
    // About 1800 short events: the host's events of a block and the keyboard's notes.
    constexpr int midiRoomInBytes = 16384;

    // Room for the events of one piece of a block longer than announced.
    constexpr int pieceMidiBytes = 2048;
}

void QuorzelAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    preparedBlockSize = juce::jmax (0, maximumExpectedSamplesPerBlock);

    // A negative or NaN rate sends the sampler's read position outside its sound.
    const auto usable = std::isfinite (sampleRate) && sampleRate > 0.0;
    sampleRateIsUsable = usable;

    if (usable)
        synth.setCurrentPlaybackSampleRate (sampleRate);

    spareMidiRoom.clear();
    spareMidiRoom.ensureSize (midiRoomInBytes);
    hasSpareMidiRoom = true;

    pieceMidi.ensureSize (pieceMidiBytes);
}

void QuorzelAudioProcessor::releaseResources()
{
}

void QuorzelAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();

    if (numSamples <= 0)
        return;

    makeRoomForKeyboardNotes (midiMessages);

    if (! holdsWholeBlock (buffer))
    {
        // JUCE's VST3 wrapper copies the host's count back out of this buffer once the call has
        // returned. It gets silence of that length, in memory of the buffer's own, instead of
        // what lies past the end of the wrapper's buffer: the one allocation on this thread,
        // for a host that broke its word.
        buffer = juce::AudioBuffer<float> (buffer.getNumChannels(), numSamples);
        buffer.clear();
        keyboardState.processNextMidiBuffer (midiMessages, 0, numSamples, true);
        return;
    }

    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    keyboardState.processNextMidiBuffer (midiMessages, 0, numSamples, true);

    // Until a usable sample rate arrives: silence, and the MIDI passes on.
    if (! sampleRateIsUsable)
        return;

    const auto pieceLength = preparedBlockSize.load();

    if (pieceLength == 0 || numSamples <= pieceLength)
        synth.renderNextBlock (buffer, midiMessages, 0, numSamples);
    else
        renderInPieces (buffer, midiMessages, pieceLength);
}

bool QuorzelAudioProcessor::holdsWholeBlock (const juce::AudioBuffer<float>& buffer) const noexcept
{
    // JUCE's VST3 wrapper passes a buffer of its own, allocated for the block size that the host
    // announced, whatever count the host passes later. The other wrappers pass the host's own
    // buffers, which are as long as the host says.
    return wrapperType != wrapperType_VST3 || buffer.getNumSamples() <= preparedBlockSize.load();
}

void QuorzelAudioProcessor::renderInPieces (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages, int pieceLength)
{
    // The synthesiser acts on every event of the MIDI buffer it is given, so each piece gets
    // only its own events, at positions relative to the piece.
    for (int start = 0; start < buffer.getNumSamples(); start += pieceLength)
    {
        const auto length = juce::jmin (pieceLength, buffer.getNumSamples() - start);

        pieceMidi.clear();
        pieceMidi.addEvents (midiMessages, start, length, -start);

        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        synth.renderNextBlock (piece, pieceMidi, 0, length);
    }
}

void QuorzelAudioProcessor::makeRoomForKeyboardNotes (juce::MidiBuffer& midiMessages)
{
    // Merging the keyboard's notes into a host buffer that has no room left would grow it here,
    // on the audio thread. So the host's buffer is given the room reserved in prepareToPlay,
    // with its events copied over, unless its storage is that room already: hosts keep one
    // buffer from block to block, and with it the storage, so this happens once.
    if (! hasSpareMidiRoom || midiMessages.data.begin() == midiRoomGivenToHost)
        return;

    spareMidiRoom.swapWith (midiMessages);
    midiMessages.addEvents (spareMidiRoom, 0, -1, 0);
    spareMidiRoom.clear();

    midiRoomGivenToHost = midiMessages.data.begin();
    hasSpareMidiRoom = false;
}

double QuorzelAudioProcessor::getTailLengthSeconds() const   { return 0.0; }
bool QuorzelAudioProcessor::acceptsMidi() const              { return true; }
bool QuorzelAudioProcessor::producesMidi() const             { return true; }
bool QuorzelAudioProcessor::isMidiEffect() const             { return false; }

juce::AudioProcessorEditor* QuorzelAudioProcessor::createEditor()
{
    return new ScalingResizeContainer (*this);
}

bool QuorzelAudioProcessor::hasEditor() const                { return true; }

int QuorzelAudioProcessor::getNumPrograms()                  { return 1; }
int QuorzelAudioProcessor::getCurrentProgram()               { return 0; }
void QuorzelAudioProcessor::setCurrentProgram (int)          {}
const juce::String QuorzelAudioProcessor::getProgramName (int)  { return {}; }
void QuorzelAudioProcessor::changeProgramName (int, const juce::String&) {}

void QuorzelAudioProcessor::getStateInformation (juce::MemoryBlock&) {}
void QuorzelAudioProcessor::setStateInformation (const void*, int)   {}

bool QuorzelAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mainOutput = layouts.getMainOutputChannelSet();
    return mainOutput == juce::AudioChannelSet::mono() || mainOutput == juce::AudioChannelSet::stereo();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    Sentry::getInstance()->init (crashReportDsn, organisationSlug, projectSlug, nullptr);
    return new QuorzelAudioProcessor();
}
