/*
 * Replaces the global operator new and delete, and in builds without a sanitizer also malloc,
 * calloc, realloc and the pthread mutex lock and trylock calls. The replacements count events only
 * while the calling thread is inside a BlockScope. The first test proves each counter fires for an
 * action known to allocate or lock. The second renders processBlock through program changes, a
 * dice-style jump, automation and varying block sizes, and expects both counts to stay at zero.
 * The thread_local insideBlock flag means that work on other threads, or between blocks, never
 * counts.
 */
#include "TestSupport.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

#include <dlfcn.h>
#include <pthread.h>

// Counts heap allocations and mutex locks made while a block runs on this thread. The counters
// replace the global allocation functions and interpose malloc and the pthread mutex calls, so
// JUCE's own buffers (which use malloc) and its locks are seen too. Sanitizers interpose the
// same functions themselves; under them only operator new is counted.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define PELLORIC_INTERPOSE_LIBC 0
#else
 // When 1, this file defines the libc functions itself, and they forward to the real ones.
 #define PELLORIC_INTERPOSE_LIBC 1
#endif

namespace
{
// Thread-local, so only events on the thread running the block are counted.
thread_local bool insideBlock = false;
std::atomic<int> allocationsDuringBlocks { 0 };
std::atomic<int> locksDuringBlocks { 0 };

// noteLock is maybe_unused because only the interposed mutex functions call it.
void noteAllocation()
{
    if (insideBlock)
        ++allocationsDuringBlocks;
}

[[maybe_unused]] void noteLock()
{
    if (insideBlock)
        ++locksDuringBlocks;
}

struct BlockScope
{
    BlockScope() { insideBlock = true; }
    ~BlockScope() { insideBlock = false; }
};
} // namespace

#if PELLORIC_INTERPOSE_LIBC
extern "C"
{
// These are glibc's internal entry points; calling them directly keeps the interposed malloc from
// calling itself.
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);

void* malloc (std::size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size)
{
    noteAllocation();
    return __libc_realloc (p, size);
}
}

namespace
{
// The real functions, looked up once without a static-local guard (the guard may lock a mutex).
template <typename Function>
Function nextDefinition (std::atomic<Function>& cache, const char* name)
{
    auto f = cache.load (std::memory_order_acquire);
    if (f == nullptr)
    {
        // RTLD_NEXT finds the next definition after this program's own, which is the libc one; it
        // is cached so later calls skip dlsym.
        f = reinterpret_cast<Function> (::dlsym (RTLD_NEXT, name));
        cache.store (f, std::memory_order_release);
    }
    return f;
}

using MutexFunction = int (*) (pthread_mutex_t*);
std::atomic<MutexFunction> realLock { nullptr }, realTryLock { nullptr };
} // namespace

extern "C"
{
int pthread_mutex_lock (pthread_mutex_t* m)
{
    noteLock();
    // The lock is counted before the real call, and trylock counts even when it fails.
    return nextDefinition (realLock, "pthread_mutex_lock") (m);
}

int pthread_mutex_trylock (pthread_mutex_t* m)
{
    noteLock();
    return nextDefinition (realTryLock, "pthread_mutex_trylock") (m);
}
}
#endif

