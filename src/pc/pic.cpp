// The interrupt controller at port 20h: it only counts the end-of-interrupt
// commands, which is all the program ever sends it.
#include <atomic>

#include "pc/internal/devices.h"
#include "pc/internal/keyframes.h"

namespace {
// What the program changes: the end-of-interrupt commands it has sent (the
// timer's handlers send them on the timer's thread: hence atomic).
struct pic_state {
    std::atomic<uint64_t> end_of_interrupts{0};
};
pic_state state;

device_restore save_pic() {
    return [count = state.end_of_interrupts.load()] { state.end_of_interrupts = count; };
}
const bool pic_kept = (keep_device_state(save_pic), true);
}  // namespace

void pic_port_out(uint16_t port, uint8_t value) {
    if (port == 0x20 && value == 0x20) state.end_of_interrupts++;  // non-specific EOI
}

uint64_t pic_end_of_interrupt_count() { return state.end_of_interrupts; }

void pic_power_on() { state.end_of_interrupts = 0; }
