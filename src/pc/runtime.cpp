// The C run-time pieces whose exact behaviour the show depends on.
#include "pc/host/runtime.h"

#include <ctime>

#include "pc/host/clock.h"
#include "pc/host/show_clock.h"
#include "pc/internal/keyframes.h"
#include "pc/internal/show_clock.h"
#include "pc/runtime.h"

namespace {
uint32_t rand_state = 1;  // the run-time starts unseeded, as if srand(1)
// The calendar under the simulated clock, so that runs repeat exactly.
constexpr int64_t simulated_calendar_time = 820454400;  // 1 Jan 1996, 00:00 UTC
device_restore save_rand() { return values_now(rand_state); }
const bool rand_kept = (keep_device_state(save_rand), true);
}  // namespace

int32_t rt_rand() {
    rand_state = rand_state * 1103515245u + 12345u;  // wraps modulo 2^32 by design
    return int32_t((rand_state >> 16) & 0x7FFF);
}

void rt_srand(uint32_t seed) { rand_state = seed; }

int64_t rt_time() {
    if (timer_clock() == clock_kind::simulated) return simulated_calendar_time;
    return int64_t(std::time(nullptr));
}

void rt_exit(int status) { throw program_exit(status); }

void rt_power_on() { rand_state = 1; }

// A seek leaves the program at one of its waits.  Then either a keyframe
// is put back and the program comes back into the frame loop it was kept
// in, or the machine and the program's own state are put back to power-on
// and it starts again.  The program's power-on also names the memory its
// keyframes hold, so it runs before the first start too, when it changes
// nothing else.
int rt_run(int (*program)(), void (*program_power_on)()) {
    keyframes_power_on();
    keyframes_exact(timer_clock() == clock_kind::simulated);
    if (program_power_on) program_power_on();
    for (;;) {
        try {
            return program();
        } catch (const program_exit& end) {
            return end.status;
        } catch (const machine_reboot&) {
            if (keyframe_restore_asked()) continue;
            machine_power_on();
            if (program_power_on) program_power_on();
        }
    }
}
