// The picture in a terminal: the 4:3 layout, the area-averaging scaler, the
// 256-colour palette, the escape sequences of the changed cells (read back
// by a small terminal), the time overlay, and the keys terminals send.  (The
// whole program on a terminal: test_terminal_program.cpp.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "viewer/time_keys.h"
#include "host/terminal/terminal.h"
#include "pc/host/keyboard.h"
#include "pc/internal/devices.h"
#include "pc/video.h"
#include "support/program_run.h"
#include "support/terminal_screen.h"

namespace {

// ---- layout ----

TEST(TerminalLayout, FitsFourByThreeCentredOnCellRows) {
    struct layout_case {
        int cols, rows;
        double aspect;
        terminal_layout want;
    };
    const layout_case cases[] = {
        // wide: full height, centred across
        {200, 60, 1.0, {200, 60, 20, 0, 160, 120}},
        // tall: full width, centred down on a cell boundary
        {160, 100, 1.0, {160, 100, 0, 40, 160, 120}},
        {80, 25, 1.0, {80, 25, 6, 0, 67, 50}},
        {80, 24, 1.0, {80, 24, 8, 0, 64, 48}},
        // cells four times as tall as wide: half-cell pixels twice as tall
        {80, 25, 2.0, {80, 25, 0, 10, 80, 30}},
        // an odd number of pixel rows: the last cell's lower half is black
        {4, 10, 1.0, {4, 10, 0, 8, 4, 3}},
        {1, 1, 1.0, {1, 1, 0, 0, 1, 1}},
        {0, 0, 1.0, {0, 0, 0, 0, 0, 0}},
        {-3, 40, 1.0, {0, 40, 0, 0, 0, 0}},
        // larger than the screen's pixels: one half-cell for each, centred
        {400, 150, 1.0, {400, 150, 40, 30, 320, 240}},
        // a terminal's claim is believed only up to a bound
        {65535, 65535, 1.0, {1000, 1000, 340, 880, 320, 240}},
    };
    for (const layout_case& c : cases) {
        terminal_layout l = layout_terminal(c.cols, c.rows, c.aspect);
        SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
        EXPECT_EQ(l.cols, c.want.cols);
        EXPECT_EQ(l.rows, c.want.rows);
        EXPECT_EQ(l.x, c.want.x);
        EXPECT_EQ(l.y, c.want.y);
        EXPECT_EQ(l.w, c.want.w);
        EXPECT_EQ(l.h, c.want.h);
    }
}

// ---- scaling ----

std::vector<uint32_t> scaled(const std::vector<uint32_t>& picture, int w, int h) {
    area_scaler scaler;
    scaler.resize(w, h);
    std::vector<uint32_t> out(size_t(w) * size_t(h));
    scaler.scale(picture.data(), out.data());
    return out;
}

TEST(TerminalScaler, KeepsAFlatColourAtEverySize) {
    std::vector<uint32_t> flat(screen_pixels, 0x00C86432);
    for (auto [w, h] : {std::pair{160, 120}, {67, 50}, {7, 3}, {1, 1}, {320, 200}, {400, 300}})
        for (uint32_t p : scaled(flat, w, h)) ASSERT_EQ(p, 0x00C86432u) << w << "x" << h;
}

TEST(TerminalScaler, AveragesTheAreaEachPixelCovers) {
    // 160x100 halves both ways: each output is the rounded mean of 2x2.
    std::vector<uint32_t> picture(screen_pixels);
    std::mt19937 random(7);
    for (uint32_t& p : picture) p = random() & 0x00FFFFFF;
    std::vector<uint32_t> half = scaled(picture, 160, 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 160; ++x) {
            uint32_t want = 0;
            for (int shift : {16, 8, 0}) {
                uint32_t sum = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                        sum += (picture[size_t((2 * y + dy) * 320 + 2 * x + dx)] >> shift) & 0xFF;
                want |= ((sum + 2) / 4) << shift;
            }
            ASSERT_EQ(half[size_t(y * 160 + x)], want) << x << "," << y;
        }
    // 5 columns into 2: each output takes 2.5 source columns, the middle
    // one split between them.
    std::vector<uint32_t> columns(screen_pixels);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) columns[size_t(y * 320 + x)] = (x % 5 == 2) ? 0xFF : 0;
    std::vector<uint32_t> two_fifths = scaled(columns, 128, 200);
    EXPECT_EQ(two_fifths[0], 51u);  // (0 + 0 + 0.5 * 255) / 2.5
    EXPECT_EQ(two_fifths[1], 51u);
    EXPECT_EQ(two_fifths[127], 51u);
}

