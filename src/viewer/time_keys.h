// The viewer's keys, one table for every host: which PC key (its set-1
// scan code, with Shift or Alt) does what, in which host, and the words that
// say so.  The window maps SDL's keys onto scan codes (scan_codes.inc), the
// terminal its escape sequences, the page the browser's key codes (the same
// scan_codes.inc, put into the page as the site is made); each then asks
// this table.  --help, the manual page and each host's F1 list are written
// from it, each host's listing only what it does.
//
//   time_action a = viewer_key_action(0x39, key_modifier::none, viewer_host::window);
//   time_act(a);                                 // any thread: posted to the show's
//   std::string line = time_status_line();       // "1:23.50  11690t  tunnel 6  1x  paused"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "control/demo_sequence.h"
#include "player/show_clock.h"

enum class time_action {
    none,
    // The show's clock (time_act posts them):
    pause,          // pause / play
    step_on,        // one tick on (paused; playing, it pauses)
    step_back,      // one tick back (likewise)
    on_5,
    back_5,
    on_30,
    back_30,
    next_part,
    previous_part,
    start,
    slower,         // backwards: slower is nearer to standing
    faster,         // backwards: faster is more negative
    reverse,        // play backwards / forwards at the same speed
    // The host's own (each host does them its way):
    help,              // the key list on and off
    look,              // the monitor's look on and off
    screenshot,        // the picture as shown, to a file
    screenshot_frame,  // the show's own 320x200 frame, to a file
    fullscreen,
    end_show,  // Esc: the show's own key (it reaches port 60h), and a paused show resumes
};
// The actions time_act takes to the show's clock.
inline constexpr bool is_clock_action(time_action action) {
    return action >= time_action::pause && action <= time_action::reverse;
}

enum class viewer_host : unsigned { window = 1, terminal = 2, page = 4 };
inline constexpr unsigned every_host = 7;
inline constexpr bool host_has(unsigned hosts, viewer_host host) {
    return (hosts & unsigned(host)) != 0;
}

enum class key_modifier { none, shift, alt, other /* Ctrl, the logo key: no viewer key */ };

// In a key's words, where the list of speeds goes: time_key_lines writes
// show_speeds in ("1/4, 1/2, 1, 2, 4").
inline constexpr std::string_view speeds_mark = "@SPEEDS@";

struct viewer_key {
    uint16_t scan_code;  // PC set-1 make code, E0xxh for the enhanced keyboard's keys
    key_modifier modifier;
    time_action action;
    show_request request;  // what the key asks of the show's clock (none: the host's own)
    bool repeats;  // held down, it acts again at each repeat
    unsigned hosts;
    // The key list's line for this key and the rows after it that have none.
    const char* keys;
    const char* meaning;
};

inline constexpr viewer_key viewer_keys[] = {
    {0x39, key_modifier::none, time_action::pause, {show_request::toggle_pause}, false, every_host, "Space",
     "pause / play (the music stops and resumes in step)"},
    {0x34, key_modifier::none, time_action::step_on, {show_request::step, 1}, true, every_host, ". ,",
     "one tick on / back while paused"},
    {0x33, key_modifier::none, time_action::step_back, {show_request::step, -1}, true, every_host, nullptr, nullptr},
    {0xE04D, key_modifier::none, time_action::on_5, {show_request::seek_by, 5 * show_ticks_per_second}, true, every_host, "Right Left",
     "5 s on / back (Shift: 30 s; held: slow at first, sound grains)"},
    {0xE04B, key_modifier::none, time_action::back_5, {show_request::seek_by, -5 * show_ticks_per_second}, true, every_host, nullptr, nullptr},
    {0xE04D, key_modifier::shift, time_action::on_30, {show_request::seek_by, 30 * show_ticks_per_second}, true, every_host, nullptr, nullptr},
    {0xE04B, key_modifier::shift, time_action::back_30, {show_request::seek_by, -30 * show_ticks_per_second}, true, every_host, nullptr, nullptr},
    {0xE051, key_modifier::none, time_action::next_part, {show_request::next_part}, false, every_host, "PgDn PgUp",
     "the next / previous part"},
    {0xE049, key_modifier::none, time_action::previous_part, {show_request::previous_part}, false, every_host, nullptr, nullptr},
    {0xE047, key_modifier::none, time_action::start, {show_request::seek, 0}, false, every_host, "Home",
     "the start of the show"},
    {0x1A, key_modifier::none, time_action::slower, {show_request::speed_by, -1}, false, every_host, "[ ]",
     "slower / faster: @SPEEDS@ times, the music's pitch kept"},
    {0x1B, key_modifier::none, time_action::faster, {show_request::speed_by, +1}, false, every_host, nullptr, nullptr},
    {0x0E, key_modifier::none, time_action::reverse, {show_request::reverse}, false, every_host, "Backspace",
     "play backwards / forwards (the music reversed; [ ] keep the way)"},
    {0x3B, key_modifier::none, time_action::help, {show_request::none}, false, every_host, "F1", "this list of keys"},
    {0x3C, key_modifier::none, time_action::look, {show_request::none}, false,
     unsigned(viewer_host::window) | unsigned(viewer_host::page), "F2",
     "sharp pixels or a VGA monitor's look (CRT)"},
    {0x58, key_modifier::none, time_action::screenshot, {show_request::none}, false,
     unsigned(viewer_host::window) | unsigned(viewer_host::page), "F12",
     "save the picture as PNG (Shift+F12: the show's 320x200 frame)"},
    {0x58, key_modifier::shift, time_action::screenshot_frame, {show_request::none}, false,
     unsigned(viewer_host::window) | unsigned(viewer_host::page), nullptr, nullptr},
    {0x1C, key_modifier::alt, time_action::fullscreen, {show_request::none}, false,
     unsigned(viewer_host::window) | unsigned(viewer_host::page), "Alt+Enter", "fullscreen"},
    {0xE01C, key_modifier::alt, time_action::fullscreen, {show_request::none}, false, unsigned(viewer_host::window),
     nullptr, nullptr},
    {0x21, key_modifier::none, time_action::fullscreen, {show_request::none}, false, unsigned(viewer_host::page), "F",
     "fullscreen"},
    {0x01, key_modifier::none, time_action::end_show, {show_request::none}, false, every_host, "Esc",
     "end the show (any press runs through every part to come)"},
};

