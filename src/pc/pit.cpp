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

namespace {

// What the program and the clock change: channel 0's registers and the
// BIOS tick's event.
struct pit_state {
    uint32_t divisor = 0;
    uint8_t mode = 0;
    pit_access access = pit_access::latch;
    bool low_next = true;
    uint32_t pending_low = 0;
    int bios_tick_id = 0;

    bool operator==(const pit_state&) const = default;
};
pit_state state;
bool bios_tick_modelled = false;  // the host's choice, kept over a cold boot

void raise_user_tick(void*) { raise_interrupt(0x1C); }

device_restore save_pit() { return state_now(state); }
const bool pit_kept = (keep_device_state(save_pit), true);

}  // namespace

void pit_port_out(uint16_t port, uint8_t value) {
    if (port == pit_control_port) {
        // Control word: channel in bits 7-6, access in 5-4, mode in 3-1.
        if ((value >> 6) == 0) {
            state.access = pit_access((value >> 4) & 3);
            state.mode = (value >> 1) & 7;
            state.low_next = true;
        }
        return;
    }
    if (port != pit_channel0_port) return;  // channels 1 and 2 are not used
    // A count of 0 stands for the largest, 65536 (256 for a single byte).
    switch (state.access) {
    case pit_access::low_then_high:
        if (state.low_next) {
            state.pending_low = value;
        } else {
            state.divisor = state.pending_low | (uint32_t(value) << 8);
            if (state.divisor == 0) state.divisor = 65536;
        }
        state.low_next = !state.low_next;
        break;
    case pit_access::low_byte:
        state.divisor = value ? value : 256;
        break;
    case pit_access::high_byte:
        state.divisor = value ? uint32_t(value) << 8 : 65536;
        break;
    case pit_access::latch:
        break;
    }
}

uint8_t pit_port_in(uint16_t) { return 0; }

uint32_t pit_channel0_divisor() { return state.divisor; }
uint8_t pit_channel0_mode() { return state.mode; }

void timer_model_bios_tick(bool on) {
    bios_tick_modelled = on;
    if (on && !timer_scheduled(state.bios_tick_id)) {
        // Channel 0 at the BIOS's divisor 65536: 1193182 / 65536 = 18.2065 Hz.
        state.bios_tick_id =
            timer_add_periodic_ns(65536.0 * 1e9 / pit_input_hz, raise_user_tick, nullptr);
    } else if (!on && state.bios_tick_id) {
        timer_remove(state.bios_tick_id);
        state.bios_tick_id = 0;
    }
}

void pit_power_on() {
    state = {};  // the clock's cold boot dropped every event, the BIOS tick's too
    if (bios_tick_modelled) timer_model_bios_tick(true);
}
