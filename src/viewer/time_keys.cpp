// The viewer's keys for the show's time: see time_keys.h.
#include "viewer/time_keys.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "control/demo_sequence.h"
#include "player/show_clock.h"

namespace {

using steady = std::chrono::steady_clock;

// The overlay stays up this many seconds after the last time key; time_overlay_visible compares
// the time since last_key against it.
constexpr int64_t overlay_seconds = 2;  // how long the overlay stays after a key

// Guards last_key, help_shown, last_drawn and time_act's held_since, because time_act may run on
// any thread while a host reads the overlay's state.
std::mutex overlay_mutex;
// Default-constructed, so it holds the steady clock's epoch until the first key.
steady::time_point last_key{};
bool help_shown = false;
std::string last_drawn;  // what the overlay showed at the last time_overlay_changed

// The clock learns the show's parts once, before the first request needs them.
void tell_parts_once() {
    // call_once makes sure that first calls racing from time_act on several threads and from
    // time_keys_tell_parts still tell the clock only once.
    static std::once_flag told;
    std::call_once(told, [] {
        std::vector<int64_t> starts;
        for (int i = 0; i < show_part_count; ++i) starts.push_back(show_part_start(i));
        show_set_parts(starts, demo_last_frame());
    });
}

}  // namespace

void time_keys_tell_parts() { tell_parts_once(); }

int64_t show_part_start(int index) { return demo_part_start(index); }

// Keeps the last part from 1 on whose start is at or before `ticks`, so any time before part 1's
// start, negatives included, gives 0; with starts 0, 100, 250, ticks 120 gives 1.
int show_part_at(int64_t ticks) {
    int part = 0;
    for (int i = 1; i < show_part_count; ++i)
        if (ticks >= show_part_start(i)) part = i;
    return part;
}

std::string show_part_name(int64_t ticks) { return demo_part_name(show_part_at(ticks)); }

// The first row with the action wins; an action with no row gives none.
show_request time_request(time_action action) {
    for (const viewer_key& key : viewer_keys)
        if (key.action == action) return key.request;
    return {show_request::none};
}

show_request held_move(show_request move, double seconds_held) {
    if (move.kind != show_request::seek_by) return move;
    // The share grows linearly with the time held and is clamped: held 0 s gives 0.02, 1 s gives
    // 0.25, 4 s or more gives 1; a 500-tick step held 1 s moves 125 ticks.
    const double share = std::clamp(seconds_held / 4.0, 0.02, 1.0);
    const int64_t ticks = std::llround(double(move.ticks) * share);
    // A step that would round to nothing still moves one tick its own way: 20 ticks at 0.02 is
    // 0.4, which rounds to 0 and becomes ±1.
    move.ticks = ticks != 0 ? ticks : (move.ticks > 0 ? 1 : -1);
    return move;
}

void time_act(time_action action, bool repeat) {
    if (action == time_action::none) return;
    // One instant shared by every key: a repeat measures from the latest non-repeat call of any
    // action.
    static steady::time_point held_since;  // the press the repeats follow
    double seconds_held = 0;
    {
        std::lock_guard lock(overlay_mutex);
        last_key = steady::now();
        if (!repeat) held_since = last_key;
        seconds_held = std::chrono::duration<double>(last_key - held_since).count();
        if (action == time_action::help) help_shown = !help_shown;
    }
    // Help only toggles the overlay's flag and posts nothing to the clock.
    if (action == time_action::help) return;
    // The parts are told before the request is posted, so the clock has them when it applies it.
    tell_parts_once();
    const show_request move = time_request(action);
    show_post(repeat ? held_move(move, seconds_held) : move);
}

// Below 1 it writes the rounded reciprocal (0.25 gives 1/(4+0.5), truncated to "1/4"); from 1 up
// it truncates (2 gives "2"); a negative speed gets a leading minus.
std::string speed_words(double times) {
    if (times < 0) return "-" + speed_words(-times);
    if (times < 1) return "1/" + std::to_string(int(1 / times + 0.5));
    return std::to_string(int(times));
}

std::string time_status_line() {
    int64_t ticks = show_position();
    std::string line = format_show_time(ticks) + "  " + std::to_string(ticks) + "t  " +
                       show_part_name(ticks) + "  " + speed_words(show_speed()) + "x";
    if (show_paused()) line += "  paused";
    return line;
}

// While paused it answers without taking the lock; otherwise help held up or a key less than two
// seconds ago.
bool time_overlay_visible() {
    if (show_paused()) return true;
    std::lock_guard lock(overlay_mutex);
    return help_shown || steady::now() - last_key < std::chrono::seconds(overlay_seconds);
}

bool time_help_visible() {
    std::lock_guard lock(overlay_mutex);
    return help_shown;
}

// Compares the text the overlay would show now with the text from the last call: empty while
// hidden, plus a "\nhelp" marker while help is up. A visible status line changes with every tick,
// so playing reports a change on each call.
bool time_overlay_changed() {
    std::string now = time_overlay_visible() ? time_status_line() : std::string();
    if (time_help_visible()) now += "\nhelp";
    std::lock_guard lock(overlay_mutex);
    if (now == last_drawn) return false;
    last_drawn = now;
    return true;
}

// Ctrl or the logo key never matches. With Shift, a missing Shift row falls back to the plain key:
// Shift+Space finds Space, but Shift+Right finds its own 30 s row.
const viewer_key* find_viewer_key(uint16_t scan_code, key_modifier modifier, viewer_host host) {
    auto find = [&](key_modifier with) -> const viewer_key* {
        for (const viewer_key& key : viewer_keys)
            if (key.scan_code == scan_code && key.modifier == with && host_has(key.hosts, host))
                return &key;
        return nullptr;
    };
    if (modifier == key_modifier::other) return nullptr;
    const viewer_key* key = find(modifier);
    if (!key && modifier == key_modifier::shift) key = find(key_modifier::none);
    return key;
}

