// The viewer's keys for the show's time, one description for every host:
// the window and the terminal picture take the same keys and do the same
// things (a host of its own, such as the page, maps its keys onto it too),
// and --help, the manual page and the F1 list show this table.
//
//   time_act(time_action::pause);           // any thread
//   std::string line = time_status_line();  // "1:23.50  11690t  tunnel 6  1x  paused"
#pragma once

#include <cstdint>
#include <string>

#include "control/demo_sequence.h"

enum class time_action {
    none,
    pause,          // Space: pause / play
    step_on,        // .  one tick on (paused; playing, it pauses)
    step_back,      // ,  one tick back (likewise)
    on_5,           // Right
    back_5,         // Left
    on_30,          // Shift+Right
    back_30,        // Shift+Left
    next_part,      // PgDn
    previous_part,  // PgUp
    start,          // Home
    slower,         // [
    faster,         // ]
    help,           // F1: the key list on and off
};

struct time_key_text {
    const char* keys;
    const char* meaning;
};
inline constexpr time_key_text time_key_list[] = {
    {"Space", "pause / play (the music stops and resumes in step)"},
    {". ,", "one tick on / back while paused"},
    {"Right Left", "5 s on / back (with Shift: 30 s)"},
    {"PgDn PgUp", "the next / previous part"},
    {"Home", "the start of the show"},
    {"[ ]", "slower / faster: 1/4, 1/2, 1, 2, 4 times (music at 1x only)"},
    {"F1", "this list of keys"},
    {"Esc", "end the show (any press runs through every part to come)"},
};

// Does what the key asks.  Thread-safe: seeks take effect at the show's
// next wait.
void time_act(time_action action);

// The part playing at show time `ticks`: "title", "tunnel 1" .. "tunnel 8",
// "rotozoom 1" .. "rotozoom 8", "dot spiral", "end scroller".
std::string show_part_name(int64_t ticks);
// Show time of the first frame of part `index` (0 the title, 1..16 the
// passes, 17 the spiral, 18 the scroller) and the part playing at `ticks`.
int64_t show_part_start(int index);
int show_part_at(int64_t ticks);
inline constexpr int show_part_count = demo_part_count;

// "1:23.50  11690t  tunnel 6  1x  paused": time, tick, part, speed, and
// "paused" while paused.
std::string time_status_line();
// The overlay's state: shown while paused and for a moment after a time key;
// the key list while F1 holds it up.
bool time_overlay_visible();
bool time_help_visible();
// Something the overlay shows has changed since the last call (a host that
// draws only on change redraws then).
bool time_overlay_changed();

// The key list as text lines, "  Space        pause / play ...".
std::string time_keys_text(const char* indent);

// Draws the overlay over a copy of the screen (320x200, 0x00RRGGBB): the
// status line at the top left (as the page puts it) and, while F1 holds it,
// the key list below.  Never the show's own frame.
void draw_time_overlay(uint32_t* pixels);
