// The video adapter as the program sees it: the screen's size and the one
// call that says a frame is complete.  Everything else the program does with
// the adapter goes through the BIOS (int386 10h), the window at A0000h and
// the DAC ports (machine.h), as on the PC.
#pragma once

inline constexpr int screen_width = 320;
inline constexpr int screen_height = 200;
inline constexpr int screen_pixels = screen_width * screen_height;

// Called by the program when it has finished writing a frame into video
// memory, so the adapter scans it out now rather than at a display refresh.
void video_frame_complete();
