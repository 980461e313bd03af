// The video adapter as the program sees it: the screen's size and the one
// call that says a frame is complete.  Everything else the program does with
// the adapter goes through the BIOS (int386 10h), the window at A0000h and
// the DAC ports (machine.h), as on the PC.
#pragma once

inline constexpr int screen_width = 320;
inline constexpr int screen_height = 200;
inline constexpr int screen_pixels = screen_width * screen_height;

#include <cstdint>

// Called by the program when it has finished writing a frame into video
// memory, so the adapter hands it on now rather than at a display refresh.
// `drawn` is the program's own picture the frame was made from (screen_pixels
// words, as drawn, top bytes too) and `tick` the program's clock as it
// presented: the stand-in adapter passes both to the host's outputs (the
// frame log records them), so the host never reads the program's memory.
void video_frame_complete(const uint32_t* drawn = nullptr, int32_t tick = 0);
