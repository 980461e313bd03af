// The picture in a terminal: the 4:3 layout, the area-averaging scaler, the
// 256-colour palette, the escape sequences of the changed cells (read back
// by a small terminal), and the whole program under tmux: the title's
// colours in the right cells, and the terminal as it was after Esc and after
// Ctrl-C.
//
// One file (over 400 lines): the layout, the scaler, the palette and the
// escape sequences are checked through the same small terminal that the
// whole-program tests under tmux read the picture back with.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "viewer/time_keys.h"
#include "host/terminal/terminal.h"
#include "pc/host/keyboard.h"
#include "pc/internal/devices.h"
#include "pc/video.h"
#include "png/png_file.h"
#include "support/program_run.h"
#include "support/terminal_screen.h"

namespace fs = std::filesystem;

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

// ---- the program with a terminal that takes nothing ----

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string zaxamator_path() { return std::string(ZAX_BINARY_DIR) + "/zaxamator"; }

// The program on a terminal of its own (a pseudo-terminal of cols x rows)
// as standard output; standard input is a pipe holding "0".  Its output is
// read only when `read` is called.
struct pty_program {
    int master = -1;
    pid_t child = -1;
    pty_program(int cols, int rows, const std::vector<std::string>& extra_env,
                std::vector<std::string> args, const std::string& dir = ".") {
        int in[2];
        if (pipe(in) != 0) return;
        (void)!write(in[1], "0", 1);
        close(in[1]);
        winsize size{};
        size.ws_col = (unsigned short)cols;
        size.ws_row = (unsigned short)rows;
        int slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return;
        args.insert(args.begin(), zaxamator_path());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        child = fork();
        if (child == 0) {
            if (chdir(dir.c_str()) != 0) _exit(127);
            dup2(in[0], 0);
            dup2(slave, 1);
            for (const std::string& e : extra_env) putenv(const_cast<char*>(e.c_str()));
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(slave);
    }
    // Everything written until the program ended, and its exit status.
    std::string read_all(int& status) {
        std::string text;
        char buffer[65536];
        for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;)
            text.append(buffer, size_t(n));  // EIO once the program has gone
        int raw = 0;
        waitpid(child, &raw, 0);
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return text;
    }
    ~pty_program() {
        if (master >= 0) close(master);
    }
};

TEST(TerminalOutput, TheShowNeverWaitsForATerminalThatTakesNothing) {
    // The terminal is read by no one until the show is near its end: it is
    // full after the first pictures.  The show must still reach its last
    // frames (seen by a shot taken there); then, once read, the output ends
    // with the way back to the main screen and the closing line.
    fs::path dir = fs::temp_directory_path() / ("zax-term-full-" + std::to_string(getpid()));
    fs::create_directories(dir);
    pty_program program(200, 60, {}, {"--terminal", "--headless", "--virtual-clock", "--keys",
                                      "esc@2000-", "--shots", "1990", "--data", ZAX_DATA_DIR},
                        dir.string());
    ASSERT_GT(program.child, 0);
    bool show_over = false;
    for (int i = 0; i < 3000 && !show_over; ++i) {  // five minutes at most
        show_over = fs::exists(dir / "shot-1990.png");
        if (!show_over) pause_ms(100);
    }
    if (!show_over) kill(program.child, SIGKILL);
    int status = 0;
    std::string output = program.read_all(status);
    fs::remove_all(dir);
    ASSERT_TRUE(show_over) << "the show waited for its output";
    EXPECT_EQ(status, 51);
    EXPECT_GT(output.find("\x1b[?1049h"), output.find("Make Your Choice :"));
    size_t back = output.rfind("\x1b[?1049l");
    ASSERT_NE(back, std::string::npos);
    EXPECT_EQ(output.substr(back + 8), "Vorn supplied you with approximatively 2.3 effects\r\n");
}