namespace
{
// A zero-size request becomes 1 byte, so new still returns its own non-null pointer; a failure
// throws bad_alloc.
void* allocate (std::size_t size)
{
#if ! PELLORIC_INTERPOSE_LIBC
    // With interposition, the std::malloc call below is counted already, so counting here would
    // count it twice.
    noteAllocation(); // otherwise malloc counts it
#endif
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    const auto a = static_cast<std::size_t> (alignment);
    // aligned_alloc needs a size that is a multiple of the alignment, so the size is rounded up:
    // 10 bytes at alignment 64 becomes 64.
    if (void* p = std::aligned_alloc (a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
// The nothrow forms turn bad_alloc into a null return.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
// Every allocation here comes from malloc or aligned_alloc, so free releases all of them, sized
// and aligned forms alike.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace
{
// The maximum announced to prepareToPlay; no rendered block may exceed it.
constexpr int maxBlockSize = 512;
constexpr int blocksPerRun = 600;
constexpr int programChangeBlock = 150;
constexpr int diceBlock = 400;
constexpr double sampleRate = 48000.0;

// Keeps the compiler from eliding an allocation whose result is never used.
void* volatile sink = nullptr;

// Cleared before each case and each run, so earlier counts do not carry over.
void resetCounters()
{
    allocationsDuringBlocks = 0;
    locksDuringBlocks = 0;
}
} // namespace

// A detector that sees nothing proves nothing: each kind of event must register.
TEST (Realtime, CountersSeeAllocationsAndLocks)
{
    // HeapBlock and the locks are only seen when the libc functions are interposed, so their
    // expected results follow the switch.
    const struct
    {
        const char* what;
        void (*action)();
        bool allocates, locks;
    } cases[] = {
        { "operator new", [] { auto* i = new int (1); sink = i; delete i; }, true, false },
        { "std::vector", [] { std::vector<float> v (64); sink = v.data(); }, true, false },
        { "juce::HeapBlock", [] { juce::HeapBlock<float> h (64); sink = h.get(); }, PELLORIC_INTERPOSE_LIBC != 0, false },
        { "std::mutex", [] { std::mutex m; std::lock_guard<std::mutex> g (m); }, false, PELLORIC_INTERPOSE_LIBC != 0 },
        { "juce::CriticalSection", [] { juce::CriticalSection c; const juce::ScopedLock l (c); }, false, PELLORIC_INTERPOSE_LIBC != 0 },
        { "juce::CriticalSection::tryEnter", [] { juce::CriticalSection c; if (c.tryEnter()) c.exit(); }, false, PELLORIC_INTERPOSE_LIBC != 0 },
    };
    for (const auto& c : cases)
    {
        resetCounters();
        {
            BlockScope block;
            c.action();
        }
        // The same action outside a BlockScope must add nothing to the counts.
        c.action(); // outside a block nothing counts
        EXPECT_EQ (allocationsDuringBlocks.load() > 0, c.allocates) << c.what;
        EXPECT_EQ (locksDuringBlocks.load() > 0, c.locks) << c.what;
    }
}

TEST (Realtime, NoAllocationOrLockInsideProcessBlockOncePrepared)
{
    for (const auto& set : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() })
        for (int preset = 0; preset < PelloricProcessor::numFactoryPrograms; ++preset)
        {
            SCOPED_TRACE (set.getDescription() + ", starting at preset " + juce::String (preset));
            PelloricProcessor p;
            ASSERT_TRUE (test::setLayout (p, set));
            const int channels = set.size();
            p.setCurrentProgram (preset);
            // Preparing happens outside any BlockScope, so it may allocate.
            p.prepareToPlay (sampleRate, maxBlockSize);

            juce::AudioBuffer<float> buffer (channels, maxBlockSize);
            juce::MidiBuffer midi;
            resetCounters();

            for (int b = 0; b < blocksPerRun; ++b)
            {
                test::fillNoise (buffer, 0.5f, (unsigned) b);
                // A program change at block 150 and a dice-style jump at block 400, both set
                // between blocks.
                if (b == programChangeBlock)
                    p.setCurrentProgram ((preset + 3) % PelloricProcessor::numFactoryPrograms); // program change mid-render
                if (b == diceBlock)
                {
                    for (int k = 1; k <= PelloricProcessor::numParameters; ++k) // dice-style jump
                        test::setParameter (p, k, p.randomiser.nextFloat());
                    p.parametersJumped = true;
                }
                // One parameter moves every block, cycling through all of them, like host
                // automation.
                test::setParameter (p, 1 + b % PelloricProcessor::numParameters,
                                    0.5f + 0.4f * std::sin ((float) b * 0.01f)); // automation

                // Sizes vary from 1 to 512: block 0 gives 1, block 1 gives 38, and block 14 gives
                // 1 + 518 % 512 = 7.
                const int n = 1 + (b * 37) % maxBlockSize; // varying block sizes within the announced maximum
                // The view wraps the existing channel pointers without copying, so no allocation
                // happens while the block is counted.
                juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, n);
                {
                    BlockScope block;
                    p.processBlock (view, midi);
                }
                (void) p.outputMeterL.load(); // the editor's reads, between blocks
            }
            EXPECT_EQ (allocationsDuringBlocks.load(), 0);
            EXPECT_EQ (locksDuringBlocks.load(), 0);
        }
}
