#pragma once

/** The jobs of a pool, counted with the bytes that they hold from the moment each is queued
    until it has run or has been dropped unrun, and the bounds that a job which may give way
    has to fit in.

    Each queued job keeps a Place; destroying the job gives it back. An empty queue lets any
    one job in, so that a single report larger than the byte bound still goes out.
*/
class PendingJobs
{
public:
    /** A queued job's share of the totals, given back when it is destroyed. */
    class Place;

    PendingJobs (int maxJobs, size_t maxBytes);

    /** Every Place must have been given back by then. */
    ~PendingJobs();

    /** A place for a job that always goes in, whatever the totals. */
    std::shared_ptr<Place> take (size_t bytes);

    /** A place for a job that may give way; null, and nothing taken, when the jobs already
        counted reach the count bound or their bytes and these would pass the byte bound.
    */
    std::shared_ptr<Place> takeWithinBounds (size_t bytes);

    int getNumJobs() const;
    size_t getNumBytes() const;

    const int maxJobs;
    const size_t maxBytes;

private:
    std::shared_ptr<Place> makePlace (size_t bytes);
    void giveBack (size_t bytes);

    juce::CriticalSection lock;
    int numJobs = 0;
    size_t numBytes = 0;

    JUCE_DECLARE_NON_COPYABLE (PendingJobs)
};