// ---- the 256-colour palette ----

TEST(TerminalPalette, PicksTheNearestOfTheCubeAndTheGreys) {
    auto distance = [](uint32_t a, uint32_t b) {
        int d = 0;
        for (int shift : {16, 8, 0}) {
            int e = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
            d += e * e;
        }
        return d;
    };
    EXPECT_EQ(nearest_256_colour(0x000000), 16);
    EXPECT_EQ(nearest_256_colour(0xFFFFFF), 231);
    EXPECT_EQ(nearest_256_colour(0xFF0000), 196);
    EXPECT_EQ(nearest_256_colour(0x5F87AF), 67);
    EXPECT_EQ(nearest_256_colour(0x808080), 244);
    EXPECT_EQ(palette_256_colour(244), 0x808080u);
    std::mt19937 random(11);
    for (int n = 0; n < 2000; ++n) {
        uint32_t c = random() & 0x00FFFFFF;
        int best = distance(c, palette_256_colour(16));
        for (int i = 17; i < 256; ++i) best = std::min(best, distance(c, palette_256_colour(i)));
        ASSERT_EQ(distance(c, palette_256_colour(nearest_256_colour(c))), best) << std::hex << c;
    }
}

// ---- the escape sequences, read back ----

int channel_distance(uint32_t a, uint32_t b) {
    int d = 0;
    for (int shift : {16, 8, 0})
        d = std::max(d, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return d;
}

TEST(TerminalEncoding, RedrawsTheChangedCellsAndTheTerminalShowsThem) {
    const int cols = 23, rows = 9;
    struct encoding_case {
        bool true_colour;
        int slack;
    };
    for (encoding_case e : {encoding_case{true, 0}, {true, 4}, {false, 0}}) {
        SCOPED_TRACE(std::string(e.true_colour ? "24-bit" : "256 colours") + ", slack " +
                     std::to_string(e.slack));
        auto rgb = [&](uint32_t v) { return e.true_colour ? v : palette_256_colour(int(v)); };
        std::mt19937 random(3);
        // Some colours repeat, so cells share colours with their neighbours.
        auto colour = [&] {
            const uint32_t common[3] = {0x102030, 0xF0E0D0, 0x000000};
            uint32_t c = random() % 3 == 0 ? common[random() % 3] : random() & 0x00FFFFFF;
            return e.true_colour ? c : uint32_t(nearest_256_colour(c));
        };
        std::vector<terminal_cell> cells(size_t(cols * rows)), shown;
        for (terminal_cell& c : cells) c = {colour(), colour()};
        terminal_screen screen(cols, rows);
        for (int frame = 0; frame < 40; ++frame) {
            std::string out;
            encode_cells(cells, cols, e.true_colour, e.slack, shown, out);
            screen.feed(out);
            for (int row = 0; row < rows; ++row)
                for (int col = 0; col < cols; ++col) {
                    const terminal_cell& want = cells[size_t(row * cols + col)];
                    const terminal_cell& drawn = shown[size_t(row * cols + col)];
                    uint32_t top = screen.top(col, row), bottom = screen.bottom(col, row);
                    ASSERT_EQ(top, rgb(drawn.top)) << frame << ": " << col << "," << row;
                    ASSERT_EQ(bottom, rgb(drawn.bottom)) << frame << ": " << col << "," << row;
                    ASSERT_LE(channel_distance(top, rgb(want.top)), e.slack) << frame;
                    ASSERT_LE(channel_distance(bottom, rgb(want.bottom)), e.slack) << frame;
                }
            // Change a few cells, some in runs, some to one colour, some by
            // a little only.
            for (int k = int(random() % 12); k > 0; --k) {
                size_t at = random() % cells.size();
                for (size_t run = random() % 4; run > 0 && at < cells.size(); --run, ++at) {
                    uint32_t top = colour();
                    cells[at] = {top, random() % 3 == 0 ? top : colour()};
                    if (e.true_colour && random() % 3 == 0) cells[at].bottom ^= 0x030102;
                }
            }
        }
        EXPECT_EQ(screen.unknown_characters(), 0);

        // Nothing changed: nothing written.  One cell changed: one short sequence.
        std::string out;
        encode_cells(cells, cols, e.true_colour, e.slack, shown, out);
        out.clear();
        encode_cells(cells, cols, e.true_colour, e.slack, shown, out);
        EXPECT_EQ(out, "");
        cells[size_t(4 * cols + 7)].top ^= 0x80;
        encode_cells(cells, cols, e.true_colour, e.slack, shown, out);
        EXPECT_LE(out.size(), 45u) << out;  // position, two colours, the block
        EXPECT_EQ(out.rfind("\x1b[5;8H", 0), 0u) << out;
    }
}

// The time overlay, as the window and the terminal draw it over their copy
// of the screen: the status line at the top left, where the page puts it
// (its controls take the foot of the picture), the F1 list below the line,
// the foot of the picture untouched.
TEST(TimeOverlay, StatusLineAtTheTopLeftAndTheKeyListBelowIt) {
    auto changed_rows = [](bool help) {
        if (help) time_act(time_action::help);
        std::vector<uint32_t> picture(320 * 200, 0xFFFFFF);
        draw_time_overlay(picture.data(), viewer_host::terminal);
        if (help) time_act(time_action::help);  // off again
        std::vector<bool> rows(200, false);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x)
                if (picture[size_t(y * 320 + x)] != 0xFFFFFF) rows[size_t(y)] = true;
        return rows;
    };
    time_act(time_action::help);  // a key: the status line shows for a moment
    time_act(time_action::help);
    ASSERT_TRUE(time_overlay_visible());
    const std::vector<bool> line = changed_rows(false), listed = changed_rows(true);
    EXPECT_TRUE(line[2] && line[12]) << "the status line's box at the top";
    EXPECT_FALSE(line[0] || line[14]);
    for (int y = 14; y < 200; ++y) ASSERT_FALSE(line[size_t(y)]) << "row " << y;
    EXPECT_FALSE(listed[14]) << "a gap between the line and the key list";
    EXPECT_TRUE(listed[20] && listed[90]) << "the key list below the line";
    for (int y = 120; y < 200; ++y) ASSERT_FALSE(listed[size_t(y)]) << "row " << y;
}

