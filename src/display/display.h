// The display: the video-mode dialogue at start, the mode set-up through the
// (VESA) BIOS, the frame buffer, and presenting it.
#pragma once

#include <cstdint>

#include "pc/machine.h"

// 0 = 32-bit, 1 = 24-bit, 2 = 16-bit VESA; 4 = mode 13h; -1 until chosen.
extern int32_t display_type;
extern int32_t has_mmx;
extern int32_t window_granularity;

// 320x200 pixels 0x00RRGGBB, row-major: what every effect draws into.
extern uint32_t* frame_buffer;
// 192000 bytes: the 24- and 16-bit packings before the banked copy.
extern uint8_t* convert_buffer;

struct dos_block {
    uint16_t segment;   // real-mode segment
    uint16_t selector;  // protected-mode selector
};

void setup_display();
void release_display();
void open_vesa_mode(int mode);
bool vesa_detect();
bool vesa_set_mode(int mode);
bool vesa_read_mode_info(int mode);
void vesa_set_bank(int bank);
void setup_mode13h();
struct far_pointer {
    uint32_t offset;
    uint16_t selector;
};
// Returns the block's far pointer (selector:0), or null (0:0) on failure.
far_pointer alloc_dos_block(dos_block& block, int bytes);
void free_dos_block(dos_block& block);

void present_frame();
// Copies 64000 * bytes_per_pixel bytes into video memory, one 64 KB bank at a time.
void copy_banked(const uint8_t* source, int bytes_per_pixel);