TEST(TerminalOutput, AHugeClaimedSizeIsCappedAndADumbTerminalIsRefused) {
    const std::vector<std::string> run = {"--terminal", "--headless", "--virtual-clock", "--keys",
                                          "esc@0-",     "--data",     ZAX_DATA_DIR};
    {
        pty_program huge(65535, 65535, {"TERM=xterm"}, run);
        int status = 0;
        std::string output = huge.read_all(status);
        EXPECT_EQ(status, 51) << output.substr(output.size() > 400 ? output.size() - 400 : 0);
    }
    {
        pty_program dumb(80, 24, {"TERM=dumb"}, run);
        int status = 0;
        std::string output = dumb.read_all(status);
        EXPECT_EQ(status, 2);
        EXPECT_EQ(output.find("\x1b["), std::string::npos) << output;
    }
}

// ---- the program under tmux ----

// A title frame from the still stretch of the title (its blur has reached
// radius 1 by tick 420 and the picture holds until the music's first
// pattern ends), taken by --shots under the simulated clock.
const rgb_image& title_shot() {
    static rgb_image shot = [] {
        fs::path dir = fs::temp_directory_path() / ("zax-term-shot-" + std::to_string(getpid()));
        fs::create_directories(dir);
        std::string command = "cd " + in_quotes(dir.string()) + " && echo 0 | " +
                              in_quotes(zaxamator_path()) + " --headless --virtual-clock --data " +
                              in_quotes(ZAX_DATA_DIR) + " --shots 600 --keys esc@601- > /dev/null";
        std::system(command.c_str());
        rgb_image image;
        read_png((dir / "shot-600.png").string(), image);
        fs::remove_all(dir);
        return image;
    }();
    return shot;
}

// The cells a terminal of cols x rows should show for the shot.
std::vector<terminal_cell> expected_cells(const terminal_layout& layout, bool true_colour) {
    const rgb_image& shot = title_shot();
    std::vector<uint32_t> words(screen_pixels);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint32_t(shot.rgb[3 * i]) << 16 | uint32_t(shot.rgb[3 * i + 1]) << 8 |
                   shot.rgb[3 * i + 2];
    std::vector<uint32_t> small(size_t(layout.w) * size_t(layout.h));
    area_scaler scaler;
    scaler.resize(layout.w, layout.h);
    scaler.scale(words.data(), small.data());
    std::vector<terminal_cell> cells;
    terminal_cells(layout, small.data(), true_colour, cells);
    return cells;
}

// How far the screen is from the expected cells, over the picture's cells
// (shifted by `dx` columns, to show the measure tells placement apart): the
// mean difference of a colour channel, and the share of half-cells off by
// more than 32 in some channel.
struct picture_error {
    double mean = 1e9, far_share = 1;
};
picture_error compare(const terminal_screen& screen, const terminal_layout& layout,
                      const std::vector<terminal_cell>& want, bool true_colour, int dx = 0) {
    auto rgb = [&](uint32_t v) { return true_colour ? v : palette_256_colour(int(v)); };
    double total = 0;
    int far = 0, count = 0;
    for (int row = layout.y / 2; row < (layout.y + layout.h) / 2; ++row)
        for (int col = layout.x + 1; col < layout.x + layout.w - 1; ++col) {
            const terminal_cell& c = want[size_t(row * layout.cols + col + dx)];
            for (auto [got, expected] : {std::pair{screen.top(col, row), rgb(c.top)},
                                         {screen.bottom(col, row), rgb(c.bottom)}}) {
                int worst = 0;
                for (int shift : {16, 8, 0}) {
                    int d = std::abs(int((got >> shift) & 0xFF) - int((expected >> shift) & 0xFF));
                    total += d;
                    worst = std::max(worst, d);
                }
                far += worst > 32;
                ++count;
            }
        }
    return {total / (3.0 * count), double(far) / count};
}

bool tmux_installed() { return access("/usr/bin/tmux", X_OK) == 0; }

