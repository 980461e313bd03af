// The stand-in video adapter, the host's side: VGA with a VESA BIOS.
//
// It has its own video memory, a 64 KB window at A0000h positioned in units
// of the window granularity, the mode 13h screen and a 6-bit DAC.  Modes:
// text 03h, 13h, VBE 10Eh (320x200x16, RGB565) and 10Fh (320x200, BGRX, or
// BGR on a 24-bit card).  When the program has completed a frame the adapter
// hands it to the host's picture outputs, which can ask for the screen: its
// memory scanned out by the current mode into 0x00RRGGBB pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/video.h"

// The graphics modes the show sets (13h, and VESA 10Eh and 10Fh); every
// other mode is text.
inline constexpr bool video_mode_is_graphics(int mode) {
    return mode == 0x13 || mode == 0x10E || mode == 0x10F;
}

// A picture of the screen, or a frame of the program: screen_pixels words.
inline constexpr size_t screen_bytes = size_t(screen_pixels) * sizeof(uint32_t);

// The picture on screen, 320x200 words 0x00RRGGBB: what the last completed
// frame or mode change put there, scanned out of video memory and the DAC
// when first asked for after it (within an output's frame(): as the frame
// completed).
const uint32_t* video_screen();

// A presented frame, as the adapter hands it to every picture output.
struct presented_frame {
    int64_t time_ns = 0;        // on the platform clock (pc/host/clock.h)
    int64_t platform_tick = 0;  // the same in 1/140 s, as the frame log and --shots count
    int32_t show_tick = 0;      // the program's own clock as it presented
    // The program's picture the frame was made from (320x200 words as it
    // drew them, top bytes included); null when it handed none, and in a
    // frame shown again when no output reads it (reads_drawn).
    const uint32_t* drawn = nullptr;
    // The picture on screen (video_screen): scanned out when an output first
    // asks, once for all of them.  A frame no output asks for is never
    // scanned out.
    const uint32_t* screen() const { return video_screen(); }
};

// What the host plugs into the adapter: a window, the frame log, the
// screenshots, a capture, the page's canvas.  An output overrides frame(),
// and mode_set() if a change of mode matters to it; it reads the screen only
// when it wants the picture (frame.screen(), or video_screen() later for the
// latest one), so an output that skips frames costs nothing for them.
struct picture_output {
    virtual ~picture_output() = default;
    // The mode changed (0x03 text, 0x13, 0x10E or 0x10F: see
    // video_mode_is_graphics); video_screen()
    // shows the new mode's screen (black for text mode).
    virtual void mode_set(int) {}
    virtual void frame(const presented_frame& frame) = 0;
    // Whether it reads presented_frame::drawn (a frame log): backward play
    // keeps the program's picture of its frames only for such an output.
    virtual bool reads_drawn() const { return false; }
};
// A host's filter over the picture on screen (the dimming of flashes): the
// adapter calls it on each scan-out it hands the outputs, with the time the
// frame was presented on the platform clock, before any output sees it.  The
// program's own frames (presented_frame::drawn) are never filtered.
struct screen_filter {
    virtual ~screen_filter() = default;
    virtual void filter(uint32_t* pixels, int64_t time_ns) = 0;
};
void video_set_screen_filter(screen_filter* filter);  // null: none

// A frame shown again, as the adapter handed it to the outputs before:
// backwards play keeps a stretch of frames as the show runs forwards
// unseen (gates.h: frame_complete) and shows them again in reverse.
// `picture` is the frame's screen as video_scan_out gave it (the host's
// filter is applied now, at the frame's time) and frame.drawn the
// program's picture.  The outputs hear of it as of any frame; video_screen()
// is this picture until the program shows a frame of its own or sets a
// mode, while it runs on unseen meanwhile.
void video_present_again(const presented_frame& frame, const uint32_t* picture);

// The adapter hands every mode change and every frame to each output in the
// order they were added (a window, the frame log, screenshots, a capture).
void video_set_output(picture_output* output);  // only this one; null: none
void video_add_output(picture_output* output);
void video_remove_output(picture_output* output);
// Whether an output added reads presented_frame::drawn.
bool video_outputs_read_drawn();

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
// 6-bit DAC value to 8 bits, so that 63 gives 255.
constexpr uint8_t dac_to_8bit(uint8_t v) { return uint8_t((v << 2) | (v >> 4)); }
