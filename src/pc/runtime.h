// The parts of the C run-time library the demo leans on whose behaviour the
// show depends on: the pseudo-random generator, the calendar time and exit.
#pragma once

#include <cstdint>

// The run-time's rand(): state = state * 1103515245 + 12345 (mod 2^32),
// result (state >> 16) & 7FFFh.  The state starts at 1 at program start.
// The host's own C library uses another generator, so the show gets this one.
int32_t rt_rand();
void rt_srand(uint32_t seed);

// Calendar time in seconds, as time(NULL).  Fixed under the simulated
// clock, so that runs repeat exactly.
int64_t rt_time();

// Ends the program with a status, as exit() did.  The host catches it at
// the top (pc/host/runtime.h) and shuts its devices down in order before it
// returns the status.
[[noreturn]] void rt_exit(int status);
