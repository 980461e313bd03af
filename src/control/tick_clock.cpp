// The tick clock: 140 ticks a second from the sound kit's timer callback,
// plus whatever BIOS user ticks (INT 1Ch) the machine raises once the hook
// is in place.
#include "control/tick_clock.h"

#include "control/power_on.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/pit.h"
#include "pc/timer.h"

std::atomic<int32_t> tick_count{0};
far_handler previous_tick_handler;
int32_t tick_accumulator = 0;

namespace {

// Channel 0's divisor for the tick hook: 1193182 / 8522 = 140.01 Hz.
constexpr int32_t tick_divisor = 8522;
// Low then high byte, rate generator: 34h.
constexpr uint8_t tick_control_word =
    pit_control_word(0, pit_access::low_then_high, pit_mode::rate_generator);
static_assert(tick_control_word == 0x34);

}  // namespace

void tick_callback() {
    tick_count.fetch_add(1);
}

void install_tick_hook() {
    previous_tick_handler = dpmi_get_pm_vector(0x1C);
    dpmi_set_pm_vector(0x1C, {tick_hook, 0x08});
    port_out8(pit_control_port, tick_control_word);
    port_out8(pit_channel0_port, uint8_t(tick_divisor & 0xFF));
    port_out8(pit_channel0_port, uint8_t(tick_divisor >> 8));
}

void tick_hook() {
    tick_accumulator += tick_divisor;
    tick_count.fetch_add(1);
    if (tick_accumulator >= 65536) {
        // Every 8th call is a tick of the BIOS's own 18.2 Hz clock: hand
        // the interrupt on; the previous handler acknowledges it.
        tick_accumulator = 0;
        chain_interrupt(previous_tick_handler);
        return;
    }
    port_out8(0x20, 0x20);  // end of interrupt to the master PIC
}

// Returns as soon as the count differs from t, by any amount either way.
// The original spun on the counter; here the processor sleeps until an
// interrupt changes it.
void wait_next_tick(int32_t t) {
    while (tick_count.load() == t) timer_idle(tick_count, t);
}

bool escape_pressed() { return port_in8(0x60) == scan_escape; }

void tick_clock_power_on() {
    tick_count = 0;
    previous_tick_handler = {};
    tick_accumulator = 0;
    keep_in_keyframes(tick_count);
    keep_in_keyframes(tick_accumulator);
}
