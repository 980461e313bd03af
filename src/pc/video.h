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

// Whether the frame the program is drawing now (or presenting now) can
// reach the screen.  False while the machine runs the show on unseen to a
// point further on (a seek's target, a start) and after the end was
// reached; true otherwise, and always for a frame that will be seen.  A
// program may then leave out the pixel work of that frame, never what its
// later frames depend on: the state its drawing moves on (clocks, random
// numbers, particles), and a redraw in whole of the next frame it does draw
// where that frame would only have touched up this one.
bool video_frame_will_be_seen();
