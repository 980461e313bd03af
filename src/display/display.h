// The display: the video-mode dialogue at start, the mode set-up through the
// (VESA) BIOS, the frame buffer, and presenting it.
#pragma once

#include <cstdint>

#include "display/dos_memory.h"
#include "pc/video.h"

// The video mode the viewer chose: the menu key's code less that of '0'.
extern int32_t display_type;
inline constexpr int32_t display_unchosen = -1;  // before the menu
inline constexpr int32_t display_32bit = 0;      // VESA 10Fh, 4 bytes a pixel
inline constexpr int32_t display_24bit = 1;      // VESA 10Fh, packed 3 bytes a pixel
inline constexpr int32_t display_16bit = 2;      // VESA 10Eh, RGB565
inline constexpr int32_t display_mode13h = 4;    // VGA 13h, 3-3-2 palette
inline constexpr int escape_key_code = 27;       // what console_getch returns for Esc
constexpr int32_t display_type_for_key(int key) { return key - '0'; }
// Esc at the menu goes through the same arithmetic: a type nothing presents,
// which the demo sequence takes as the viewer's break.
inline constexpr int32_t display_user_break = -21;
static_assert(display_type_for_key(escape_key_code) == display_user_break);
extern int32_t has_mmx;
extern int32_t window_granularity;

// The frame every effect draws into fills the screen (pc/video.h): 320x200
// pixels of 4 bytes.  Every size of a frame in the demo derives from these.
inline constexpr int frame_width = screen_width;
inline constexpr int frame_height = screen_height;
inline constexpr int frame_pixels = screen_pixels;
inline constexpr int32_t frame_bytes = frame_pixels * 4;           // 256000
inline constexpr int32_t convert_buffer_bytes = frame_pixels * 3;  // 192000

// frame_pixels pixels 0x00RRGGBB, row-major: what every effect draws into.
extern uint32_t* frame_buffer;
// convert_buffer_bytes: the 24- and 16-bit packings before the banked copy.
extern uint8_t* convert_buffer;

// 256 bytes each: the VBE controller information (kept until
// release_display) and the VBE mode information (never released).
extern dos_block controller_block;
extern dos_block mode_block;

// The banner, the MMX test, the video-mode menu, the mode, the buffers.
// A VESA mode that cannot be set or whose window cannot be moved gives way
// to mode 13h (display_mode13h).  Esc at the menu leaves display_user_break.
void setup_display();
void release_display();
void open_vesa_mode(int mode);
bool vesa_detect();
bool vesa_set_mode(int mode);
bool vesa_read_mode_info(int mode);
// Moves windows A and B together to bank * 64 KB.  Bank 0 needs no
// granularity; with none known (0) no other bank can be selected.
void vesa_set_bank(int bank);
void setup_mode13h();

void present_frame();
// frame_buffer converted to the mode's pixels and copied into the screen.
void write_to_video_memory();
// Copies 64000 * bytes_per_pixel bytes into video memory, one 64 KB bank at a time.
void copy_banked(const uint8_t* source, int bytes_per_pixel);
