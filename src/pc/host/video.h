// The stand-in video adapter, the host's side: VGA with a VESA BIOS.
//
// It has its own video memory, a 64 KB window at A0000h positioned in units
// of the window granularity, the mode 13h screen and a 6-bit DAC.  Modes:
// text 03h, 13h, VBE 10Eh (320x200x16, RGB565) and 10Fh (320x200, BGRX, or
// BGR on a 24-bit card).  When a frame is complete the adapter scans its
// memory out by the current mode into 0x00RRGGBB pixels and hands them to
// the host's picture outputs.
#pragma once

#include <cstdint>

struct picture_output {
    virtual ~picture_output() = default;
    // The mode changed: 0x03 text, 0x13, 0x10E or 0x10F.
    virtual void mode_set(int mode) = 0;
    // A complete frame, 320x200 pixels 0x00RRGGBB as it appears on screen;
    // null for an output that does not take them (below).
    virtual void frame(const uint32_t* pixels) = 0;
    // False for an output that seldom or never looks at the picture (one that
    // logs the program's own buffer, or shows only some of the frames): a
    // frame no output takes is not scanned out unless video_screen() asks.
    virtual bool takes_pixels() const { return true; }
};
// The adapter hands every mode change and every frame to each output in the
// order they were added (a window, the frame log, screenshots, a capture).
void video_set_output(picture_output* output);  // only this one; null: none
void video_add_output(picture_output* output);
void video_remove_output(picture_output* output);

// ---- adapter configuration, for the host and for tests ----
struct video_card_options {
    bool vbe = true;           // false: the BIOS answers no VBE call
    int granularity_kb = 64;   // window granularity reported (0 allowed, to test)
    bool store_24bit = false;  // store mode 10Fh as 3 bytes per pixel
};
void video_configure(const video_card_options& options);
void video_reset();  // power-on state: text mode, memory cleared, default card

// ---- inspection, for the host and for tests ----
int video_mode();               // current mode number
const uint8_t* video_memory();  // the whole video memory
uint32_t video_memory_size();
uint8_t video_dac(int index, int component);  // 6-bit DAC value
int video_window_position();                  // window A, in granularity units
// Scans out the current video memory as the screen shows it (text mode and
// anything else without a picture scan out black).
void video_scan_out(uint32_t* pixels);
// The picture scanned out at the last completed frame or mode change: what
// the screen shows now.  A completed frame that no output took is not
// scanned out until this asks for it, from video memory and the DAC as they
// are then (within an output's frame(): as the frame completed).
const uint32_t* video_screen();
// 6-bit DAC value to 8 bits, so that 63 gives 255.
constexpr uint8_t dac_to_8bit(uint8_t v) { return uint8_t((v << 2) | (v >> 4)); }
