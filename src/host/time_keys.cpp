// The viewer's keys for the show's time: see time_keys.h.
#include "host/time_keys.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "control/demo_sequence.h"
#include "pc/host/show_clock.h"

namespace {

using steady = std::chrono::steady_clock;

constexpr double speeds[] = {0.25, 0.5, 1.0, 2.0, 4.0};
constexpr int64_t overlay_seconds = 2;  // how long the overlay stays after a key

std::mutex overlay_mutex;
steady::time_point last_key{};
bool help_shown = false;
std::string last_drawn;  // what the overlay showed at the last time_overlay_changed

// Adds the offset and clamps the result to 0 through demo_last_frame(), so a seek past either end
// lands on that end: at 3 s, Left (-5 s) seeks to 0.
void seek_by(int64_t ticks) {
    show_seek(std::clamp<int64_t>(show_position() + ticks, 0, demo_last_frame()));
}

// Finds the current speed by exact match in speeds; a speed not in the table counts as 1x (index
// 2). The index then moves one step and is clamped, so faster at 4x stays at 4x and slower at 1/4x
// stays at 1/4x.
void change_speed(int direction) {
    double now = show_speed();
    int at = 2;
    for (int i = 0; i < 5; ++i)
        if (speeds[i] == now) at = i;
    at = std::clamp(at + direction, 0, 4);
    show_set_speed(speeds[at]);
}

// A step needs a held clock: playing, the first press pauses.
void step(int direction) {
    // While playing, the first press only pauses and does not move the clock; only later presses
    // step one tick.
    if (!show_paused()) {
        show_pause(true);
        return;
    }
    seek_by(direction);
}

}  // namespace

int64_t show_part_start(int index) { return demo_part_start(index); }

// Returns the highest part whose start is at or below ticks, and 0 before part 1 starts.
int show_part_at(int64_t ticks) {
    int part = 0;
    for (int i = 1; i < show_part_count; ++i)
        if (ticks >= show_part_start(i)) part = i;
    return part;
}

// Parts between the title and the last two alternate, starting with a tunnel. Part 1 is pass 0,
// "tunnel 1"; part 2 is "rotozoom 1"; part 3 is "tunnel 2". Of the last two parts, show_part_count
// - 2 is the spiral and show_part_count - 1 is the scroller.
std::string show_part_name(int64_t ticks) {
    int part = show_part_at(ticks);
    if (part == 0) return "title";
    if (part < show_part_count - 2) {
        int pass = part - 1;
        return (pass % 2 == 0 ? "tunnel " : "rotozoom ") + std::to_string(pass / 2 + 1);
    }
    return part == show_part_count - 2 ? "dot spiral" : "end scroller";
}

void time_act(time_action action) {
    if (action == time_action::none) return;
    {
        // Only the key time and the help toggle are changed under the lock. It is released before
        // the clock calls below.
        std::lock_guard lock(overlay_mutex);
        last_key = steady::now();
        if (action == time_action::help) help_shown = !help_shown;
    }
    switch (action) {
    case time_action::pause:
        show_pause(!show_paused());
        break;
    case time_action::step_on:
        step(1);
        break;
    case time_action::step_back:
        step(-1);
        break;
    case time_action::on_5:
        seek_by(5 * show_ticks_per_second);
        break;
    case time_action::back_5:
        seek_by(-5 * show_ticks_per_second);
        break;
    case time_action::on_30:
        seek_by(30 * show_ticks_per_second);
        break;
    case time_action::back_30:
        seek_by(-30 * show_ticks_per_second);
        break;
    case time_action::next_part: {
        int part = show_part_at(show_position());
        // At the last part there is no next part, and the key does nothing.
        if (part + 1 < show_part_count) show_seek(show_part_start(part + 1));
        break;
    }
    case time_action::previous_part:
        // Goes to the start of the part before the current one, not back to the current part's
        // start. From the title it seeks to 0.
        show_seek(show_part_start(std::max(show_part_at(show_position()) - 1, 0)));
        break;
    case time_action::start:
        show_seek(0);
        break;
    case time_action::slower:
        change_speed(-1);
        break;
    case time_action::faster:
        change_speed(+1);
        break;
    case time_action::help:
    case time_action::none:
        break;
    }
}

std::string time_status_line() {
    int64_t ticks = show_position();
    double speed = show_speed();
    char speed_text[16];
    // Slow speeds print as a fraction, rounded: 0.25 gives int(4.5), which is 4, so "1/4x".
    if (speed < 1)
        std::snprintf(speed_text, sizeof speed_text, "1/%dx", int(1 / speed + 0.5));
    else
        std::snprintf(speed_text, sizeof speed_text, "%dx", int(speed));
    std::string line = format_show_time(ticks) + "  " + std::to_string(ticks) + "t  " +
                       show_part_name(ticks) + "  " + speed_text;
    if (show_paused()) line += "  paused";
    return line;
}