time_action viewer_key_action(uint16_t scan_code, key_modifier modifier, viewer_host host) {
    const viewer_key* key = find_viewer_key(scan_code, modifier, host);
    return key ? key->action : time_action::none;
}

std::vector<time_key_text> time_key_lines(unsigned hosts) {
    std::string speeds;
    for (double times : show_speeds) speeds += (speeds.empty() ? "" : ", ") + speed_words(times);
    std::vector<time_key_text> lines;
    for (const viewer_key& key : viewer_keys) {
        // Skips continuation rows (null keys) and any row missing from one of the asked hosts, so
        // every_host keeps only the rows all three hosts share.
        if (!key.keys || (key.hosts & hosts) != hosts) continue;
        std::string meaning = key.meaning;
        if (size_t at = meaning.find(speeds_mark); at != std::string::npos)
            meaning.replace(at, speeds_mark.size(), speeds);
        lines.push_back({key.keys, meaning});
    }
    return lines;
}

std::string time_keys_text(const char* indent) {
    std::string text;
    auto add = [&](const time_key_text& key) {
        // snprintf cuts a line longer than 159 characters instead of overrunning the buffer.
        char line[160];
        std::snprintf(line, sizeof line, "%s%-12s %s\n", indent, key.keys.c_str(),
                      key.meaning.c_str());
        text += line;
    };
    const std::vector<time_key_text> common = time_key_lines(every_host);
    for (const time_key_text& key : common) add(key);
    // Then the window's own (the page has them too; the terminal has not).
    bool first = true;
    for (const time_key_text& key : time_key_lines(unsigned(viewer_host::window))) {
        if (std::any_of(common.begin(), common.end(),
                        [&](const time_key_text& c) { return c.keys == key.keys; }))
            continue;
        // std::exchange yields true only once, so the heading is printed once, and not at all when
        // the window has no extra keys.
        if (std::exchange(first, false)) text += "In the window (and the page) also:\n";
        add(key);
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
#include "viewer/time_font.inc"
};

const glyph* find_glyph(char c) {
    // Small letters map to capitals; a character with no glyph gives null and is left blank by
    // draw_text.
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    for (const glyph& g : font)
        if (g.c == c) return &g;
    return nullptr;
}

}  // namespace

bool time_font_has(char c) { return c == ' ' || find_glyph(c) != nullptr; }

namespace {

constexpr int screen_w = 320, screen_h = 200;
constexpr int cell_w = 6, cell_h = 9;

// Darkens a box, so the letters read over any picture.
void shade(uint32_t* pixels, int x0, int y0, int w, int h) {
    // The box is clamped to the 320x200 screen, so a status line wider than the screen is shaded
    // only up to its edge.
    for (int y = std::max(y0, 0); y < std::min(y0 + h, screen_h); ++y)
        for (int x = std::max(x0, 0); x < std::min(x0 + w, screen_w); ++x) {
            uint32_t& p = pixels[y * screen_w + x];
            // Shifting right by two quarters every channel at once; the mask clears the bits
            // shifted in from the channel above: 0xFF8040 becomes 0x3FE010, masked to 0x3F2010.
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
                        // Glyph rows start one pixel below the cell's top, leaving the 9-pixel
                        // cell's spare rows as spacing.
                        int px = x + col, py = y0 + 1 + row;
                        if (px >= 0 && px < screen_w && py >= 0 && py < screen_h)
                            pixels[py * screen_w + px] = colour;
                    }
        }
        // The pen advances on every character, so spaces and characters without a glyph leave a
        // gap.
        x += cell_w;
    }
}

}  // namespace

void draw_time_overlay(uint32_t* pixels, viewer_host host) {
    // The status line at the top left, where the page shows it too (its
    // controls take the foot of the picture); the key list below it.
    if (time_overlay_visible()) {
        std::string line = time_status_line();
        // Six pixels per character plus two pixels of margin on each side: the box starts at x 2
        // and the text at x 4.
        int w = int(line.size()) * cell_w + 4;
        shade(pixels, 2, 2, w, cell_h + 2);
        draw_text(pixels, 4, 3, line, 0xFFFFFF);
    }
    if (time_help_visible()) {
        std::vector<time_key_text> lines = time_key_lines(unsigned(host));
        // The desktops' list ends with the option that dims the flashes (the
        // page has its button and its own list).
        if (host != viewer_host::page)
            lines.push_back({"flashing", "the show flashes: --dim-flashes dims it"});
        // The list starts at y 15, below the status box that ends at y 13; meanings start at x 72,
        // eleven cells after the keys.
        const int top = cell_h + 6, keys_x = 6, meaning_x = keys_x + 11 * cell_w;
        shade(pixels, 2, top, screen_w - 4, int(lines.size()) * cell_h + 4);
        int y = top + 2;
        for (const time_key_text& key : lines) {
            draw_text(pixels, keys_x, y, key.keys, 0xFFFF80);
            // The meaning without its parenthesis where the whole does not fit.
            std::string meaning = key.meaning;
            // (320 - 72 - 2) / 6 gives 41 characters of room.
            const size_t room = size_t(screen_w - meaning_x - 2) / cell_w;
            // The parenthesised tail is dropped only when the meaning is too long and has one; any
            // other long meaning is clipped at the screen's edge by draw_text.
            if (size_t cut = meaning.find(" ("); meaning.size() > room && cut != std::string::npos)
                meaning.resize(cut);
            draw_text(pixels, meaning_x, y, meaning, 0xFFFFFF);
            y += cell_h;
        }
    }
}
