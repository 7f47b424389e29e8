#pragma once

#include <atomic>

/** Says whose turn it is to write a minidump: a dump on request, or the crash's.

    Breakpad's writer runs in a child process that attaches to every thread of ours with
    ptrace. Two writers at once break each other: a thread that one holds the other cannot
    attach, and the later dump fails. For a crash that would lose its report. So a crash waits
    until a dump on request that is being written has ended, and then keeps the turn: the
    process is ending, and a dump asked for after that is not written.

    Safe to use from a signal handler.
*/
class MinidumpWriterTurn
{
public:
    MinidumpWriterTurn() = default;

    /** Takes the turn for a dump on request; false while a crash has it. */
    bool beginDumpOnRequest() noexcept;

    /** Gives the turn back once the writer of the dump on request has ended. */
    void endDumpOnRequest() noexcept;

    /** Takes the turn for the crash that this thread handles and keeps it. Waits for a dump on
        request to end, at most timeoutMs: past that, that writer is stuck and the crash goes on.
    */
    void takeTurnForCrash (int timeoutMs) noexcept;

private:
    enum class Writer { none, onRequest, crash };
    std::atomic<Writer> writer { Writer::none };

    MinidumpWriterTurn (const MinidumpWriterTurn&) = delete;
    MinidumpWriterTurn& operator= (const MinidumpWriterTurn&) = delete;
};
