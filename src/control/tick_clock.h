// The show's one clock: ticks of 1/140 s, advanced at interrupt time by the
// sound kit's timer callback and by a hook on the BIOS user tick (INT 1Ch).
#pragma once

#include <atomic>
#include <cstdint>

#include "pc/machine.h"

extern std::atomic<int32_t> tick_count;
extern far_handler previous_tick_handler;
extern int32_t tick_accumulator;

// Ticks from `start` to `now`, wrapping as the 32-bit counter does: right
// across the counter's overflow, and negative when `now` is behind.
constexpr int32_t ticks_between(int32_t start, int32_t now) {
    return int32_t(uint32_t(now) - uint32_t(start));
}

void tick_callback();
void install_tick_hook();
void tick_hook();
void wait_next_tick(int32_t t);
bool escape_pressed();
