// The viewer's keys: one table (viewer/time_keys.h), and every key of it does
// what the table says in each host that has it, through that host's own
// decoding: the window's SDL keys, the terminal's bytes, the page's browser
// key codes.  A host that lacks a key does nothing with it.
#include <gtest/gtest.h>

#include <SDL.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "viewer/time_keys.h"
#include "host/terminal/terminal.h"
#include "host/window/scan_codes.h"
#include "host/window/window.h"

namespace {

// What xterm sends for a PC key (with Shift or Alt), as its terminfo says.
const std::map<std::pair<uint16_t, key_modifier>, std::string> xterm_bytes = {
    {{0x01, key_modifier::none}, "\x1b"},        {{0x39, key_modifier::none}, " "},
    {{0x34, key_modifier::none}, "."},           {{0x33, key_modifier::none}, ","},
    {{0xE04D, key_modifier::none}, "\x1bOC"},    {{0xE04B, key_modifier::none}, "\x1bOD"},
    {{0xE04D, key_modifier::shift}, "\x1b[1;2C"}, {{0xE04B, key_modifier::shift}, "\x1b[1;2D"},
    {{0xE051, key_modifier::none}, "\x1b[6~"},   {{0xE049, key_modifier::none}, "\x1b[5~"},
    {{0xE047, key_modifier::none}, "\x1bOH"},    {{0x1A, key_modifier::none}, "["},
    {{0x1B, key_modifier::none}, "]"},           {{0x3B, key_modifier::none}, "\x1bOP"},
    {{0x3C, key_modifier::none}, "\x1bOQ"},      {{0x58, key_modifier::none}, "\x1b[24~"},
    {{0x58, key_modifier::shift}, "\x1b[24;2~"}, {{0x1C, key_modifier::alt}, "\x1b\r"},
    {{0x21, key_modifier::none}, "f"},           {{0x0E, key_modifier::none}, "\x7f"},
};

// The browser's key codes for each PC key, from the table the page is given.
std::multimap<uint16_t, std::string> browser_codes() {
    std::multimap<uint16_t, std::string> codes;
#define ZAX_KEY(sdl_name, browser_code, pc) codes.emplace(pc, #browser_code);
#include "viewer/scan_codes.inc"
#undef ZAX_KEY
    return codes;
}

unsigned sdl_modifier(key_modifier modifier) {
    if (modifier == key_modifier::shift) return KMOD_LSHIFT;
    if (modifier == key_modifier::alt) return KMOD_LALT;
    return KMOD_NONE;
}

int sdl_scancode_for(uint16_t pc) {
    for (int code = 0; code < SDL_NUM_SCANCODES; ++code)
        if (pc_scan_code(code) == pc) return code;
    return -1;
}

TEST(ViewerKeys, EveryKeyOfTheTableDoesItsActionInEachHostThatHasIt) {
    const auto codes = browser_codes();
    for (const viewer_key& key : viewer_keys) {
        const std::string name = "key " + std::to_string(key.scan_code) + " modifier " +
                                 std::to_string(int(key.modifier));
        const auto wanted = [&](viewer_host host) {
            return host_has(key.hosts, host) ? key.action : time_action::none;
        };

        const int sdl = sdl_scancode_for(key.scan_code);
        ASSERT_GE(sdl, 0) << name << ": no SDL key";
        const viewer_key* in_window = window_viewer_key(sdl, sdl_modifier(key.modifier));
        EXPECT_EQ(in_window ? in_window->action : time_action::none, wanted(viewer_host::window))
            << name;
        EXPECT_EQ(window_viewer_key(sdl, sdl_modifier(key.modifier) | KMOD_LCTRL), nullptr) << name;

        auto bytes = xterm_bytes.find({key.scan_code, key.modifier});
        if (host_has(key.hosts, viewer_host::terminal)) {
            ASSERT_NE(bytes, xterm_bytes.end()) << name << ": the terminal has no bytes for it";
        }
        if (bytes != xterm_bytes.end()) {
            EXPECT_EQ(terminal_time_key(bytes->second), wanted(viewer_host::terminal)) << name;
        }

        ASSERT_EQ(codes.count(key.scan_code), 1u) << name << ": no browser key code";
        EXPECT_EQ(viewer_key_action(key.scan_code, key.modifier, viewer_host::page),
                  wanted(viewer_host::page))
            << name;
    }
}

// Shift changes only the keys that have a row with Shift; Ctrl or the logo
// key make no viewer key (the window's Ctrl+Right is the show's key).
TEST(ViewerKeys, ShiftFallsBackToTheKeyAloneAndCtrlIsNoViewerKey) {
    const int space = sdl_scancode_for(0x39), right = sdl_scancode_for(0xE04D);
    ASSERT_NE(window_viewer_key(space, KMOD_RSHIFT), nullptr);
    EXPECT_EQ(window_viewer_key(space, KMOD_RSHIFT)->action, time_action::pause);
    EXPECT_EQ(window_viewer_key(right, KMOD_RSHIFT)->action, time_action::on_30);
    EXPECT_EQ(window_viewer_key(right, KMOD_NONE)->action, time_action::on_5);
    EXPECT_EQ(window_viewer_key(right, KMOD_RGUI), nullptr);
    EXPECT_EQ(window_viewer_key(right, KMOD_LALT), nullptr);
    EXPECT_EQ(viewer_key_action(0x39, key_modifier::other, viewer_host::page), time_action::none);
}

// Each host's F1 list names what that host does and nothing else.
TEST(ViewerKeys, EachHostListsOnlyItsOwnKeys) {
    auto listed = [](viewer_host host) {
        std::string keys;
        for (const time_key_text& line : time_key_lines(unsigned(host)))
            keys += "|" + line.keys + "|" + line.meaning;
        return keys + "|";
    };
    const std::string window = listed(viewer_host::window);
    const std::string terminal = listed(viewer_host::terminal);
    const std::string page = listed(viewer_host::page);
    for (const char* own : {"|F2|", "|F12|", "|Alt+Enter|", "Shift"})
        EXPECT_NE(window.find(own), std::string::npos) << own << " in " << window;
    for (const char* other : {"|F2|", "|F12|", "|Alt+Enter|", "|F|"})
        EXPECT_EQ(terminal.find(other), std::string::npos) << other << " in " << terminal;
    for (const char* own : {"|F|", "|F2|", "|F12|", "|Esc|", "|Space|"})
        EXPECT_NE(page.find(own), std::string::npos) << own << " in " << page;
}

// --help names every key of the window: the ones every host has, then the
// window's own (F2, F12, Alt+Enter).
TEST(ViewerKeys, TheHelpListsTheWindowsOwnKeysToo) {
    const std::string help = time_keys_text("  ");
    for (const time_key_text& key : time_key_lines(unsigned(viewer_host::window)))
        EXPECT_NE(help.find("  " + key.keys + " "), std::string::npos) << key.keys << "\n" << help;
}

// A held arrow's repeats move a share of the step growing with the time
// held: slow enough to aim at first (a repeat every 40 ms crosses about 5 s
// of show a second, not 125), the whole step after four seconds; a press,
// and every other request, as it is.
TEST(ViewerKeys, AHeldArrowStartsSlowAndSpeedsUp) {
    const show_request on = time_request(time_action::on_5), back = time_request(time_action::back_30);
    EXPECT_EQ(held_move(on, 0.5).ticks, 88);  // an eighth of 700 ticks
    EXPECT_LE(held_move(on, 0.0).ticks * 25, 5 * 140);  // a second of repeats at the start
    EXPECT_EQ(held_move(on, 4.0).ticks, 5 * 140);
    EXPECT_EQ(held_move(on, 60.0).ticks, 5 * 140);
    EXPECT_EQ(held_move(back, 2.0).ticks, -15 * 140);
    int64_t previous = 0;
    for (double held = 0; held < 5; held += 0.25) {
        const int64_t ticks = held_move(on, held).ticks;
        EXPECT_GE(ticks, previous) << held;
        EXPECT_GT(ticks, 0) << held;
        previous = ticks;
    }
    const show_request step = time_request(time_action::step_on);
    EXPECT_EQ(held_move(step, 0.1).ticks, step.ticks);
}

// The Windows zip's README names every key of the window (the arrows as
// such).
TEST(ViewerKeys, TheWindowsReadmeNamesEveryKeyOfTheWindow) {
    std::ifstream file(ZAX_SOURCE_DIR "/tools/windows/README.txt");
    const std::string readme((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(readme.empty());
    for (const time_key_text& key : time_key_lines(unsigned(viewer_host::window))) {
        std::istringstream words(key.keys);
        for (std::string word; words >> word;)
            EXPECT_NE(readme.find(word == "Right" || word == "Left" ? "arrows" : word),
                      std::string::npos)
                << word;
    }
}

// Every letter of the F1 lists the window and the terminal draw is in the
// overlay's font (a missing one is drawn as a gap: "MONITOR S LOOK").
TEST(ViewerKeys, TheOverlaysFontHasEveryLetterOfTheKeyLists) {
    for (viewer_host host : {viewer_host::window, viewer_host::terminal})
        for (const time_key_text& line : time_key_lines(unsigned(host)))
            for (char c : line.keys + line.meaning)
                EXPECT_TRUE(time_font_has(c)) << "'" << c << "' in " << line.keys << "  "
                                              << line.meaning;
}

// The keys' requests as the show's clock applies them: Backspace turns the
// way at the same size, and [ ] move along the speeds the way the show goes
// (faster backwards is more negative), stopping at either end; the status
// line says a backwards speed with a minus.
TEST(ViewerKeys, BackwardsTheSpeedKeysKeepTheWayAndTheLineSaysIt) {
    show_reset();
    const struct {
        time_action key;
        double speed;
        const char* said;
    } steps[] = {
        {time_action::reverse, -1, "-1x"},   {time_action::faster, -2, "-2x"},
        {time_action::faster, -4, "-4x"},    {time_action::faster, -4, "-4x"},
        {time_action::slower, -2, "-2x"},    {time_action::slower, -1, "-1x"},
        {time_action::slower, -0.5, "-1/2x"}, {time_action::slower, -0.25, "-1/4x"},
        {time_action::slower, -0.25, "-1/4x"}, {time_action::reverse, 0.25, "1/4x"},
        {time_action::faster, 0.5, "1/2x"},  {time_action::reverse, -0.5, "-1/2x"},
        {time_action::reverse, 0.5, "1/2x"},
    };
    int at = 0;
    for (const auto& step : steps) {
        show_post(time_request(step.key));
        show_apply_posted();
        EXPECT_EQ(show_speed(), step.speed) << "step " << at;
        const std::string line = time_status_line();
        EXPECT_NE(line.find("  " + std::string(step.said)), std::string::npos)
            << "step " << at << ": " << line;
        ++at;
    }
    show_reset();
    EXPECT_EQ(show_speed(), 1.0);
}

}  // namespace

namespace {

// The parts as the overlay and the page name them, in the timeline's order,
// each from its first frame to the tick before the next part's.
TEST(ViewerKeys, ThePartsAreNamedInTheTimelinesOrder) {
    std::vector<std::string> names{"title"};
    for (int pass = 1; pass <= 8; ++pass) {
        names.push_back("tunnel " + std::to_string(pass));
        names.push_back("rotozoom " + std::to_string(pass));
    }
    names.push_back("dot spiral");
    names.push_back("end scroller");
    ASSERT_EQ(int(names.size()), show_part_count);
    for (int part = 0; part < show_part_count; ++part) {
        EXPECT_EQ(show_part_name(show_part_start(part)), names[size_t(part)]);
        const int64_t last = part + 1 < show_part_count ? show_part_start(part + 1) - 1
                                                        : int64_t(demo_last_frame());
        EXPECT_EQ(show_part_name(last), names[size_t(part)]) << "tick " << last;
    }
}

}  // namespace
