#pragma once

#include <time.h>

// CPU time this thread has run, in seconds. Other engineers' builds share the machine: wall time
// would count the moments this thread waits for a core. Reading it is a system call (about half a
// microsecond), so it brackets passes of many blocks, never single blocks.
namespace benchtime
{
inline double threadSeconds() noexcept
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + static_cast<double> (t.tv_nsec) * 1.0e-9;
}
} // namespace benchtime
