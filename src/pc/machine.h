// The stand-in PC: what the DOS extender, the BIOS and the I/O ports were to
// the demo.  The demo talks to the machine only through the headers directly
// in src/pc (this one, console, keyboard, pit, runtime, sound_kit, timer, vbe,
// video).  What the host plugs in is in src/pc/host, the devices' own wiring
// in src/pc/internal.  Calls go one way, host -> pc <- demo: the demo never
// includes the host, src/pc/host, src/pc/internal, SDL or libxmp, and src/pc
// never includes the demo or the host (tests/scripts/check_layers.sh).
//
// The machine is flat: "far pointers" and selectors map onto host memory, and
// conventional memory (below 1 MB) is a real array with real-mode segments.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// ---- interrupts with registers (INT 10h video BIOS, INT 31h DPMI) ----

// The DPMI real-mode call structure (50 bytes, DPMI 0.9 layout), used by
// function 0300h "simulate real-mode interrupt".
#pragma pack(push, 1)
struct real_mode_call {
    uint32_t edi, esi, ebp, reserved, ebx, edx, ecx, eax;
    uint16_t flags, es, ds, fs, gs, ip, cs, sp, ss;
};
#pragma pack(pop)
static_assert(sizeof(real_mode_call) == 50);

// Protected-mode registers of an INT instruction.  In this flat machine ES:EDI
// pointing at a real-mode call structure is the host pointer `call`.
struct registers {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0;
    uint16_t es = 0, ds = 0;
    bool carry = false;              // set by DPMI on failure
    real_mode_call* call = nullptr;  // ES:EDI for DPMI 0300h
};

// Issues a software interrupt: 10h (video BIOS, passed down by the extender)
// or 31h (DPMI services 0100h, 0101h, 0300h).  Others set carry.
void int386(uint8_t vector, registers& r);

// ---- memory ----

// Host address of a real-mode segment:offset in conventional memory.
uint8_t* real_mode_address(uint16_t segment, uint32_t offset);

// Host address of the base of a selector handed out by DPMI 0100h; null for
// a selector that is not allocated.
uint8_t* selector_base(uint16_t selector);

// The 64 KB VGA/VESA window at physical A0000h, as the adapter maps it now.
uint8_t* video_window();

// ---- I/O ports: 20h PIC, 40h/43h PIT, 60h keyboard, 3C8h/3C9h DAC ----
uint8_t port_in8(uint16_t port);
void port_out8(uint16_t port, uint8_t value);

// ---- protected-mode interrupt vectors (DPMI 0204h / 0205h) ----
using interrupt_handler = void (*)();
struct far_handler {
    interrupt_handler offset = nullptr;  // entry point
    uint16_t selector = 0;               // code selector
};
far_handler dpmi_get_pm_vector(uint8_t vector);
void dpmi_set_pm_vector(uint8_t vector, far_handler handler);
// Passes the interrupt being serviced on to another handler, as a far jump
// into the previous handler of a chain does.
void chain_interrupt(far_handler handler);

// ---- the processor ----
struct cpuid_result {
    uint32_t eax, ebx, ecx, edx;
};
cpuid_result cpuid(uint32_t leaf);

// ---- keyframes: the machine kept whole now and then ----
// So that a seek, forwards or back, is a restore and a short run on, the
// machine keeps itself now and then at the program's keyframe points.  It
// keeps the devices by itself; of the program's memory it keeps what the
// program names: what its frames change.  Tables and pictures made once and
// never written again are shared by every keyframe, not named.  Named at
// the program's power-on, or as soon as it allocates a block (an address it
// keeps till the next cold boot); naming forgets the keyframes kept so far.
void keep_in_keyframes(void* start, size_t bytes);
template <typename T>
void keep_in_keyframes(T& object) {
    static_assert(std::is_trivially_copyable_v<T>, "kept byte for byte");
    keep_in_keyframes(&object, sizeof object);
}
// A counter the timer's interrupt changes, kept through its own loads and stores.
void keep_in_keyframes(std::atomic<int32_t>& counter);
// The top of a frame: a keyframe may be kept here, and a restored one comes
// back here.
void keyframe_point();
// A restore puts the machine back as it was at a keyframe point and starts
// the program again from its main routine.  True from then until the
// program is back at that keyframe point: meanwhile it passes over what it
// did before it (its start-up, the entry of the part that was playing).
bool resuming_keyframe();
