// Opening the plug-in's window: the time createEditor takes, and the time from createEditor to
// the window's first paint on the screen (the game page excluded: it comes later, from the web
// view's own process). Needs a display: run under xvfb-run.
#include "dsp/quorzelpluginprocessor.h"
#include "ui/pages.h"
#include "ui/quorzelaudioprocessoreditor.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>

namespace juce
{
    // JUCE's Linux message loop: dispatches one pending message, or returns false if none.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    using Clock = std::chrono::steady_clock;

    // Xlib's default handler ends the process on the first error, which a window's code may
    // provoke on a display without a window manager.
    int logXError (Display* display, XErrorEvent* event)
    {
        char text[256] = {};
        XGetErrorText (display, event->error_code, text, (int) sizeof (text));
        std::fprintf (stderr, "X error ignored: %s (request %d)\n", text, (int) event->request_code);
        return 0;
    }

    bool pumpMessagesUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout)
    {
        const auto deadline = Clock::now() + timeout;

        while (! condition())
        {
            if (Clock::now() >= deadline)
                return false;

            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        }

        return true;
    }

    /** The host's window on the desktop. Its paintOverChildren runs once whatever is inside it
        has been painted.
    */
    class HostWindow : public juce::Component
    {
    public:
        HostWindow()
        {
            setOpaque (true);
            setBounds (0, 0, 500, 1000);
            addToDesktop (0);
            setVisible (true);
        }

        ~HostWindow() override   { removeFromDesktop(); }

        void paint (juce::Graphics& g) override        { g.fillAll (juce::Colours::black); }
        void paintOverChildren (juce::Graphics&) override { ++paints; }

        int paints = 0;
    };

    /** Each iteration opens the window of one processor: createEditor, then the container goes
        into the host's window. The iteration's time runs from createEditor to the first paint
        that includes the editor; createEditor alone is the counter createEditor_ms.
    */
    void openEditor (benchmark::State& state)
    {
        XSetErrorHandler (logXError);

        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        {
            state.SkipWithError ("no display: run under xvfb-run -a");
            return;
        }

        QuorzelAudioProcessor processor;
        HostWindow window;

        if (! pumpMessagesUntil ([&] { return window.paints > 0; }, std::chrono::seconds (10)))
        {
            state.SkipWithError ("the host's window was never painted");
            return;
        }

        double createEditorSeconds = 0.0;

        for (auto _ : state)
        {
            const auto paintsBefore = window.paints;
            const auto start = Clock::now();
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
            const auto created = Clock::now();

            window.addAndMakeVisible (*editor);

            if (! pumpMessagesUntil ([&] { return window.paints > paintsBefore; }, std::chrono::seconds (10)))
            {
                state.SkipWithError ("the editor was never painted");
                return;
            }

            const auto painted = Clock::now();
            createEditorSeconds += std::chrono::duration<double> (created - start).count();
            state.SetIterationTime (std::chrono::duration<double> (painted - start).count());

            // Closing is not timed: the web view's helper is ended and reaped here.
            editor.reset();
            pumpMessagesUntil ([] { return false; }, std::chrono::milliseconds (20));
        }

        state.counters["createEditor_ms"] = benchmark::Counter (createEditorSeconds * 1000.0, benchmark::Counter::kAvgIterations);
    }

    /** loadHTML of a document of the given number of copies of the loading page: the time must
        grow with the length, not with its square. The view is never on screen, so no helper
        runs and only the script is made.
    */
    void loadHTML (benchmark::State& state)
    {
        juce::MidiKeyboardState keyboardState;
        auto browser = std::make_unique<QuorzelWebBrowser> ([] {}, keyboardState);

        juce::String document;

        for (int i = 0; i < state.range (0); ++i)
            document << juce::String::fromUTF8 (loadingPage, loadingPageSize);

        int sinceNewBrowser = 0;

        for (auto _ : state)
        {
            browser->loadHTML (document);

            // The view keeps what it is given for its helper; a fresh one keeps memory from growing.
            if (++sinceNewBrowser == 8)
            {
                state.PauseTiming();
                browser = std::make_unique<QuorzelWebBrowser> ([] {}, keyboardState);
                sinceNewBrowser = 0;
                state.ResumeTiming();
            }
        }

        state.SetBytesProcessed (state.iterations() * (benchmark::IterationCount) document.getNumBytesAsUTF8());
        state.SetComplexityN (state.range (0));
    }
}

// The first opening in the process pays for what later ones share (fonts, look-and-feel,
// images, the offline picture); it runs once, before the repeated openings.
BENCHMARK (openEditor)->Name ("openEditorFirstInProcess")->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (openEditor)->Name ("openEditorAgain")->Iterations (20)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (loadHTML)->RangeMultiplier (4)->Range (1, 256)->Complexity()->Unit (benchmark::kMicrosecond);
