// A fresh stand-in PC for tests: simulated clock, tick_count 0, the sound
// kit's 140 Hz callback stood in by a timer event that calls tick_callback,
// keyboard and console cleared, video adapter at power-on.
#pragma once

#include <cstdint>

#include "pc/host/video.h"

void start_test_machine();
void stop_test_machine();

// Counts the frames that reach the screen.
struct frame_counter : picture_output {
    int frames = 0;
    void frame(const presented_frame&) override { ++frames; }
};

// A test machine that presents what the effects draw: frame_buffer is
// `frame` (320x200), the screen is in mode 13h (the cheapest to present),
// has_mmx is 0, and `shown` counts every presented frame.
void start_presenting_machine(uint32_t* frame, frame_counter& shown);
void stop_presenting_machine();
