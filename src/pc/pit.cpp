// The interval timer, ports 40h-43h, channel 0: the divisor and mode the
// program programs, and the BIOS's own 18.2 Hz tick.
//
// The divisor is recorded, not obeyed: the show's rate comes from the sound
// kit's timer (the schedule), so what the program writes here is kept for
// the tests that check it.
#include "pc/pit.h"
#include "pc/host/clock.h"
#include "pc/internal/devices.h"
#include "pc/internal/keyframes.h"
#include "pc/internal/scheduler.h"
#include "pc/internal/show_clock.h"

namespace {

uint32_t divisor = 0;
uint8_t mode = 0;
pit_access access = pit_access::latch;
bool low_next = true;
uint32_t pending_low = 0;

int bios_tick_id = 0;
bool bios_tick_modelled = false;  // the host's choice, kept over a cold boot

void raise_user_tick(void*) { raise_interrupt(0x1C); }

device_restore save_pit() {
    return values_now(divisor, mode, access, low_next, pending_low, bios_tick_id);
}
const bool pit_kept = (keep_device_state(save_pit), true);

}  // namespace

void pit_port_out(uint16_t port, uint8_t value) {
    if (port == pit_control_port) {
        // Control word: channel in bits 7-6, access in 5-4, mode in 3-1.
        if ((value >> 6) == 0) {
            access = pit_access((value >> 4) & 3);
            mode = (value >> 1) & 7;
            low_next = true;
        }
        return;
    }
    if (port != pit_channel0_port) return;  // channels 1 and 2 are not used
    // A count of 0 stands for the largest, 65536 (256 for a single byte).
    switch (access) {
    case pit_access::low_then_high:
        if (low_next) {
            pending_low = value;
        } else {
            divisor = pending_low | (uint32_t(value) << 8);
            if (divisor == 0) divisor = 65536;
        }
        low_next = !low_next;
        break;
    case pit_access::low_byte:
        divisor = value ? value : 256;
        break;
    case pit_access::high_byte:
        divisor = value ? uint32_t(value) << 8 : 65536;
        break;
    case pit_access::latch:
        break;
    }
}

uint8_t pit_port_in(uint16_t) { return 0; }

uint32_t pit_channel0_divisor() { return divisor; }
uint8_t pit_channel0_mode() { return mode; }

void timer_model_bios_tick(bool on) {
    bios_tick_modelled = on;
    if (on && !timer_scheduled(bios_tick_id)) {
        // Channel 0 at the BIOS's divisor 65536: 1193182 / 65536 = 18.2065 Hz.
        bios_tick_id =
            timer_add_periodic_ns(65536.0 * 1e9 / pit_input_hz, raise_user_tick, nullptr);
    } else if (!on && bios_tick_id) {
        timer_remove(bios_tick_id);
        bios_tick_id = 0;
    }
}

void pit_power_on() {
    divisor = 0;
    mode = 0;
    access = pit_access::latch;
    low_next = true;
    pending_low = 0;
    bios_tick_id = 0;  // the clock's cold boot dropped every event
    if (bios_tick_modelled) timer_model_bios_tick(true);
}