// One tmux server of its own, with one pane of 200x60 running the program
// from a small script that keeps the terminal's settings before and after
// and the exit status; `options` after --terminal, `setup` shell lines first.
class tmux_show {
  public:
    explicit tmux_show(bool true_colour, const std::string& options = "--headless",
                       const std::string& setup = "", bool menu_through_pipe = false) {
        dir_ = fs::temp_directory_path() /
               ("zax-tmux-" + std::to_string(getpid()) + "-" + std::to_string(++count_));
        fs::create_directories(dir_);
        std::ofstream(dir_ / "run.sh")
            << "trap true INT\n"  // the script outlives a Ctrl-C to the program
            << "cd " << in_quotes(dir_.string()) << "\n"
            << (true_colour ? "export COLORTERM=truecolor\n" : "unset COLORTERM\n") << setup
            << "stty -a > stty-before\n"
            << (menu_through_pipe ? "echo 0 | " : "") << in_quotes(zaxamator_path())
            << " --terminal " << options << " --data " << in_quotes(ZAX_DATA_DIR)
            // piped: its process id kept for the signals (a shell without
            // job control waits for its end, stops or not)
            << (menu_through_pipe ? " & echo $! > pid; wait $!" : "") << "\necho $? > status\n"
            << "stty -a > stty-after.part && mv stty-after.part stty-after\n"
            << "sleep 600\n";
        tmux("new-session -d -x 200 -y 60 -s show " +
             in_quotes("sh " + (dir_ / "run.sh").string()));
    }
    ~tmux_show() {
        tmux("kill-server");
        fs::remove_all(dir_);
    }
    std::string tmux(const std::string& args) const {
        // The server's socket in the test's own folder: gone with it.
        return command_output("env -u TMUX tmux -S " + in_quotes((dir_ / "tmux.sock").string()) +
                         " -f /dev/null " + args + " 2>/dev/null");
    }
    std::string capture(bool escapes) const {
        return tmux(std::string("capture-pane -p -t show") + (escapes ? " -e" : ""));
    }
    void keys(const std::string& keys) const { tmux("send-keys -t show " + keys); }
    // Waits up to `seconds` for the pane's plain text to hold `text`.
    bool wait_for_text(const std::string& text, int seconds) const {
        for (int i = 0; i < seconds * 10; ++i) {
            if (capture(false).find(text) != std::string::npos) return true;
            pause_ms(100);
        }
        return false;
    }
    // Waits up to `seconds` for the pane (with its colours) to differ from `before`.
    bool wait_for_change(const std::string& before, int seconds) const {
        for (int i = 0; i < seconds * 10; ++i) {
            if (capture(true) != before) return true;
            pause_ms(100);
        }
        return false;
    }
    // Waits up to `seconds` for the pane to stay the same for a whole second;
    // `still` is then what it shows.
    bool wait_until_still(std::string& still, int seconds) const {
        still = capture(true);
        for (int i = 0; i < seconds; ++i) {
            pause_ms(1000);
            std::string now = capture(true);
            if (now == still) return true;
            still = now;
        }
        return false;
    }
    bool wait_for_exit(int seconds) const {
        for (int i = 0; i < seconds * 10; ++i) {
            if (fs::exists(dir_ / "stty-after")) return true;
            pause_ms(100);
        }
        return fs::exists(dir_ / "stty-after");
    }
    std::string status() const { return slurp(dir_ / "status"); }
    std::string pid() const {
        std::string text = slurp(dir_ / "pid");
        return text.substr(0, text.find('\n'));
    }
    // Waits up to `seconds` for tmux to answer `args` with `answer`.
    bool wait_for_tmux(const std::string& args, const std::string& answer, int seconds) const {
        for (int i = 0; i < seconds * 10; ++i) {
            if (tmux(args) == answer) return true;
            pause_ms(100);
        }
        return false;
    }
    std::string stty_before() const { return slurp(dir_ / "stty-before"); }
    std::string stty_after() const { return slurp(dir_ / "stty-after"); }

