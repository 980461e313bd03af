// The interval timer, ports 40h-43h, channel 0: the divisor and mode the
// program programs, and the BIOS's own 18.2 Hz tick.
//
// The divisor is recorded, not obeyed: the show's rate comes from the sound
// kit's timer (the schedule), so what the program writes here is kept for
// the tests that check it.
#include "pc/host/clock.h"
#include "pc/internal/devices.h"
#include "pc/internal/scheduler.h"

namespace {

// Bits 5-4 of the control word: how the counter's bytes are written.
enum class pit_access : uint8_t {
    latch = 0,          // counter latch command
    low_byte = 1,       // low byte only, the high byte 0
    high_byte = 2,      // high byte only, the low byte 0
    low_then_high = 3,  // low byte, then high byte
};

constexpr uint8_t control_port = 0x43;
constexpr uint8_t channel0_port = 0x40;

uint32_t divisor = 0;
uint8_t mode = 0;
pit_access access = pit_access::latch;
bool low_next = true;
uint32_t pending_low = 0;

int bios_tick_id = 0;

void raise_user_tick(void*) { raise_interrupt(0x1C); }

}  // namespace

void pit_port_out(uint16_t port, uint8_t value) {
    if (port == control_port) {
        // Control word: channel in bits 7-6, access in 5-4, mode in 3-1.
        if ((value >> 6) == 0) {
            access = pit_access((value >> 4) & 3);
            mode = (value >> 1) & 7;
            low_next = true;
        }
        return;
    }
    if (port != channel0_port) return;  // channels 1 and 2 are not used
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
    if (on && !timer_scheduled(bios_tick_id)) {
        // Channel 0 at the BIOS's divisor 65536: 1193182 / 65536 = 18.2065 Hz.
        bios_tick_id = timer_add_periodic_ns(65536.0 * 1e9 / 1193182.0, raise_user_tick, nullptr);
    } else if (!on && bios_tick_id) {
        timer_remove(bios_tick_id);
        bios_tick_id = 0;
    }
}