TEST(TerminalKeys, OnlyALoneEscIsTheEscKey) {
    struct keys_case {
        const char* read;   // what one read gives
        const char* later;  // what arrives while an Esc at its end waits ("" nothing)
        std::vector<std::string> keys;
    };
    const std::string esc = "\x1b";
    const keys_case cases[] = {
        {"\x1b", "", {esc}},
        {"ab", "", {"a", "b"}},
        {"\x1b[A\x1b[1;5A\x1b[15~", "", {"\x1b[A", "\x1b[1;5A", "\x1b[15~"}},  // cursor, function
        {"\x1bOPx", "", {"\x1bOP", "x"}},                                      // SS3
        {"\x1b"
         "a",
         "",
         {"\x1b"
          "a"}},  // Alt+a
        {"\x1b\x1b", "", {esc, esc}},
        {"x\x1b", "[B", {"x", "\x1b[B"}},  // the rest came a moment later
        {"\x1b", "\x1b", {esc, esc}},
        {"\x1b[12;", "", {"\x1b[12;"}},  // a sequence cut short
        {"\x1bO", "", {"\x1bO"}},
        {"\x1b[[Ab", "", {"\x1b[[A", "b"}},  // the Linux console's F1, then b
        {"\x1b[1;", "2C", {"\x1b[1;2C"}},    // Shift+Right split across two reads
        {"x\x1bO", "P", {"x", "\x1bOP"}},
        {"\x1b[", "6~.", {"\x1b[6~", "."}},
    };
    for (const keys_case& c : cases) {
        std::string bytes = c.read, later = c.later;
        std::vector<std::string> keys;
        split_terminal_keys(
            bytes,
            [&](std::string& into) {
                if (later.empty()) return false;
                into += later;
                later.clear();
                return true;
            },
            [&](std::string_view key) { keys.emplace_back(key); });
        EXPECT_EQ(keys, c.keys) << testing::PrintToString(std::string(c.read)) << " then "
                                << testing::PrintToString(std::string(c.later));
    }
}

