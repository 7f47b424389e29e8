// Instances as a DAW handles them (Ardour does it so): a thread of the host that is not the
// plug-in's message thread creates, activates and destroys them while that message thread runs,
// and audio threads of the host process each one from its activation on. Several instances per
// round, round after round; the last instance of a round takes the plug-in's framework, crash
// reporter included, with it, so every round starts the plug-in afresh.
//
// Built with -fsanitize=thread (plug-ins and this program), the same runs show the races between
// the host's threads and the plug-in's own.
#include "builtplugins.h"
#include "pluginlogs.h"
#include "vst2host.h"
#include "vst3host.h"

#include <gtest/gtest.h>

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <public.sdk/source/common/memorystream.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <clocale>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

using namespace Steinberg;

namespace
{
    constexpr int blockSize = 256;
    constexpr double sampleRate = 48000.0;
    constexpr int noteKey = 48;

    // A note every so many blocks, so that whenever an audio thread looks it has sound to find.
    constexpr int blocksPerNote = 32;

    // Generous: only a hang should ever reach it.
    constexpr int soundTimeoutMs = 30000;

    //==============================================================================
    /** A host's event list for one block: empty, or one note-on on the first frame. */
    class Vst3NoteEvents : public Vst::IEventList
    {
    public:
        void setNoteOn (bool shouldHoldNoteOn) noexcept   { holdsNoteOn = shouldHoldNoteOn; }

        int32 PLUGIN_API getEventCount() override  { return holdsNoteOn ? 1 : 0; }

        tresult PLUGIN_API getEvent (int32 index, Vst::Event& event) override
        {
            if (! holdsNoteOn || index != 0)
                return kResultFalse;

            event = {};
            event.type = Vst::Event::kNoteOnEvent;
            event.noteOn.pitch = noteKey;
            event.noteOn.velocity = 1.0f;
            event.noteOn.noteId = -1;
            return kResultOk;
        }

        tresult PLUGIN_API addEvent (Vst::Event&) override  { return kResultFalse; }

        // Lives on the audio thread's stack for the whole run; nobody owns it through a count.
        tresult PLUGIN_API queryInterface (const TUID, void** object) override
        {
            *object = nullptr;
            return kNoInterface;
        }

        uint32 PLUGIN_API addRef() override   { return 1; }
        uint32 PLUGIN_API release() override  { return 1; }

    private:
        bool holdsNoteOn = false;
    };

    /** One VST3 instance set up as a DAW does: component and controller, connected, with the
        controller given the component's state, the stereo output and the MIDI input active,
        prepared, active and processing. Set up and taken down on the thread that makes it.
    */
    class Vst3Instance
    {
    public:
        explicit Vst3Instance (Vst3Host& host)
            : component (host.createInstance<Vst::IComponent> (host.findClass (kVstAudioEffectClass).cid))
        {
            if (component == nullptr)
                throw std::runtime_error ("the module made no component");

            TUID controllerId = {};
            component->getControllerClassId (controllerId);
            controller = host.createInstance<Vst::IEditController> (controllerId);

            if (controller == nullptr)
                throw std::runtime_error ("the module made no controller");

            componentConnection = FUnknownPtr<Vst::IConnectionPoint> (component.get());
            controllerConnection = FUnknownPtr<Vst::IConnectionPoint> (controller.get());

            if (componentConnection != nullptr && controllerConnection != nullptr)
            {
                componentConnection->connect (controllerConnection);
                controllerConnection->connect (componentConnection);
            }

            auto* state = new MemoryStream();
            const auto stateOwner = owned (state);

            if (component->getState (state) == kResultOk)
            {
                state->seek (0, IBStream::kIBSeekSet, nullptr);
                controller->setComponentState (state);
            }

            processor = FUnknownPtr<Vst::IAudioProcessor> (component.get());

            if (processor == nullptr)
                throw std::runtime_error ("the component is no audio processor");

            Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
            processor->setBusArrangements (nullptr, 0, &stereo, 1);
            component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
            component->activateBus (Vst::kEvent, Vst::kInput, 0, true);

            Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, sampleRate };

            if (processor->setupProcessing (setup) != kResultOk || component->setActive (true) != kResultOk)
                throw std::runtime_error ("the component cannot be activated");

            processor->setProcessing (true);
        }

