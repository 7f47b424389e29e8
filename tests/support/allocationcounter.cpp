/*
 * Replaces the C allocator's entry points with versions that pass each request on to glibc's
 * __libc_ functions. While the calling thread holds a ScopedAllocationCounter, each such call is
 * counted and the first six call stacks are saved; free is passed on uncounted. The constructor
 * resets the shared count and arms the thread-local flag, and the destructor disarms it.
 * describeAllocations turns the saved stacks into text with counting paused. The unwinder is
 * loaded during static initialisation, so its first-use allocations happen before any counter
 * exists.
 */
#include "allocationcounter.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <cxxabi.h>
#include <execinfo.h>

// glibc's own allocator, under the names it exports for allocators that wrap it.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void* __libc_valloc (size_t);
    void* __libc_pvalloc (size_t);
    void __libc_free (void*);
}

namespace
{
    constexpr int maxStacks = 6;
    constexpr int maxFrames = 40;

    struct RecordedStack
    {
        std::array<void*, maxFrames> frames {};
        int depth = 0;
    };

    // Written only by the one counting thread while a counter lives; read after it is gone.
    thread_local bool counting = false;
    thread_local bool insideHook = false;
    std::atomic<long> count { 0 };
    std::array<RecordedStack, maxStacks> stacks;

    void noteAllocation() noexcept
    {
        // counting is thread-local, so allocations made by other threads never reach the count.
        if (! counting || insideHook)
            return;

        // backtrace itself may allocate (the unwinder is loaded on first use): not counted.
        insideHook = true;
        const auto index = count.fetch_add (1);

        // Only indices 0 to 5 have a slot; the seventh allocation, for example, gets index 6 and
        // is counted without a stack.
        if (index < maxStacks)
            stacks[(size_t) index].depth = backtrace (stacks[(size_t) index].frames.data(), maxFrames);

        insideHook = false;
    }

    /** A frame as backtrace_symbols gives it, "module(name+0x12) [0x...]" or, for functions
        that the module does not export, "module(+0x1234) [0x...]": the name demangled, or
        looked up with addr2line in the module's symbol table.
    */
    std::string describeFrame (const char* symbol)
    {
        std::string text (symbol);
        const auto open = text.find ('(');
        const auto plus = text.find ('+', open);

        if (open == std::string::npos || plus == std::string::npos)
            return text;

        if (plus == open + 1)
        {
            const auto close = text.find (')', plus);
            const auto command = "addr2line -C -f -e '" + text.substr (0, open) + "' " + text.substr (plus + 1, close - plus - 1);
            std::string name;

            if (auto* pipe = popen (command.c_str(), "r"))
            {
                char line[1024] = {};

                if (fgets (line, sizeof (line), pipe) != nullptr)
                    name.assign (line, strcspn (line, "\n"));

                pclose (pipe);
            }

            return name.empty() || name == "??" ? text : name + " " + text.substr (open);
        }

        // A named frame such as mod(_Z3foov+0x12) has the part between '(' and '+' demangled; any
        // failure (status not 0, as for a plain C name) keeps the text unchanged.
        int status = -1;
        std::unique_ptr<char, decltype (&free)> name (abi::__cxa_demangle (text.substr (open + 1, plus - open - 1).c_str(),
                                                                           nullptr, nullptr, &status),
                                                      &free);

        return status == 0 ? name.get() + (" " + text.substr (plus)) : text;
    }

    // Loads the unwinder before any counter is armed.
    const int unwinderLoaded = []
    {
        void* frame[1];
        return backtrace (frame, 1);
    }();
}

//==============================================================================
extern "C"
{
    void* malloc (size_t size) noexcept
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size) noexcept
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, size_t size) noexcept
    {
        noteAllocation();
        return __libc_realloc (pointer, size);
    }

    void* reallocarray (void* pointer, size_t count, size_t size) noexcept
    {
        noteAllocation();

        // Rejects products that overflow size_t before multiplying: with size 2 and a count above
        // SIZE_MAX/2, the result is null and errno is ENOMEM.
        if (size != 0 && count > SIZE_MAX / size)
        {
            errno = ENOMEM;
            return nullptr;
        }

        return __libc_realloc (pointer, count * size);
    }

    void free (void* pointer) noexcept
    {
        __libc_free (pointer);
    }

    int posix_memalign (void** result, size_t alignment, size_t size) noexcept
    {
        noteAllocation();

        // The alignment must be a power of two and a multiple of the pointer size; with 8-byte
        // pointers, both 4 and 24 give EINVAL without allocating.
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        auto* pointer = __libc_memalign (alignment, size);

        if (pointer == nullptr)
            return ENOMEM;

        *result = pointer;
        return 0;
    }

    void* aligned_alloc (size_t alignment, size_t size) noexcept
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* memalign (size_t alignment, size_t size) noexcept
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* valloc (size_t size) noexcept
    {
        noteAllocation();
        return __libc_valloc (size);
    }

    void* pvalloc (size_t size) noexcept
    {
        noteAllocation();
        return __libc_pvalloc (size);
    }
}

//==============================================================================
namespace testsupport
{

ScopedAllocationCounter::ScopedAllocationCounter()
{
    (void) unwinderLoaded;
    // Resets the shared count; since counting is thread-local, only this thread's later
    // allocations are noted.
    count = 0;
    counting = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter()
{
    counting = false;
}

long ScopedAllocationCounter::getCount() const
{
    return count.load();
}

std::string ScopedAllocationCounter::describeAllocations() const
{
    const auto wasCounting = counting;
    // Pausing counting keeps the strings, the backtrace_symbols results and the addr2line pipes
    // built below out of the count and the stacks.
    counting = false;

    std::string description;
    // At most six stacks exist; with a count of 3, only three are described.
    const auto recorded = std::min<long> (count.load(), maxStacks);

    for (long i = 0; i < recorded; ++i)
    {
        const auto& stack = stacks[(size_t) i];
        description += "allocation " + std::to_string (i + 1) + ":\n";

        std::unique_ptr<char*, decltype (&free)> symbols (backtrace_symbols (stack.frames.data(), stack.depth), &free);

        // Frame 0 is noteAllocation, frame 1 the allocator's entry point.
        for (int frame = 2; frame < stack.depth; ++frame)
            description += "    " + (symbols != nullptr ? describeFrame (symbols.get()[frame]) : std::string ("?")) + "\n";
    }

    // Restores the flag rather than clearing it, so counting goes on if the counter is still
    // alive.
    counting = wasCounting;
    return description;
}

} // namespace testsupport
