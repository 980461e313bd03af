// The main routine of the show: start-up, loading, the timeline, shut-down.
#pragma once

// Exit statuses.  51 is the character count of the closing line, which the
// main routine returns; 255 is the sound kit's failure.
inline constexpr int exit_complete = 51;
inline constexpr int exit_sound_failure = 255;
inline constexpr int exit_user_break = 3;    // Esc (or end of input) at the video-mode menu
inline constexpr int exit_missing_data = 4;  // the tunnel's textures could not be loaded

#include <cstdint>
#include <string>

int demo_main();
// The part playing (0 the title .. demo_part_count - 1), which keyframes keep.
extern int32_t playing_part;

// Every piece of the show's state back as when the program was loaded, for
// a cold boot of the machine (control/power_on.h lists them).
void demo_power_on();

// The show's parts as a viewer meets them, in show time (ticks of 1/140 s
// from the menu's answer): the first frame of part `part` (0 the title,
// 1 to 16 the tunnel and rotozoom passes in turn, 17 the dot spiral, 18 the
// end scroller), and the show's last frame.
inline constexpr int demo_part_count = 19;
int32_t demo_part_start(int part);
int32_t demo_last_frame();
// What the viewer calls part `part`: "title", "tunnel 1", "rotozoom 1", ...
// "rotozoom 8", "dot spiral", "end scroller".
std::string demo_part_name(int part);