bool time_overlay_visible() {
    if (show_paused()) return true;
    std::lock_guard lock(overlay_mutex);
    // Outside a pause, the overlay stays up while help is on, or for overlay_seconds after the
    // last key.
    return help_shown || steady::now() - last_key < std::chrono::seconds(overlay_seconds);
}

bool time_help_visible() {
    std::lock_guard lock(overlay_mutex);
    return help_shown;
}

bool time_overlay_changed() {
    // A hidden status line counts as an empty string, and help adds its own marker, so toggling
    // help also counts as a change. The two queries lock the mutex themselves, so they run before
    // this function takes the lock: std::mutex cannot be locked twice by one thread.
    std::string now = time_overlay_visible() ? time_status_line() : std::string();
    if (time_help_visible()) now += "\nhelp";
    std::lock_guard lock(overlay_mutex);
    if (now == last_drawn) return false;
    last_drawn = now;
    return true;
}

std::string time_keys_text(const char* indent) {
    std::string text;
    for (const time_key_text& key : time_key_list) {
        char line[160];
        // Pads the keys to 12 columns so the meanings line up.
        std::snprintf(line, sizeof line, "%s%-12s %s\n", indent, key.keys, key.meaning);
        text += line;
    }
    return text;
}

// ---- the overlay's letters: 5x7 pixels in a 6x9 cell ----

namespace {

struct glyph {
    char c;
    uint8_t rows[7];  // bit 4 is the leftmost pixel
};
constexpr glyph font[] = {
#include "host/time_font.inc"
};

const glyph* find_glyph(char c) {
    // Lower case uses the capital glyphs. A character with no glyph draws nothing, but draw_text
    // still moves x on by one cell.
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    for (const glyph& g : font)
        if (g.c == c) return &g;
    return nullptr;
}

constexpr int screen_w = 320, screen_h = 200;
constexpr int cell_w = 6, cell_h = 9;

// Darkens a box, so the letters read over any picture.
void shade(uint32_t* pixels, int x0, int y0, int w, int h) {
    for (int y = std::max(y0, 0); y < std::min(y0 + h, screen_h); ++y)
        for (int x = std::max(x0, 0); x < std::min(x0 + w, screen_w); ++x) {
            uint32_t& p = pixels[y * screen_w + x];
            // Quarters each channel. The mask drops the bits shifted in from the channel above, so
            // 0xFFFFFF becomes 0x3F3F3F.
            p = (p >> 2) & 0x3F3F3F;
        }
}

void draw_text(uint32_t* pixels, int x0, int y0, const std::string& text, uint32_t colour) {
    int x = x0;
    for (char c : text) {
        if (const glyph* g = find_glyph(c)) {
            for (int row = 0; row < 7; ++row)
                for (int col = 0; col < 5; ++col)
                    if (g->rows[row] & (0x10 >> col)) {
                        // The one-row offset leaves a blank row above the 7 glyph rows in the
                        // 9-row cell.
                        int px = x + col, py = y0 + 1 + row;
                        if (px >= 0 && px < screen_w && py >= 0 && py < screen_h)
                            pixels[py * screen_w + px] = colour;
                    }
        }
        x += cell_w;
    }
}

}  // namespace

void draw_time_overlay(uint32_t* pixels) {
    // The status line at the top left, where the page shows it too (its
    // controls take the foot of the picture); the key list below it.
    if (time_overlay_visible()) {
        std::string line = time_status_line();
        // Two pixels of margin on each side: a 30-character line gets a box 184 pixels wide.
        int w = int(line.size()) * cell_w + 4;
        shade(pixels, 2, 2, w, cell_h + 2);
        draw_text(pixels, 4, 3, line, 0xFFFFFF);
    }
    if (time_help_visible()) {
        int lines = int(std::size(time_key_list));
        int top = cell_h + 6;
        // The extra line is the footer. With the 8 entries in time_key_list the box is 9 × 9 + 4 =
        // 85 pixels high.
        shade(pixels, 2, top, screen_w - 4, (lines + 1) * cell_h + 4);
        int y = top + 2;
        for (const time_key_text& key : time_key_list) {
            draw_text(pixels, 6, y, key.keys, 0xFFFF80);
            // The meaning without its parenthesis, so it fits 320 pixels.
            std::string meaning = key.meaning;
            if (size_t cut = meaning.find(" ("); cut != std::string::npos) meaning.resize(cut);
            // The meanings start 11 cells after the key column, clear of the longest keys ("Right
            // Left", 10 characters).
            draw_text(pixels, 6 + 11 * cell_w, y, meaning, 0xFFFFFF);
            y += cell_h;
        }
        draw_text(pixels, 6, y, "Alt+Enter fullscreen   F12 screenshot", 0xC0C0C0);
    }
}
