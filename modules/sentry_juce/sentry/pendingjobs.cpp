/*
 * Two totals, jobs and bytes, are kept under one lock. Each Place adds its share when it is made,
 * and its destructor takes the share back through giveBack. take always adds; takeWithinBounds
 * first tests the bounds, under the same lock as the adding.
 */
#include "pendingjobs.h"

class PendingJobs::Place
{
public:
    Place (PendingJobs& ownerToTell, size_t bytesHeld)
        : owner (ownerToTell), bytes (bytesHeld)
    {
    }

    ~Place()
    {
        // Runs when the last shared_ptr to the place is released, on whichever thread releases it;
        // giveBack takes the lock itself.
        owner.giveBack (bytes);
    }

private:
    PendingJobs& owner;
    const size_t bytes;

    JUCE_DECLARE_NON_COPYABLE (Place)
};

//==============================================================================
PendingJobs::PendingJobs (int maxJobsToLetIn, size_t maxBytesToLetIn)
    : maxJobs (maxJobsToLetIn), maxBytes (maxBytesToLetIn)
{
}

PendingJobs::~PendingJobs()
{
    jassert (numJobs == 0 && numBytes == 0);
}

std::shared_ptr<PendingJobs::Place> PendingJobs::take (size_t bytes)
{
    const juce::ScopedLock counting (lock);
    return makePlace (bytes);
}

std::shared_ptr<PendingJobs::Place> PendingJobs::takeWithinBounds (size_t bytes)
{
    const juce::ScopedLock counting (lock);

    // With no job counted, any size fits. Testing bytes > maxBytes first lets the sum be checked
    // as a subtraction that cannot overflow: with a 16 MiB bound and 10 MiB held, a 7 MiB job
    // gives 10 > 9 and is refused.
    if (numJobs > 0 && (numJobs >= maxJobs || bytes > maxBytes || numBytes > maxBytes - bytes))
        return {};

    return makePlace (bytes);
}

int PendingJobs::getNumJobs() const
{
    const juce::ScopedLock counting (lock);
    return numJobs;
}

size_t PendingJobs::getNumBytes() const
{
    const juce::ScopedLock counting (lock);
    return numBytes;
}

std::shared_ptr<PendingJobs::Place> PendingJobs::makePlace (size_t bytes)
{
    // The Place is built before the counts change, so if make_shared throws, nothing has been
    // counted.
    auto place = std::make_shared<Place> (*this, bytes);
    ++numJobs;
    numBytes += bytes;
    return place;
}

void PendingJobs::giveBack (size_t bytes)
{
    const juce::ScopedLock counting (lock);
    jassert (numJobs > 0 && numBytes >= bytes);
    --numJobs;
    numBytes -= bytes;
}
