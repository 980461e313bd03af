// The C run-time pieces whose exact behaviour the show depends on.
#include "pc/host/runtime.h"

#include <ctime>

#include "pc/host/clock.h"
#include "pc/host/show_clock.h"
#include "pc/internal/show_clock.h"
#include "pc/runtime.h"

namespace {
uint32_t rand_state = 1;  // the run-time starts unseeded, as if srand(1)
// The calendar under the simulated clock, so that runs repeat exactly.
constexpr int64_t simulated_calendar_time = 820454400;  // 1 Jan 1996, 00:00 UTC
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

// A seek leaves the program at one of its waits; the machine and the
// program's own state are put back to power-on and it starts again.
int rt_run(int (*program)(), void (*program_power_on)()) {
    for (;;) {
        try {
            return program();
        } catch (const program_exit& end) {
            return end.status;
        } catch (const machine_reboot&) {
            machine_power_on();
            if (program_power_on) program_power_on();
        }
    }
}
