#pragma once

#include <string>

namespace testsupport
{

//==============================================================================
/** Counts the heap allocations that the calling thread makes while the counter lives.

    Every program linking allocationcounter.cpp has the C allocator's entry points (malloc,
    calloc, realloc, reallocarray, posix_memalign, aligned_alloc, memalign, valloc, pvalloc)
    replaced by counting ones that hand on to glibc's own. operator new, in any form, ends in
    one of them, and so do the framework's containers and the shared libraries the program
    loads. Frees are not counted.

    Only one counter may live at a time. The call stacks of the first few allocations are kept,
    so that a failing test can show where they come from.
*/
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    /** The allocations counted so far. */
    long getCount() const;

    /** The call stacks of the first allocations counted, one frame a line. */
    std::string describeAllocations() const;

private:
    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;
};

} // namespace testsupport
