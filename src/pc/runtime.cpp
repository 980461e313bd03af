// The C run-time pieces whose exact behaviour the show depends on.
#include "pc/host/runtime.h"

#include <ctime>

#include "pc/host/clock.h"
#include "pc/host/machine_state.h"
#include "pc/internal/devices.h"
#include "pc/internal/keyframes.h"
#include "pc/runtime.h"

namespace {
// What the program changes: the random numbers' seed.
struct runtime_state {
    uint32_t rand_seed = 1;  // the run-time starts unseeded, as if srand(1)

    bool operator==(const runtime_state&) const = default;
};
runtime_state state;
// The calendar under the simulated clock, so that runs repeat exactly.
constexpr int64_t simulated_calendar_time = 820454400;  // 1 Jan 1996, 00:00 UTC
device_restore save_runtime() { return state_now(state); }
const bool runtime_kept = (keep_device_state(save_runtime), true);
}  // namespace

int32_t rt_rand() {
    state.rand_seed = state.rand_seed * 1103515245u + 12345u;  // wraps modulo 2^32 by design
    return int32_t((state.rand_seed >> 16) & 0x7FFF);
}

void rt_srand(uint32_t seed) { state.rand_seed = seed; }

int64_t rt_time() {
    if (timer_clock() == clock_kind::simulated) return simulated_calendar_time;
    return int64_t(std::time(nullptr));
}

void rt_exit(int status) { throw program_exit(status); }

void rt_power_on() { state = {}; }

// A seek leaves the program at one of its waits.  Then either the player
// puts a kept machine back and the program comes back into the frame loop
// it was kept in, or the machine and the program's own state are put back
// to power-on and it starts again.  The program's power-on also names the
// memory its keyframes hold, so it runs before the first start too, when it
// changes nothing else.
int rt_run(int (*program)(), void (*program_power_on)(), bool (*put_back)()) {
    keyframes_power_on();
    if (program_power_on) program_power_on();
    for (;;) {
        try {
            return program();
        } catch (const program_exit& end) {
            return end.status;
        } catch (const machine_reboot&) {
            if (put_back && put_back()) continue;
            machine_power_on();
            if (program_power_on) program_power_on();
        }
    }
}
