// Inside the stand-in PC: how the port and interrupt dispatch reaches each
// device.  Neither the program (machine.h) nor the host (pc/host/) sees it;
// tests drive the devices through it.
#pragma once

#include <cstdint>

#include "pc/host/video.h"

// VGA: DAC ports 3C7h/3C8h/3C9h (and any other 3Cxh the adapter answers).
uint8_t vga_port_in(uint16_t port);
void vga_port_out(uint16_t port, uint8_t value);

// The video BIOS, INT 10h, with real-mode registers.  ES:DI addresses
// conventional memory (VBE information blocks are written there).
struct bios_registers {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, edi = 0;
    uint16_t es = 0;
};
void video_bios(bios_registers& r);

// The adapter as its BIOS drives it (video_bios.cpp -> video_adapter.cpp).
// Sets a mode (03h, 13h, 10Eh, 10Fh), moves the window to 0 and, unless
// asked not to, clears video memory.  Tells the picture outputs.
void vga_set_mode(int mode, bool clear_memory);
// Moves the one window (A) to `position` granularity units.  False when the
// window would reach past the end of video memory.
bool vga_set_window(uint32_t position);
uint32_t vga_window_position();
// The card as the host configured it (granularity, 24-bit storage, VBE).
const video_card_options& vga_card();
// Bytes per pixel the card stores for a VBE mode (0 for other modes).
int vga_bytes_per_pixel(int mode);
// The EGA colours in the first 16 DAC entries, the rest black, as the
// BIOS loads them on a mode set.
void vga_load_default_palette();

// ---- the DOS extender's conventional memory ----
// Frees every DOS block (DPMI 0100h) and clears conventional memory.
void dos_memory_reset();

// The text screen is the terminal: a switch to text mode clears it (when
// standard output is a terminal).
void console_clear();

// The keyboard controller's data port 60h.
uint8_t keyboard_data_port();

// The protected-mode vectors as the BIOS sets them at power-on (1Ch ends at
// the BIOS, which acknowledges the interrupt), and a hardware interrupt
// raised through its vector.
void interrupt_vectors_reset();
void raise_interrupt(uint8_t vector);

// Interrupt controller (20h) and interval timer (40h-43h).
void pic_port_out(uint16_t port, uint8_t value);
void pit_port_out(uint16_t port, uint8_t value);
uint8_t pit_port_in(uint16_t port);

// Diagnostics for tests: end-of-interrupt commands seen at port 20h, and the
// last divisor programmed into channel 0 (0 when never programmed).
uint64_t pic_end_of_interrupt_count();
uint32_t pit_channel0_divisor();
uint8_t pit_channel0_mode();

// ---- power-on: each device with state puts it back (machine_power_on) ----
void pit_power_on();
void pic_power_on();
void sound_power_on();
void video_power_on();
void keyboard_power_on();
void rt_power_on();
