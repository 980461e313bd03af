// The tick clock: 140 ticks a second from the sound kit's timer callback,
// plus whatever BIOS user ticks (INT 1Ch) the machine raises once the hook
// is in place.
#include "control/tick_clock.h"

#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/timer.h"

std::atomic<int32_t> tick_count{0};
far_handler previous_tick_handler;
int32_t tick_accumulator = 0;

void tick_callback() {
    tick_count.fetch_add(1);
    tick_count.notify_all();
}

void install_tick_hook() {
    previous_tick_handler = dpmi_get_pm_vector(0x1C);
    dpmi_set_pm_vector(0x1C, {tick_hook, 0x08});
    // Channel 0, low then high byte, mode 2 (rate generator), binary:
    // divisor 214Ah = 8522, 1193182 / 8522 = 140.01 Hz.
    port_out8(0x43, 0x34);
    port_out8(0x40, 0x4A);
    port_out8(0x40, 0x21);
}

void tick_hook() {
    tick_accumulator += 8522;
    tick_count.fetch_add(1);
    tick_count.notify_all();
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
