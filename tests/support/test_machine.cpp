#include "support/test_machine.h"

#include "control/tick_clock.h"
#include "pc/console.h"
#include "pc/keyboard.h"
#include "pc/runtime.h"
#include "pc/timer.h"
#include "pc/video.h"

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
    rt_reset();
    timer_add_periodic(140000, tick_event, nullptr);
}

void stop_test_machine() {
    timer_shutdown();
    keyboard_reset();
    console_reset();
}
