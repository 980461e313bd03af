/*
 * Brings the emulated PC's global state to a fresh start for a test and back again.
 * start_test_machine resets the clock, counters, devices and runtime, and schedules a periodic
 * event that calls tick_callback. The presenting variant also points frame_buffer at the caller's
 * array, sets mode 13h and sends frames to the counter. Each start is paired with its stop.
 */
#include "support/test_machine.h"

#include "control/tick_clock.h"
#include "display/display.h"
#include "pc/host/clock.h"
#include "pc/host/console.h"
#include "pc/host/keyboard.h"
#include "pc/host/runtime.h"
#include "pc/internal/devices.h"
#include "pc/host/video.h"
#include "pc/internal/scheduler.h"

namespace {
void tick_event(void*) { tick_callback(); }
}  // namespace

void start_test_machine() {
    timer_start(clock_kind::simulated);
    tick_count = 0;
    tick_accumulator = 0;
    keyboard_reset();
    console_reset();
    video_reset();
    dos_memory_reset();
    rt_power_on();
    timer_add_periodic(140000, tick_event, nullptr);
}

void stop_test_machine() {
    timer_shutdown();
    keyboard_reset();
    console_reset();
}

void start_presenting_machine(uint32_t* frame, frame_counter& shown) {
    start_test_machine();
    has_mmx = 0;
    frame_buffer = frame;
    setup_mode13h();
    display_type = 4;
    video_set_output(&shown);
}

void stop_presenting_machine() {
    video_set_output(nullptr);
    display_type = -1;
    frame_buffer = nullptr;
    stop_test_machine();
}