    // Looks at the pane for up to `seconds` until it shows the title shot.
    picture_error watch_title(bool true_colour, int seconds) const {
        terminal_layout layout = layout_terminal(200, 60);
        std::vector<terminal_cell> want = expected_cells(layout, true_colour);
        picture_error best;
        for (int i = 0; i < seconds * 5; ++i) {
            terminal_screen screen(200, 60);
            screen.feed(capture(true));
            picture_error e = compare(screen, layout, want, true_colour);
            if (e.mean < best.mean) best = e;
            if (best.mean < 3.0 && best.far_share < 0.01) {
                // The same capture against the picture one column off is
                // far from it: the measure sees a misplaced picture.
                picture_error shifted = compare(screen, layout, want, true_colour, 1);
                std::printf(
                    "title in the pane: mean error %.2f, %.2f %% far off; one column "
                    "off: %.2f, %.2f %%\n",
                    best.mean, 100 * best.far_share, shifted.mean, 100 * shifted.far_share);
                EXPECT_GT(shifted.mean, 2 * best.mean + 1.0);
                break;
            }
            pause_ms(200);
        }
        return best;
    }

  private:
    static inline int count_ = 0;
    fs::path dir_;
};

void expect_terminal_restored(const tmux_show& show) {
    EXPECT_EQ(show.stty_after(), show.stty_before());
    EXPECT_EQ(show.tmux("display-message -p -t show '#{alternate_on} #{cursor_flag}'"), "0 1\n")
        << "want the main screen and a visible cursor";
    std::string text = show.capture(false);
    EXPECT_NE(text.find("Make Your Choice"), std::string::npos) << "the console's text is gone";
}