// What terminals send for the time keys, as their terminfo entries say
// (with the keypad in application mode), and the cursor keys and Home as
// they come in normal mode too (CSI in place of SS3): each is the action its key is
// named for.  The character keys are their own bytes; other keys, and keys
// with other modifiers, are no time key.
TEST(TerminalKeys, WhatTerminalsSendForTheTimeKeysAreTheirActions) {
    const struct {
        const char* capability;
        time_action action;
    } keys[] = {
        {"kcuf1", time_action::on_5},          {"kcub1", time_action::back_5},
        {"kRIT", time_action::on_30},          {"kLFT", time_action::back_30},
        {"knp", time_action::next_part},       {"kpp", time_action::previous_part},
        {"khome", time_action::start},         {"kf1", time_action::help},
        {"kbs", time_action::reverse},
    };
    int sent = 0;
    for (std::string terminal :
         {"xterm", "xterm-256color", "screen", "tmux-256color", "linux", "rxvt", "vt220"}) {
        for (const auto& key : keys) {
            const std::string bytes =
                command_output("tput -T " + terminal + " " + key.capability + " 2>/dev/null");
            if (bytes.empty()) continue;  // the terminal has no such key
            ++sent;
            EXPECT_EQ(terminal_time_key(bytes), key.action)
                << terminal << " " << key.capability << " " << testing::PrintToString(bytes);
            const bool cursor_key = bytes.size() == 3 && bytes.compare(0, 2, "\x1bO") == 0 &&
                                    std::string("ABCDHF").find(bytes[2]) != std::string::npos;
            if (cursor_key) {
                EXPECT_EQ(terminal_time_key("\x1b[" + bytes.substr(2)), key.action)
                    << terminal << " " << key.capability << " in normal mode";
            }
        }
    }
    if (sent == 0) GTEST_SKIP() << "no terminfo database (tput) to ask";
    EXPECT_GT(sent, 30);

    const std::pair<const char*, time_action> characters[] = {
        {" ", time_action::pause},  {".", time_action::step_on}, {",", time_action::step_back},
        {"[", time_action::slower}, {"]", time_action::faster},
        {"\x7f", time_action::reverse}, {"\b", time_action::reverse},  // Backspace: DEL or BS
    };
    for (const auto& [bytes, action] : characters) EXPECT_EQ(terminal_time_key(bytes), action);
    for (const char* other : {"a", "\x1b[A", "\x1b[1;5C", "\x1b[1;3D", "\x1b[15~", ""})
        EXPECT_EQ(terminal_time_key(other), time_action::none) << testing::PrintToString(other);
}

}  // namespace