        ~Vst3Instance()
        {
            processor->setProcessing (false);
            component->setActive (false);

            if (componentConnection != nullptr && controllerConnection != nullptr)
            {
                componentConnection->disconnect (controllerConnection);
                controllerConnection->disconnect (componentConnection);
            }

            componentConnection = nullptr;
            controllerConnection = nullptr;
            processor = nullptr;
            controller.reset();
            component.reset();
        }

        /** One block, on the host's audio thread; returns its loudest sample. */
        float process (bool withNoteOn)
        {
            float left[blockSize] = {}, right[blockSize] = {};
            float* channels[] { left, right };

            Vst::AudioBusBuffers output;
            output.numChannels = 2;
            output.channelBuffers32 = channels;

            Vst3NoteEvents events;
            events.setNoteOn (withNoteOn);

            Vst::ProcessData data;
            data.processMode = Vst::kRealtime;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = blockSize;
            data.numOutputs = 1;
            data.outputs = &output;
            data.inputEvents = &events;

            processor->process (data);
            return peakOf (left, right);
        }

        static float peakOf (const float* left, const float* right)
        {
            float peak = 0.0f;

            for (int i = 0; i < blockSize; ++i)
                peak = std::max ({ peak, std::abs (left[i]), std::abs (right[i]) });

            return peak;
        }

