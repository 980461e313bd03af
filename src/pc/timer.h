// Waiting for an interrupt, as the program's idle loops did with HLT.
//
// On the PC the interval timer raised interrupts and the code that ran at
// interrupt time (the sound kit's callbacks, the BIOS user tick 1Ch) changed
// the program's counters.  Here a schedule of periodic events stands in for
// them (pc/internal/scheduler.h); the host picks the clock it runs on
// (pc/host/clock.h).
#pragma once

#include <atomic>
#include <cstdint>

// Waits for "an interrupt" while the value still equals `unchanged`:
// real clock, sleeps until something changes it (no busy loop);
// simulated clock, runs the next scheduled event.
void timer_idle(const std::atomic<int32_t>& value, int32_t unchanged);
