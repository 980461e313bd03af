// Inside the stand-in PC: how the port and interrupt dispatch reaches each
// device.  Not for the program: it uses machine.h.
#pragma once

#include <cstdint>

#include "pc/machine.h"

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

// Interrupt controller (20h) and interval timer (40h-43h).
void pic_port_out(uint16_t port, uint8_t value);
void pit_port_out(uint16_t port, uint8_t value);
uint8_t pit_port_in(uint16_t port);

// Diagnostics for tests: end-of-interrupt commands seen at port 20h, and the
// last divisor programmed into channel 0 (0 when never programmed).
uint64_t pic_end_of_interrupt_count();
uint32_t pit_channel0_divisor();
uint8_t pit_channel0_mode();
