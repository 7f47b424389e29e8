/*
 * One atomic state: a dump on request moves it from none to onRequest and back, while a crash
 * polls until it can claim it and then keeps crash.
 */
#include "minidumpwriterturn.h"

#include <ctime>

bool MinidumpWriterTurn::beginDumpOnRequest() noexcept
{
    auto expected = Writer::none;
    return writer.compare_exchange_strong (expected, Writer::onRequest);
}

void MinidumpWriterTurn::endDumpOnRequest() noexcept
{
    auto expected = Writer::onRequest;
    writer.compare_exchange_strong (expected, Writer::none);
}

void MinidumpWriterTurn::takeTurnForCrash (int timeoutMs) noexcept
{
    const auto now = []
    {
        timespec time {};
        clock_gettime (CLOCK_MONOTONIC, &time);
        return (long long) time.tv_sec * 1000 + time.tv_nsec / 1000000;
    };

    // A pause, not a lock or a condition: this runs inside a signal handler.
    constexpr timespec pause { 0, 1000000 };

    for (const auto deadline = now() + timeoutMs;;)
    {
        auto expected = Writer::none;

        if (writer.compare_exchange_strong (expected, Writer::crash) || expected == Writer::crash || now() >= deadline)
            break;

        nanosleep (&pause, nullptr);
    }

    // Reached also past the deadline, taking the turn from a stuck dump on request, whose end then
    // finds no onRequest and changes nothing.
    writer = Writer::crash;
}