TEST(TerminalUnderTmux, ShowsTheTitleAndRestoresTheTerminalAfterEsc) {
    if (!tmux_installed()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_EQ(title_shot().width, 320);
    tmux_show show(true);
    ASSERT_TRUE(show.wait_for_text("Make Your Choice", 30)) << show.capture(false);
    show.keys("0");
    picture_error e = show.watch_title(true, 30);
    EXPECT_LT(e.mean, 3.0);
    EXPECT_LT(e.far_share, 0.01);
    EXPECT_EQ(show.tmux("display-message -p -t show '#{alternate_on} #{cursor_flag}'"), "1 0\n");
    // One Esc ends the show, as a press in the window does: the terminal
    // reports no release, so the key stays down through every part to come.
    show.keys("Escape");
    ASSERT_TRUE(show.wait_for_exit(60));
    EXPECT_EQ(show.status(), "51\n");
    expect_terminal_restored(show);
    EXPECT_NE(show.capture(false).find("Vorn supplied you with approximatively 2.3 effects"),
              std::string::npos);
}

// Space holds the picture (nothing changes for a second), "." moves it one
// tick and holds again, and Esc ends even a paused show.  Every wait is for
// what the pane shows, never a fixed time: on a busy machine a key takes
// longer to reach the show and a picture longer to reach the pane.
TEST(TerminalUnderTmux, SpacePausesAndDotSteps) {
    if (!tmux_installed()) GTEST_SKIP() << "tmux is not installed";
    tmux_show show(true);
    ASSERT_TRUE(show.wait_for_text("Make Your Choice", 30)) << show.capture(false);
    const std::string menu = show.capture(true);
    show.keys("0");
    ASSERT_TRUE(show.wait_for_change(menu, 30)) << "the title never showed";
    show.keys("Space");
    std::string paused;
    ASSERT_TRUE(show.wait_until_still(paused, 30)) << "the picture never held still after Space";
    pause_ms(1000);
    EXPECT_EQ(show.capture(true), paused) << "the picture moved while paused";
    show.keys(".");
    EXPECT_TRUE(show.wait_for_change(paused, 30)) << "the step showed nothing new";
    std::string stepped;
    ASSERT_TRUE(show.wait_until_still(stepped, 30)) << "the picture moved on after one step";
    pause_ms(1000);
    EXPECT_EQ(show.capture(true), stepped) << "the picture moved after one step";
    show.keys("Escape");
    ASSERT_TRUE(show.wait_for_exit(30));
    EXPECT_EQ(show.status(), "51\n");
    expect_terminal_restored(show);
}

TEST(TerminalUnderTmux, ShowsTheTitleIn256ColoursAndRestoresTheTerminalAfterCtrlC) {
    if (!tmux_installed()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_EQ(title_shot().width, 320);
    tmux_show show(false);
    ASSERT_TRUE(show.wait_for_text("Make Your Choice", 30)) << show.capture(false);
    show.keys("0");
    picture_error e = show.watch_title(false, 30);
    EXPECT_LT(e.mean, 3.0);
    EXPECT_LT(e.far_share, 0.01);
    show.keys("C-c");
    ASSERT_TRUE(show.wait_for_exit(60));
    EXPECT_EQ(show.status(), "130\n");  // ended by SIGINT
    expect_terminal_restored(show);
}

// Without a sound device (ALSA asked for a card there is none of) nothing
// is written over the picture: not the sound library's own lines, nor the
// program's, which is said under the menu as the picture starts and is
// still there on the main screen once the show is over.
TEST(TerminalUnderTmux, WithoutASoundDeviceNothingIsWrittenOverThePicture) {
    if (!tmux_installed()) GTEST_SKIP() << "tmux is not installed";
    tmux_show show(true, "", "export SDL_AUDIODRIVER=alsa ALSA_CARD=zax-no-such-card\n");
    ASSERT_TRUE(show.wait_for_text("Make Your Choice", 30)) << show.capture(false);
    show.keys("0");
    picture_error e = show.watch_title(true, 30);
    EXPECT_LT(e.mean, 3.0);
    // The title holds still for seconds: anything written over it stays.
    for (const char* stray : {"ALSA", "sound device", "zaxamator:"})
        EXPECT_EQ(show.capture(false).find(stray), std::string::npos) << stray;
    show.keys("Escape");
    ASSERT_TRUE(show.wait_for_exit(60));
    EXPECT_EQ(show.status(), "51\n");
    expect_terminal_restored(show);
    const std::string text = show.capture(false);
    const size_t menu = text.find("Make Your Choice"), said = text.find("zaxamator: no sound device");
    EXPECT_NE(said, std::string::npos) << text;
    EXPECT_GT(said, menu) << text;
    EXPECT_EQ(text.find("ALSA lib"), std::string::npos) << text;
}

// Stopped and continued (TSTP, CONT) with the menu answered through a pipe,
// as on the terminal: the shell's screen while stopped, the picture again
// after, and the main screen again once it ends.
TEST(TerminalUnderTmux, AStopAndAContinueWithTheMenuFromAPipeBringThePictureBack) {
    if (!tmux_installed()) GTEST_SKIP() << "tmux is not installed";
    tmux_show show(true, "--headless", "", true);
    picture_error e = show.watch_title(true, 60);
    EXPECT_LT(e.mean, 3.0);
    const std::string pid = show.pid();
    ASSERT_FALSE(pid.empty());
    const std::string screen = "display-message -p -t show '#{alternate_on}'";
    ASSERT_EQ(std::system(("kill -TSTP " + pid).c_str()), 0);
    ASSERT_TRUE(show.wait_for_tmux(screen, "0\n", 30)) << "the picture stayed while stopped";
    ASSERT_EQ(std::system(("kill -CONT " + pid).c_str()), 0);
    ASSERT_TRUE(show.wait_for_tmux(screen, "1\n", 30)) << "the picture never came back";
    e = show.watch_title(true, 30);
    EXPECT_LT(e.mean, 3.0) << "the pane shows no title after the continue";
    // (The keys come from the pipe, which has ended: an interrupt ends it.)
    ASSERT_EQ(std::system(("kill -INT " + pid).c_str()), 0);
    ASSERT_TRUE(show.wait_for_exit(60));
    EXPECT_EQ(show.status(), "130\n");
    EXPECT_EQ(show.tmux(screen), "0\n");
}

}  // namespace
