// The protected-mode interrupt vectors (DPMI 0204h / 0205h) and the BIOS's
// own end of the user timer tick chain, INT 1Ch.
#include <mutex>

#include "pc/internal/devices.h"
#include "pc/internal/keyframes.h"
#include "pc/internal/scheduler.h"
#include "pc/machine.h"

namespace {

far_handler vectors[256];
bool vectors_ready = false;
const bool vectors_kept =
    (keep_device_memory([] { return memory_region{reinterpret_cast<uint8_t*>(vectors), sizeof vectors}; }),
     true);

// The timer interrupt returns through the BIOS, which acknowledges it at the
// interrupt controller.  A handler that chains to it relies on that.
void bios_user_tick() { port_out8(0x20, 0x20); }

void init_vectors() {
    if (vectors_ready) return;
    for (far_handler& v : vectors) v = {};
    vectors[0x1C] = {bios_user_tick, 0x08};
    vectors_ready = true;
}

}  // namespace

void interrupt_vectors_reset() {
    vectors_ready = false;
    init_vectors();
}

void raise_interrupt(uint8_t vector) {
    far_handler h = dpmi_get_pm_vector(vector);
    if (h.offset) h.offset();
}

far_handler dpmi_get_pm_vector(uint8_t vector) {
    init_vectors();
    interrupt_guard interrupt;
    return vectors[vector];
}

void dpmi_set_pm_vector(uint8_t vector, far_handler handler) {
    init_vectors();
    interrupt_guard interrupt;
    vectors[vector] = handler;
}

void chain_interrupt(far_handler handler) {
    if (handler.offset) handler.offset();
}