    private:
        std::shared_ptr<Vst::IComponent> component;
        std::shared_ptr<Vst::IEditController> controller;
        IPtr<Vst::IConnectionPoint> componentConnection, controllerConnection;
        IPtr<Vst::IAudioProcessor> processor;
    };

    /** One VST2 effect set up as a DAW does: opened, given rate and block size, switched on.
        Loads its library itself, as a host that finds the plug-in on its own would.
    */
    class Vst2Instance
    {
    public:
        explicit Vst2Instance (const juce::File& library)
            : host (library)
        {
            host.dispatch (effSetSampleRate, 0, 0, nullptr, (float) sampleRate);
            host.dispatch (effSetBlockSize, 0, blockSize);
            host.dispatch (effMainsChanged, 0, 1);
            host.dispatch (effStartProcess);

            noteOn.type = kVstMidiType;
            noteOn.byteSize = (int) sizeof (noteOn);
            noteOn.midiData[0] = (unsigned char) 0x90;
            noteOn.midiData[1] = (unsigned char) noteKey;
            noteOn.midiData[2] = (unsigned char) 127;
            auto& list = getEventList();
            list.numEvents = 1;
            list.events[0] = reinterpret_cast<VstEvent*> (&noteOn);
        }

        ~Vst2Instance()
        {
            host.dispatch (effStopProcess);
            host.dispatch (effMainsChanged, 0, 0);
        }

        /** One block, on the host's audio thread; returns its loudest sample. */
        float process (bool withNoteOn)
        {
            if (withNoteOn)
                host.dispatch (effProcessEvents, 0, 0, &getEventList());

            float left[blockSize] = {}, right[blockSize] = {};
            float* channels[] { left, right };

            auto& effect = host.getEffect();
            effect.processReplacing (const_cast<AEffect*> (&effect), nullptr, channels, blockSize);
            return Vst3Instance::peakOf (left, right);
        }

    private:
        // The list's array of event pointers has no size of its own; the storage has room for one.
        VstEvents& getEventList() noexcept   { return *reinterpret_cast<VstEvents*> (eventListStorage); }

        Vst2Host host;
        VstMidiEvent noteOn {};
        alignas (VstEvents) unsigned char eventListStorage[sizeof (VstEvents) + sizeof (VstEvent*)] {};
    };

    //==============================================================================
    /** A host's audio thread: processes one instance, block after block, until it goes, and
        tells whether the instance has sounded.
    */
    class AudioThread
    {
    public:
        template <typename Instance>
        explicit AudioThread (Instance& instance)
            : thread ([this, &instance]
                      {
                          for (int block = 0; ! stopping; ++block)
                          {
                              if (instance.process (block % blocksPerNote == 0) > 0.01f)
                                  markSounded();

                              // A real device's pace is not needed, only some room for the other threads.
                              std::this_thread::sleep_for (std::chrono::milliseconds (1));
                          }
                      })
        {
        }

        ~AudioThread()
        {
            stopping = true;
            thread.join();
        }

        bool waitForSound()
        {
            std::unique_lock<std::mutex> lock (mutex);
            return soundedCondition.wait_for (lock, std::chrono::milliseconds (soundTimeoutMs), [this] { return sounded; });
        }

    private:
        void markSounded()
        {
            const std::lock_guard<std::mutex> lock (mutex);

            if (! sounded)
            {
                sounded = true;
                soundedCondition.notify_all();
            }
        }

        std::mutex mutex;
        std::condition_variable soundedCondition;
        bool sounded = false;
        std::atomic<bool> stopping { false };
        std::thread thread;
    };

    /** A host thread that, like a DAW writing its state, holds the numeric locale at "C" around
        each piece of work whenever the process runs in another locale, and puts it back after.
    */
    class NumericLocaleGuardThread
    {
    public:
        NumericLocaleGuardThread()
            : thread ([this]
                      {
                          while (! stopping)
                          {
                              guardOnce();
                              std::this_thread::sleep_for (std::chrono::microseconds (100));
                          }
                      })
        {
        }

        ~NumericLocaleGuardThread()
        {
            stopping = true;
            thread.join();
        }

    private:
        static void guardOnce()
        {
            std::string previous;

            if (const auto* current = std::setlocale (LC_NUMERIC, nullptr); current != nullptr && std::strcmp (current, "C") != 0)
            {
                previous = current;
                std::setlocale (LC_NUMERIC, "C");
            }

            if (! previous.empty())
                std::setlocale (LC_NUMERIC, previous.c_str());
        }

        std::atomic<bool> stopping { false };
        std::thread thread;
    };

    //==============================================================================
    class HostThreadTest : public testing::Test
    {
    protected:
        static constexpr int rounds = 6;
        static constexpr int instancesPerRound = 3;

        /** On a thread of its own, as the host's: makes the round's instances one after the
            other, each processed on its own audio thread from the moment it is ready, waits
            until each has sounded and takes them all down again.
        */
        template <typename Instance, typename MakeInstance>
        static void runRound (MakeInstance makeInstance)
        {
            const NumericLocaleGuardThread stateThread;

            std::thread hostThread ([&]
            {
                try
                {
                    std::vector<std::unique_ptr<Instance>> instances;
                    std::vector<std::unique_ptr<AudioThread>> audioThreads;

                    for (int i = 0; i < instancesPerRound; ++i)
                    {
                        instances.push_back (makeInstance());
                        audioThreads.push_back (std::make_unique<AudioThread> (*instances.back()));
                    }

                    for (size_t i = 0; i < audioThreads.size(); ++i)
                        EXPECT_TRUE (audioThreads[i]->waitForSound()) << "instance " << i << " stayed silent";

                    audioThreads.clear();
                    instances.clear();
                }
                catch (const std::exception& e)
                {
                    ADD_FAILURE() << e.what();
                }
            });

            hostThread.join();
        }

        /** The process's locale is the host's own business: it is what it was when the test began. */
        void expectHostLocaleKept() const
        {
            EXPECT_EQ (std::string (std::setlocale (LC_ALL, nullptr)), localeBefore) << "the plug-in changed the host's locale";
        }

        /** Every round began one log file, and each was set up once. */
        void expectOneStartPerRound() const
        {
            const auto newLogs = logs.getNewFiles();
            EXPECT_EQ (newLogs.size(), rounds);

            for (const auto& file : newLogs)
                EXPECT_EQ (PluginLogs::countLines (file, "Crash database is at "), 1) << file.getFullPathName();
        }

        const PluginLogs logs;
        // A program starts in the C locale, whatever its environment names; so does this host.
        const std::string localeBefore = std::setlocale (LC_ALL, "C");
    };
}

TEST_F (HostThreadTest, Vst3InstancesMadeAndPlayedOnHostThreads)
{
    Vst3Host host { BuiltPlugins::getVst3Library() };

    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE (round);
        runRound<Vst3Instance> ([&host] { return std::make_unique<Vst3Instance> (host); });
        expectHostLocaleKept();
    }

    expectOneStartPerRound();
}

TEST_F (HostThreadTest, Vst2EffectsMadeAndPlayedOnHostThreads)
{
    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE (round);
        runRound<Vst2Instance> ([] { return std::make_unique<Vst2Instance> (BuiltPlugins::getVst2Library()); });
        expectHostLocaleKept();
    }

    expectOneStartPerRound();
}
