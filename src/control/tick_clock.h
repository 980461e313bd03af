// The show's one clock: ticks of 1/140 s, advanced at interrupt time by the
// sound kit's timer callback and by a hook on the BIOS user tick (INT 1Ch).
#pragma once

#include <atomic>
#include <cstdint>

#include "pc/machine.h"

extern std::atomic<int32_t> tick_count;
extern far_handler previous_tick_handler;
extern int32_t tick_accumulator;

void tick_callback();
void install_tick_hook();
void tick_hook();
void wait_next_tick(int32_t t);
bool escape_pressed();