// The row for a key in a host: the key with its modifier, or with Shift
// the key alone where Shift has no row of its own; null for none.
const viewer_key* find_viewer_key(uint16_t scan_code, key_modifier modifier, viewer_host host);
time_action viewer_key_action(uint16_t scan_code, key_modifier modifier, viewer_host host);

// The key list's lines for the keys of `hosts`: with every_host, the keys
// every host has (--help, the manual page); with one host, its F1 list.
// The speeds are written in from show_speeds.
struct time_key_text {
    std::string keys;
    std::string meaning;
};
std::vector<time_key_text> time_key_lines(unsigned hosts);

// Does what the key asks: posts its request (player/show_clock.h), which
// the show's own thread applies at its next wait.  Any thread.  `repeat`:
// the key is held, and this is its repeat (see held_move).
void time_act(time_action action, bool repeat = false);
// A held arrow repeats 20 to 30 times a second: at the whole step each time
// it would cross 100 s of show a second, too fast to aim.  Its repeats move
// a share of the step that grows with the time held, from a fiftieth to the
// whole step after four seconds, as players do; a press moves the whole step.
show_request held_move(show_request move, double seconds_held);
// The clock's request for a time key: its row's (none for the host's own keys).
show_request time_request(time_action action);

// Tells the show's clock where the parts start and where the show ends (it
// then knows how far ahead keyframes may be made), once; every host, before
// the show runs.  The first request a key posts tells it too.
void time_keys_tell_parts();

// The part playing at show time `ticks`: "title", "tunnel 1" .. "tunnel 8",
// "rotozoom 1" .. "rotozoom 8", "dot spiral", "end scroller".
std::string show_part_name(int64_t ticks);
// Show time of the first frame of part `index` (0 the title, 1..16 the
// passes, 17 the spiral, 18 the scroller) and the part playing at `ticks`.
int64_t show_part_start(int index);
int show_part_at(int64_t ticks);
inline constexpr int show_part_count = demo_part_count;

// A speed as the viewer reads it: "1/4", "1/2", "1", "2", "4"; backwards
// with a minus: "-1/4" .. "-4".
std::string speed_words(double times);

// "1:23.50  11690t  tunnel 6  1x  paused": time, tick, part, speed ("-2x"
// backwards), and "paused" while paused.
std::string time_status_line();
// The overlay's state: shown while paused and for a moment after a time key;
// the key list while F1 holds it up.
bool time_overlay_visible();
bool time_help_visible();
// Something the overlay shows has changed since the last call (a host that
// draws only on change redraws then).
bool time_overlay_changed();

// The keys every host has as text lines, "  Space        pause / play ...".
std::string time_keys_text(const char* indent);

// Draws the overlay over a copy of the screen (320x200, 0x00RRGGBB): the
// status line at the top left (as the page puts it) and, while F1 holds it,
// the host's key list below.  Never the show's own frame.
void draw_time_overlay(uint32_t* pixels, viewer_host host);
// Whether the overlay's letters have `c` (a space needs none; small
// letters are drawn as capitals).
bool time_font_has(char c);
