// The show's time in the viewer's hands: starts, ends, seeks, pause and
// step give exactly the frames and the sound of an uninterrupted run.
//
// The show runs in this process on the simulated clock, several times: each
// run begins from the machine's and the program's power-on state, which is
// what a seek relies on too.  Frames are compared by a hash of the program's
// frame buffer, the sound sample for sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <thread>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "control/demo_sequence.h"
#include "control/power_on.h"
#include "control/show_timeline.h"
#include "control/tick_clock.h"
#include "display/display.h"
#include "pc/host/audio.h"
#include "pc/host/clock.h"
#include "pc/host/console.h"
#include "pc/host/keyboard.h"
#include "pc/host/runtime.h"
#include "player/show_clock.h"
#include "pc/host/video.h"
#include "pc/keyboard.h"
#include "viewer/time_keys.h"
#include "support/show_runs.h"

namespace {

TEST(ShowTime, ParsesEveryFormAndRefusesTheRest) {
    struct case_t {
        const char* text;
        int64_t ticks;  // -1: refused
    } cases[] = {{"83.5", 11690}, {"1:23.50", 11690}, {"1:23.5", 11690}, {"11690t", 11690},
                 {"0", 0},        {"0t", 0},          {"0:00", 0},       {"3:02.14", 25499},
                 {".5", 70},      {"1:05", 9100},     {"10:00", 84000},  {"0.0071", 0},
                 {"", -1},        {"-1", -1},         {"1:5", -1},       {"1:60", -1},
                 {"abc", -1},     {"1.2.3", -1},      {"t", -1},         {"83.", -1},
                 {"1:23:45", -1}, {"12t5", -1},       {"1e3", -1},       {" 5", -1},
                 {"-5t", -1},     {":30", -1},        {"1:-5", -1},      {"0.123456", -1},
                 {"-0", -1},      {"-0t", -1},        {"-0:05", -1},     {"0:-0", -1},
                 {"1.-0", -1},    {"+5", -1}};
    for (const case_t& c : cases) {
        int64_t ticks = -7;
        bool ok = parse_show_time(c.text, ticks);
        EXPECT_EQ(ok, c.ticks >= 0) << c.text;
        if (ok) {
            EXPECT_EQ(ticks, c.ticks) << c.text;
        }
    }
    EXPECT_EQ(format_show_time(11690), "1:23.50");
    EXPECT_EQ(format_show_time(0), "0:00.00");
    EXPECT_EQ(format_show_time(25499), "3:02.13");
}

// Links and messages name every tick of the show in a time that is read
// back as that tick: hundredths where one falls in the tick, else thousandths.
TEST(ShowTime, EveryTickIsWrittenAsATimeReadBackAsItself) {
    int in_thousandths = 0;
    for (int64_t tick = 0; tick <= demo_last_frame() + 140; ++tick) {
        const std::string text = exact_show_time(tick);
        int64_t back = -1;
        ASSERT_TRUE(parse_show_time(text, back)) << text;
        ASSERT_EQ(back, tick) << text;
        ASSERT_EQ(text.find('t'), std::string::npos) << text;
        in_thousandths += text.size() - text.find('.') == 4;
    }
    EXPECT_GT(in_thousandths, 0);
    EXPECT_EQ(exact_show_time(0), "0:00.00");
    EXPECT_EQ(exact_show_time(908), "0:06.49");   // 6.4857 s to 6.4929 s
    EXPECT_EQ(exact_show_time(909), "0:06.493");  // 6.4929 s to 6.5 s: no hundredth
    EXPECT_EQ(exact_show_time(25500), "3:02.143");
}

TEST(ShowTime, ScriptedTimeControlsAreCheckedAsTheyAreRead) {
    for (const char* good : {"pause@5", "resume@9,step@9", "speed@3=0.25", "seek@100=1:23",
                             "seek@0=11690t,esc@4-", "speed@1=4", "speed@2=-1,speed@9=-0.25"})
        EXPECT_EQ(show_set_key_script(good), "") << good;
    for (const char* bad : {"pause@", "pause@5=3", "seek@5", "seek@5=", "seek@5=1:99", "speed@5=3",
                            "speed@5", "step@x", "seek@-1=5", "speed@5=-3", "speed@5=--1",
                            "speed@5=-", "speed@5=-0", "speed@5=+1", "speed@5=- 1"})
        EXPECT_NE(show_set_key_script(bad), "") << bad;
    show_reset();
    keyboard_reset();
}

// Every speed the viewer has, either way: the script's speed is the
// request's, negated backwards; a wrong one names the speeds there are.
TEST(ShowTime, ScriptedSpeedsGoBothWays) {
    for (size_t i = 0; i < std::size(show_speeds); ++i) {
        for (const char* sign : {"", "-"}) {
            const std::string item = std::string("speed@7=") + sign + show_speed_names[i];
            show_control_event event;
            std::string error = "unset";
            ASSERT_TRUE(parse_show_control(item, event, error)) << item;
            EXPECT_EQ(error, "") << item;
            EXPECT_EQ(event.request.kind, show_request::speed) << item;
            EXPECT_EQ(event.tick, 7) << item;
            EXPECT_EQ(event.request.times, *sign ? -show_speeds[i] : show_speeds[i]) << item;
        }
    }
    show_control_event event;
    std::string error;
    ASSERT_TRUE(parse_show_control("speed@7=-3", event, error));
    EXPECT_NE(error.find("0.25, 0.5, 1, 2 or 4"), std::string::npos) << error;
    EXPECT_NE(error.find("backwards"), std::string::npos) << error;
}

// Starts across every part and at its edges: from the start on, exactly the
// frames of the uninterrupted show; --end stops after its own frame, and the
// show still shuts down as it does at its end.  The frames run past unseen
// are left undrawn, and those next to a part's first frame are where an
// effect must move its state on without its pixels and then draw a whole
// frame: every part is started just after its first frame, a few ticks on,
// and far enough on that its first frames are not drawn at all.
TEST(ShowTimeAgainstTheWholeShow, StartsAnywhereFrameExact) {
    const std::vector<frame_line>& reference = whole_show().lines;
    ASSERT_EQ(whole_show().status, exit_complete);
    ASSERT_EQ(reference.size(), size_t(show_last_frame_tick));
    const int64_t tunnel1 = 702 + 2 * 1016, roto3 = 702 + 7 * 1016;
    std::vector<int64_t> starts = {1,
                                   350,
                                   700,
                                   701,
                                   702,
                                   tunnel1 - 1,
                                   tunnel1,
                                   roto3 + 5,
                                   16957,
                                   16958,
                                   20599,
                                   23000,
                                   show_last_frame_tick - 1};
    for (int part = 0; part < demo_part_count; ++part)
        for (int64_t ticks_in : {1, 2, 3, 4, 5, 8})
            starts.push_back(demo_part_start(part) + ticks_in);
    for (int64_t start : starts) {
        const int64_t end = std::min<int64_t>(start + 40, show_last_frame_tick);
        run_outcome run = play(run_with(start, end));
        EXPECT_EQ(run.status, exit_complete) << start;
        EXPECT_TRUE(run.lines == lines_from(reference, start, end - start + 1))
            << "start " << start << ": " << run.lines.size() << " frames";
        EXPECT_TRUE(run.screens_behind.empty()) << "start " << start;
    }
    // And one run from a start to the show's own end.
    run_outcome to_end = play(run_with(20000, -1));
    EXPECT_TRUE(to_end.lines == lines_from(reference, 20000));
}

// Seeks back and forth in one run, across parts, each give the show's frames
// from their target on; back to 0 and the whole show follows again: nothing
// of the last run is carried over.
TEST(ShowTimeAgainstTheWholeShow, SeeksForthAndBackGiveTheSameFramesAndTheWholeShowAgain) {
    const std::vector<frame_line>& reference = whole_show().lines;
    run_outcome run = play(run_with(-1, -1,
                                    "seek@1500=9000t,seek@9100=700t,seek@800=2:30,"
                                    "seek@21100=1t,seek@1000=0"));
    EXPECT_EQ(run.status, exit_complete);
    auto parts = stretches(run.lines);
    ASSERT_EQ(parts.size(), 6u);
    const int64_t targets[] = {1, 9000, 700, 21000, 1, 1};
    for (size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(parts[i].front().platform_tick, targets[i]) << i;
        EXPECT_TRUE(parts[i] == lines_from(reference, targets[i], int64_t(parts[i].size())))
            << "stretch " << i << " from " << targets[i];
    }
    EXPECT_EQ(parts.back().size(), reference.size());
}

// A seek back replays the program from power-on in simulated time, where
// the window's start-up at the first graphics mode takes none: the replay
// keeps that time on the platform clock, so the frames after the seek and
// the key script's later keys land as in an uninterrupted run.  (Here the
// window takes 100 ticks to open.)
TEST(ShowTime, AReplayKeepsTheWindowsStartUpOnThePlatformClock) {
    run_settings plain = run_with(-1, -1, "esc@600-700", true);
    plain.window_opens_ns = 100 * 1'000'000'000ll / 140;
    run_settings seeking = plain;
    seeking.keys = "seek@300=100t,esc@600-700";
    const run_outcome a = play(plain), b = play(seeking);
    ASSERT_EQ(b.status, a.status);
    auto parts = stretches(b.lines);
    ASSERT_EQ(parts.size(), 2u);
    // The uninterrupted run's lines from the seek's target (its frame) on.
    auto from = std::find_if(a.lines.begin(), a.lines.end(), [&](const frame_line& line) {
        return line.hash == parts[1].front().hash && line.show_tick == parts[1].front().show_tick;
    });
    ASSERT_NE(from, a.lines.end());
    const std::vector<frame_line> rest(from, a.lines.end());
    ASSERT_EQ(parts[1].size(), rest.size());
    for (size_t i = 0; i < rest.size(); ++i) {
        EXPECT_EQ(parts[1][i].hash, rest[i].hash) << i;
        EXPECT_EQ(parts[1][i].show_tick, rest[i].show_tick) << i;
    }
}

// A seek beyond --end goes to --end's own frame, the last one shown: nothing
// after it is seen (or recorded).
TEST(ShowTimeAgainstTheWholeShow, ASeekBeyondTheEndStopsAtTheEndsFrame) {
    const std::vector<frame_line>& reference = whole_show().lines;
    run_outcome run = play(run_with(2000, 3000, "seek@2500=10000t"));
    EXPECT_EQ(run.status, exit_complete);
    ASSERT_FALSE(run.lines.empty());
    for (const frame_line& line : run.lines) EXPECT_LE(line.platform_tick, 3000) << line.platform_tick;
    EXPECT_TRUE(run.lines.back() == lines_from(reference, 3000, 1).front());
}

// Seeks on inside every part, from frames just seen: the frames run past
// are left undrawn, and the next one drawn is drawn over the last one seen
// (the dot spiral and the end scroller only touch up their last frame).
// And a seek to just ahead, made while the show runs on unseen to a target
// further off, lands on its own frame, not on one left undrawn.
TEST(ShowTimeAgainstTheWholeShow, SeeksOnInsideEveryPartLandOnTheirFrames) {
    const std::vector<frame_line>& reference = whole_show().lines;
    std::string keys;
    std::vector<int64_t> targets = {1};
    auto seek = [&](int64_t at, int64_t to) {
        keys += "seek@" + std::to_string(at) + "=" + std::to_string(to) + "t,";
    };
    for (int part = 0; part < demo_part_count; ++part) {
        const int64_t from = demo_part_start(part) + 20;
        seek(from, from + 30);
        targets.push_back(from + 30);
        if (part == demo_part_count - 2) {  // the dot spiral, once more
            seek(from + 100, from + 900);
            seek(from + 102, from + 103);
            targets.push_back(from + 103);
        }
    }
    keys.pop_back();
    run_outcome run = play(run_with(-1, -1, keys));
    EXPECT_EQ(run.status, exit_complete);
    auto parts = stretches(run.lines);
    ASSERT_EQ(parts.size(), targets.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(parts[i].front().platform_tick, targets[i]) << i;
        EXPECT_TRUE(parts[i] == lines_from(reference, targets[i], int64_t(parts[i].size())))
            << "stretch " << i << " from " << targets[i];
    }
    EXPECT_EQ(parts.back().back().platform_tick, reference.back().platform_tick);
    EXPECT_TRUE(run.screens_behind.empty());
}

// Keyframes: a seek back, to any tick of any part, restores the latest
// keyframe before its target and runs on from there; the frames and the
// sound that follow are the uninterrupted show's, sample for sample, the
// title's wait for the music included.  The seeks go from the end of the
// show back through every part, each a keyframe's tick and the ticks just
// around it, parts' first frames and the ticks between two parts.
TEST(ShowTime, KeyframesRestoredAnywhereGiveTheUninterruptedFramesAndSound) {
    const int64_t last = show_last_frame_tick;
    const run_outcome whole = play(run_with(-1, -1, "", true));
    ASSERT_EQ(whole.status, exit_complete);
    std::vector<int64_t> targets = {1, 2, 139, 140, 141, 142, 700, 701, 702, 703,
                                    5000, 11690, 16958, last - 30};
    for (int part = 1; part < demo_part_count; ++part)
        for (int64_t around : {-2, -1, 0, 1, 3})
            targets.push_back(demo_part_start(part) + around);
    std::sort(targets.begin(), targets.end(), std::greater<>());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    // Each stretch plays 20 ticks from its target, then seeks to the next.
    constexpr int64_t stretch = 20;
    std::string keys;
    int64_t from = last - 25;
    for (int64_t target : targets) {
        keys += (keys.empty() ? "" : ",") + ("seek@" + std::to_string(from + stretch) + "=" +
                                             std::to_string(target) + "t");
        from = target;
    }
    run_settings settings = run_with(last - 25, -1, keys, true);
    const run_outcome run = play(settings);
    EXPECT_EQ(run.status, exit_complete);
    const auto parts = stretches(run.lines);
    ASSERT_EQ(parts.size(), targets.size() + 1);
    for (size_t i = 1; i < parts.size(); ++i) {
        const int64_t target = targets[i - 1];
        const auto& part = parts[i];
        EXPECT_TRUE(part == lines_from(whole.lines, target, int64_t(part.size())))
            << "the frames after a seek to " << target;
        EXPECT_GE(part.size(), size_t(i + 1 == parts.size() ? 2 : stretch)) << target;
    }
    EXPECT_TRUE(parts.back() == lines_from(whole.lines, targets.back()));

    // The sound: each stretch is heard from its first frame's tick on, 315
    // stereo frames a tick, between two restarts of the output.
    std::vector<size_t> cuts = run.sound_restarts;
    cuts.push_back(run.sound.size());
    size_t heard = 0;
    for (size_t c = 0; c + 1 < cuts.size(); ++c) {
        if (cuts[c + 1] == cuts[c]) continue;  // the silence of a seek
        ASSERT_LT(heard, parts.size());
        const size_t at = size_t(parts[heard].front().platform_tick) * 315 * 2;
        const size_t length = cuts[c + 1] - cuts[c];
        ASSERT_LE(at + length, whole.sound.size());
        EXPECT_TRUE(std::equal(run.sound.begin() + ptrdiff_t(cuts[c]),
                               run.sound.begin() + ptrdiff_t(cuts[c + 1]),
                               whole.sound.begin() + ptrdiff_t(at)))
            << "the sound after a seek to " << parts[heard].front().platform_tick;
        ++heard;
    }
    EXPECT_EQ(heard, parts.size());
    EXPECT_GT(show_keyframes().count, 0);
}

// With a sound output: past the title, back into it, then on past its end.
// The title lasts until the music, as heard, leaves its first pattern; the
// keyframe at 700 is kept the tick that happens, so a seek on to a target
// beyond it restores that keyframe with the output still playing what was
// heard before the seek.  The frames after each seek are the uninterrupted
// show's, the tunnel's first one at 702 included.
TEST(ShowTimeAgainstTheWholeShow, SeeksBackIntoTheTitleAndOnPastItWithSoundGiveTheShowsFrames) {
    const std::vector<frame_line>& reference = whole_show().lines;
    const struct {
        const char* keys;
        int64_t targets[2];
    } cases[] = {{"seek@1000=600t,seek@650=701t", {600, 701}},
                 {"seek@900=100t,seek@150=702t", {100, 702}},
                 {"seek@760=650t,seek@690=760t", {650, 760}},
                 {"seek@1100=0,seek@40=830t", {1, 830}},
                 {"seek@720=600t,seek@690=703t", {600, 703}}};
    for (const auto& c : cases) {
        const run_outcome run = play(run_with(-1, 1200, c.keys, true));
        EXPECT_EQ(run.status, exit_complete) << c.keys;
        const auto parts = stretches(run.lines);
        ASSERT_EQ(parts.size(), 3u) << c.keys;
        for (size_t i = 1; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i].front().platform_tick, c.targets[i - 1]) << c.keys;
            EXPECT_TRUE(parts[i] == lines_from(reference, c.targets[i - 1], int64_t(parts[i].size())))
                << c.keys << ": the frames from " << c.targets[i - 1];
        }
        EXPECT_EQ(parts.back().back().platform_tick, 1200) << c.keys;
    }
}

// Playing backwards on the simulated clock: every frame is the show's own
// frame at its tick, one tick back each, the ticks between two parts (which
// have no frame) passed over: the uninterrupted show's frames in reverse.
// Reaching the start pauses there; the script done, play goes on forwards.
// The speed does not change the frames on the simulated clock.
TEST(ShowTimeAgainstTheWholeShow, BackwardsShowsTheShowsFramesInReverseAndPausesAtTheStart) {
    const std::vector<frame_line>& reference = whole_show().lines;
    for (const char* speed : {"-1", "-4", "-0.25"}) {
        const std::string keys = std::string("speed@2910=") + speed;
        run_outcome run = play(run_with(2900, 3000, keys));
        EXPECT_EQ(run.status, exit_complete) << speed;
        // Forwards from 2900 to 2910, back to the first frame, forwards again.
        auto turn = std::adjacent_find(run.lines.begin(), run.lines.end(),
                                       [](const frame_line& a, const frame_line& b) {
                                           return b.platform_tick < a.platform_tick;
                                       });
        ASSERT_NE(turn, run.lines.end()) << speed;
        EXPECT_EQ(turn->platform_tick, 2910) << speed;
        std::vector<frame_line> back(turn + 1, run.lines.end());
        auto again = std::adjacent_find(back.begin(), back.end(),
                                        [](const frame_line& a, const frame_line& b) {
                                            return b.platform_tick > a.platform_tick;
                                        });
        ASSERT_NE(again, back.end()) << speed;
        back.erase(again + 1, back.end());
        std::vector<frame_line> expected = lines_from(reference, 1, 2909);
        std::reverse(expected.begin(), expected.end());
        EXPECT_TRUE(back == expected) << speed << ": " << back.size() << " frames back, "
                                      << expected.size() << " in the show";
        // Then the show on from its first frame, to --end.
        const std::vector<frame_line> forwards(turn + 1 + ptrdiff_t(back.size()), run.lines.end());
        EXPECT_TRUE(forwards == lines_from(reference, 2, 2999)) << speed;
    }
}

// A key of the host's own (F2, the look) asks nothing of the clock: posted
// again and again while the show plays backwards on the real clock, it
// leaves backward play be (were it to start backward play afresh from where
// the show stands, each wait would find no time gone since, and the show
// would stand).  The show goes back to show time 200 (a deadline only a
// hang reaches), then Esc ends it.
TEST(ShowTime, ARequestThatChangesNothingLeavesBackwardPlayBe) {
    EXPECT_EQ(time_request(time_action::look).kind, show_request::none);
    std::atomic<bool> back_far_enough{false}, stop{false};
    std::atomic<int64_t> lowest{INT64_MAX};
    run_settings settings = run_with(400, -1);
    settings.real_clock = true;
    settings.at_frame = [&](int64_t) {
        if (lowest == INT64_MAX) show_post({show_request::speed, 0, -1.0});
        lowest = std::min<int64_t>(lowest, show_ticks());
        if (lowest < 200 && !back_far_enough.exchange(true)) stop = true;
    };
    std::thread keys([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!stop && std::chrono::steady_clock::now() < deadline) {
            show_post(time_request(time_action::look));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        show_post({show_request::key, scan_escape});
        show_post({show_request::resume});
    });
    play(settings);
    stop = true;
    keys.join();
    EXPECT_TRUE(back_far_enough) << "backward play stood at show time " << lowest.load();
}

// Esc ends the show whichever way it plays: pressed while it plays
// backwards, it turns forwards (a seek back would forget the key) and the
// parts run out at once.
TEST(ShowTime, EscWhilePlayingBackwardsEndsTheShow) {
    bool pressed = false;
    run_settings settings = run_with(2000, -1, "speed@2010=-1");
    settings.at_frame = [&](int64_t tick) {
        if (pressed || tick != 1990) return;
        pressed = true;
        keyboard_scan_code(scan_escape);
    };
    const run_outcome run = play(settings);
    ASSERT_TRUE(pressed);
    EXPECT_EQ(run.status, exit_complete);
    // 2000 .. 2010, back to 1990, then only the few frames of the parts' ends.
    EXPECT_LT(run.lines.size(), size_t(11 + 20 + 50)) << "the show went on after Esc";
}

// On the real clock the viewer's show keeps no keyframes of its own (its
// frames fall where the host's timing lets them); its start is booted again
// on the simulated clock, and keyframes are then made ahead of it, in the
// time it waits for its ticks, while it plays (a key other than Esc does not
// stop them).  A seek far ahead, once they are made, lands on the
// uninterrupted show's frames.  How fast they are made depends on the
// machine's load: the test waits for them as long as they keep coming.
TEST(ShowTimeAgainstTheWholeShow, KeyframesAreMadeAheadOfAShowOnTheRealClock) {
    const std::vector<frame_line>& reference = whole_show().lines;
    show_set_parts({0}, show_last_frame_tick);
    constexpr int64_t target = 22000;
    bool seeked = false;
    int kept_at_seek = 0;
    auto progress = std::chrono::steady_clock::now();
    int kept = 0;
    run_settings settings = run_with(-1, target + 40);
    settings.real_clock = true;
    int64_t offset = -1;  // platform ticks before show time 0 (the menu's answer)
    bool typed = false;
    settings.at_frame = [&](int64_t) {
        offset = platform_ticks() - show_ticks();
        if (!typed) {
            // A key the program does not act on (a window sends every key to
            // port 60h: here Space) leaves the keyframes be.
            typed = true;
            keyboard_scan_code(0x39);
            keyboard_scan_code(0xB9);
        }
        if (seeked) return;
        const int now_kept = show_keyframes().count;
        if (now_kept != kept) kept = now_kept, progress = std::chrono::steady_clock::now();
        // Made as far as the target, or no longer being made (a hang: fails below).
        if (now_kept * keyframe_interval_ticks > target ||
            std::chrono::steady_clock::now() - progress > std::chrono::seconds(60)) {
            seeked = true;
            kept_at_seek = now_kept;
            show_post({show_request::seek, target});
        }
    };
    const run_outcome run = play(settings);
    show_set_parts({}, -1);
    EXPECT_EQ(run.status, exit_complete);
    ASSERT_TRUE(seeked);
    EXPECT_GT(kept_at_seek * keyframe_interval_ticks, target) << "the keyframes stopped being made";
    // The seek's frames on the show's time (the real clock's show began
    // after the platform clock did, at the menu's answer): the target's
    // frame, and those after it up to the first tick the real clock passed
    // over (from there its frames are its own).
    ASSERT_GE(offset, 0);
    auto first = std::find_if(run.lines.begin(), run.lines.end(), [&](const frame_line& line) {
        return line.platform_tick - offset >= target;
    });
    ASSERT_NE(first, run.lines.end());
    EXPECT_EQ(first->platform_tick - offset, target);
    std::map<int64_t, frame_line> show;
    for (const frame_line& line : reference) show[line.platform_tick] = line;
    for (auto line = first; line != run.lines.end() &&
                            (line == first || line->platform_tick == (line - 1)->platform_tick + 1);
         ++line) {
        frame_line on_show_time = *line;
        on_show_time.platform_tick -= offset;
        ASSERT_TRUE(show.count(on_show_time.platform_tick) && show[on_show_time.platform_tick] == on_show_time)
            << "frame at show tick " << on_show_time.platform_tick;
    }
}

// Keyframes serve seeks: a run with no viewer and no time control in its key
// script (a whole show headless, a recording) keeps none; a time control, or
// a viewer, and it keeps them as it plays.
TEST(ShowTime, OnlyARunSomethingCanSeekInKeepsKeyframes) {
    struct kind {
        bool viewer;
        const char* keys;
        bool keeps;
    };
    for (const kind& k : {kind{true, "", true}, kind{false, "", false},
                          kind{false, "esc@5000", false}, kind{false, "speed@5000=1", true}}) {
        run_settings settings = run_with(-1, 700, k.keys);
        settings.viewer = k.viewer;
        int most = 0;
        settings.at_frame = [&](int64_t) { most = std::max(most, show_keyframes().count); };
        const run_outcome run = play(settings);
        EXPECT_EQ(run.status, exit_complete) << k.keys;
        EXPECT_EQ(most > 0, k.keeps) << "viewer " << k.viewer << ", keys " << k.keys;
        if (!k.keeps) {
            EXPECT_EQ(show_keyframes().bytes, 0) << k.keys;
        }
    }
}

// A seek far ahead early on the real clock, before the keyframes are made
// that far: its unseen run keeps none on its way (the viewer waits for it,
// and page compares and copies would make it slower than a cold boot's
// replay); they are made ahead of the viewer afterwards.
TEST(ShowTime, AFarSeekEarlyOnTheRealClockKeepsNoKeyframesOnItsWay) {
    constexpr int64_t target = 20000;
    int kept_at_seek = -1, kept_at_target = -1;
    run_settings settings = run_with(-1, target + 20);
    settings.real_clock = true;
    settings.at_frame = [&](int64_t) {
        const int kept = show_keyframes().count;
        if (kept_at_seek < 0 && kept > 0) {
            kept_at_seek = kept;
            show_post({show_request::seek, target});
        } else if (kept_at_seek >= 0 && kept_at_target < 0 && show_ticks() >= target) {
            kept_at_target = kept;
        }
    };
    const run_outcome run = play(settings);
    EXPECT_EQ(run.status, exit_complete);
    ASSERT_GT(kept_at_seek, 0);
    EXPECT_EQ(kept_at_target, kept_at_seek) << "keyframes were kept on the seek's way";
}

// The keyframes made ahead run the show in the viewer's waits, its machine
// held aside: what it hears meanwhile is the song, sample for sample, from
// where its show began on.  The run goes on until 30 keyframes are made (a
// deadline only a hang reaches), then Esc ends it.
TEST(ShowTime, TheViewerHearsTheSongWhileKeyframesAreMadeAhead) {
    constexpr int64_t reach = 10000;
    const run_outcome song = play(run_with(-1, reach, "", true));
    ASSERT_EQ(song.status, exit_complete);
    show_set_parts({0}, show_last_frame_tick);
    bool ended = false;
    int64_t ended_at = 0;
    run_settings settings = run_with(-1, -1, "", true);
    settings.real_clock = true;
    settings.at_frame = [&](int64_t) {
        if (ended || (show_keyframes().count < 30 && show_ticks() < reach - 300)) return;
        ended = true;
        ended_at = show_ticks();
        show_post({show_request::key, scan_escape});
    };
    const run_outcome run = play(settings);
    show_set_parts({}, -1);
    ASSERT_TRUE(ended);
    EXPECT_GE(show_keyframes().count, 30) << "the keyframes stopped being made";
    // The sound since it last started again (after the start's boot).
    const size_t from = run.sound_restarts.empty() ? 0 : run.sound_restarts.back();
    ASSERT_GT(run.sound.size(), from + 8192);
    const std::vector<int16_t> heard(run.sound.begin() + ptrdiff_t(from), run.sound.end());
    auto at = std::search(song.sound.begin(), song.sound.end(), heard.begin(), heard.begin() + 8192);
    ASSERT_NE(at, song.sound.end()) << "the sound heard is not the song's";
    // Up to the Esc (the show's shut-down follows it): 315 stereo frames a tick.
    const size_t began = size_t(at - song.sound.begin());
    ASSERT_GT(size_t(ended_at) * 630, began + 8192);
    const size_t compared = std::min(heard.size(), size_t(ended_at) * 630 - began);
    EXPECT_TRUE(std::equal(heard.begin(), heard.begin() + ptrdiff_t(compared), at))
        << "the sound heard while keyframes were made differs from the song";
}

// The sound after a start is the uninterrupted mix from there, sample for
// sample, and the title (which waits for the music) still ends where it does.
TEST(ShowTime, SoundAfterAStartIsTheUninterruptedMix) {
    const run_outcome whole = play(run_with(-1, 2000, "", true));
    ASSERT_EQ(whole.status, exit_complete);
    for (int64_t start : {350, 1500}) {
        run_outcome run = play(run_with(start, 2000, "", true));
        EXPECT_TRUE(run.lines == lines_from(whole.lines, start)) << start;
        const size_t from = size_t(start) * 315 * 2;  // 315 stereo frames a tick
        ASSERT_GT(run.sound.size(), size_t(100) * 315 * 2) << start;
        ASSERT_LE(from + run.sound.size(), whole.sound.size()) << start;
        EXPECT_TRUE(std::equal(run.sound.begin(), run.sound.end(), whole.sound.begin() + from))
            << "the sound after a start at " << start << " differs";
    }
}

// A scripted Esc is part of the run: seek back before it and it ends its
// part again.  A viewer's key before the target is replayed; one after it
// is forgotten.
TEST(ShowTimeAgainstTheWholeShow, InputBeforeTheTargetIsReplayedAndAfterItForgotten) {
    run_outcome with_esc = play(run_with(-1, -1, "esc@1000"));
    run_outcome seeked = play(run_with(-1, -1, "esc@1000,seek@1300=900t"));
    auto parts = stretches(seeked.lines);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_TRUE(parts[1] == lines_from(with_esc.lines, 900));
    EXPECT_LT(with_esc.lines.size(), whole_show().lines.size());  // the Esc did end a part

    // The viewer taps Esc for one tick at 1500, which ends every part up to
    // the end scroller (nothing waits between parts); at 2400 the viewer
    // seeks back.  To 2000: the tap stands.  To 1200: it never happened.
    run_outcome scripted = play(run_with(-1, -1, "esc@1500-1501"));
    for (int64_t target : {2000, 1200}) {
        bool seeked_once = false;
        run_settings viewer = run_with(-1, -1);
        viewer.at_frame = [&](int64_t tick) {
            if (seeked_once) return;
            if (tick == 1500) keyboard_scan_code(scan_escape);
            if (tick == 1501) keyboard_scan_code(scan_escape_break);
            if (tick == 2400) {
                seeked_once = true;
                show_post({show_request::seek, target});
            }
        };
        run_outcome live = play(viewer);
        parts = stretches(live.lines);
        ASSERT_EQ(parts.size(), 2u) << target;
        EXPECT_TRUE(parts[0] == lines_from(scripted.lines, 1, 2400)) << target;
        const auto& expected = target == 2000 ? scripted.lines : whole_show().lines;
        EXPECT_TRUE(parts[1] == lines_from(expected, target)) << target;
    }
}

// A key posted from another thread (the terminal's writer) reaches port 60h
// on the show's own thread, at its next wait, stamped with the show's tick
// there: the run is the one with the key scripted, and a seek back to before
// it forgets it as it forgets a key pressed on the show's thread.
TEST(ShowTime, KeysPostedFromAnyThreadAreStampedOnTheShowsThread) {
    run_outcome scripted = play(run_with(-1, -1, "esc@1500-1501"));
    int64_t seeked_at = -1;
    run_settings viewer = run_with(-1, -1);
    viewer.at_frame = [&](int64_t tick) {
        if (seeked_at >= 0) return;
        auto post_from_another_thread = [](uint8_t code) {
            std::thread([code] { show_post({show_request::key, code}); }).join();
        };
        if (tick == 1499) post_from_another_thread(scan_escape);
        if (tick == 1500) post_from_another_thread(scan_escape_break);
        if (tick == 2400) {
            seeked_at = tick;
            show_post({show_request::seek, 1200});
        }
    };
    run_outcome live = play(viewer);
    auto parts = stretches(live.lines);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_TRUE(parts[0] == lines_from(scripted.lines, 1, 2400));
    EXPECT_TRUE(parts[1] == lines_from(whole_show().lines, 1200));
}

// Paused, nothing moves: no frame, no tick, however long the viewer waits;
// a step lets exactly one tick through; resumed, the show goes on with the
// frames it would have drawn.
int idle_calls = 0;
int64_t frames_at_pause = -1, tick_at_pause = -1;
std::vector<frame_line>* watched = nullptr;
void viewer_while_paused() {
    if (++idle_calls == 5) {
        frames_at_pause = int64_t(watched->size());
        tick_at_pause = show_ticks();
    }
    if (idle_calls == 10) {
        EXPECT_EQ(int64_t(watched->size()), frames_at_pause);
        show_post({show_request::step, 1});
    }
    if (idle_calls == 15) {
        // One tick of show time, whatever other timer events fall between.
        EXPECT_EQ(int64_t(watched->size()), frames_at_pause + 1);
        EXPECT_EQ(show_ticks(), tick_at_pause + 1);
    }
    if (idle_calls == 20) show_post({show_request::resume});
}

TEST(ShowTimeAgainstTheWholeShow, PauseHoldsAndStepLetsOneTickThrough) {
    std::vector<frame_line> seen;
    watched = &seen;
    idle_calls = 0;
    run_settings settings = run_with(-1, 3100, "pause@3000");
    settings.at_frame = [&](int64_t) { seen.resize(seen.size() + 1); };
    settings.idle = viewer_while_paused;
    run_outcome run = play(settings);
    EXPECT_EQ(run.status, exit_complete);
    EXPECT_GE(idle_calls, 20);
    EXPECT_EQ(frames_at_pause, 3000);
    EXPECT_TRUE(run.lines == lines_from(whole_show().lines, 1, 3100));
    watched = nullptr;
}

// Paused, the show's last frame holds as any other does: a seek onto it, a
// step back and one on again, then play backwards from it, and Esc, which
// ends the show.  And a seek beyond the last frame lands on it.
int64_t last_shown = -1;
int stage_at_the_end = 0;
void viewer_at_the_last_frame() {
    const int64_t last = show_last_frame_tick;
    if (stage_at_the_end == 0 && last_shown == last) show_post({show_request::step, -1});
    if (stage_at_the_end == 1 && last_shown == last - 1) show_post({show_request::step, 1});
    if (stage_at_the_end == 2 && last_shown == last) {
        show_post({show_request::speed, 0, -1.0});
        show_post({show_request::resume});
    }
    if (stage_at_the_end < 3 && last_shown == (stage_at_the_end == 1 ? last - 1 : last))
        ++stage_at_the_end;
}

TEST(ShowTimeAgainstTheWholeShow, TheLastFrameHoldsWhilePausedAndASeekBeyondItLandsOnIt) {
    const std::vector<frame_line>& reference = whole_show().lines;
    const int64_t last = show_last_frame_tick;
    show_set_parts({0}, last);
    run_settings settings = run_with(last - 200, -1, "pause@" + std::to_string(last - 150) +
                                                         ",seek@" + std::to_string(last - 149) +
                                                         "=" + std::to_string(last) + "t");
    settings.at_frame = [&](int64_t tick) {
        last_shown = tick;
        if (stage_at_the_end == 3 && tick == last - 3) {
            stage_at_the_end = 4;
            keyboard_scan_code(scan_escape);
        }
    };
    settings.idle = viewer_at_the_last_frame;
    const run_outcome paused = play(settings);
    const run_outcome beyond = play(run_with(700, -1, "seek@800=30000t"));
    show_set_parts({}, -1);

    EXPECT_EQ(paused.status, exit_complete);
    EXPECT_EQ(stage_at_the_end, 4) << "the last frame was not held";
    // The last frame, the one before, the last again, then backwards.
    std::vector<frame_line> expected;
    for (int64_t tick : {last, last - 1, last, last - 1, last - 2, last - 3})
        expected.push_back(reference[size_t(tick - 1)]);
    auto from = std::search(paused.lines.begin(), paused.lines.end(), expected.begin(), expected.end());
    EXPECT_NE(from, paused.lines.end()) << "the frames at the end: " << paused.lines.size();
    EXPECT_LT(paused.lines.end() - from, 6 + 10) << "the show went on after Esc";

    EXPECT_EQ(beyond.status, exit_complete);
    ASSERT_FALSE(beyond.lines.empty());
    EXPECT_TRUE(beyond.lines.back() == reference.back()) << beyond.lines.back().platform_tick;
}

// The viewer's hands from another thread (the terminal's keys come from
// its writer thread): pause, play, steps, seeks and speeds posted as fast as
// a thread can, while the show runs, seeks and boots again.  Every request
// is applied by the show's own thread, so none can land between two steps
// of a seek (a catch-up on a paused clock froze the show): every frame
// shown is the uninterrupted run's frame of its tick, and once the hands
// let go and play is asked for, the show runs to its end.
void nothing_to_do_while_paused() {}

TEST(ShowTime, RequestsFromAnotherThreadNeverFreezeTheShow) {
    constexpr int64_t end = 1500;
    std::map<int64_t, frame_line> reference;
    for (const frame_line& line : play(run_with(-1, end)).lines)
        reference[line.platform_tick] = line;

    show_set_parts({0, 400, 900, 1300}, end);
    std::atomic<int64_t> frames{0};
    std::atomic<bool> run_over{false}, hands_off{false};
    run_settings settings = run_with(-1, end);
    settings.idle = nothing_to_do_while_paused;  // a pause holds until asked to play
    settings.at_frame = [&](int64_t) { ++frames; };
    std::thread viewer([&] {
        std::mt19937 random(33);
        const show_request::kind_t kinds[] = {
            show_request::pause,   show_request::resume,    show_request::toggle_pause,
            show_request::step,    show_request::seek,      show_request::seek_by,
            show_request::speed,   show_request::speed_by,  show_request::next_part,
            show_request::previous_part, show_request::reverse};
        for (int i = 0; i < 5000 && !run_over; ++i) {
            show_request request{kinds[random() % std::size(kinds)]};
            request.ticks = int64_t(random() % 1400);
            if (request.kind == show_request::step || request.kind == show_request::seek_by ||
                request.kind == show_request::speed_by)
                request.ticks = int64_t(random() % 201) - 100;
            request.times = show_speeds[random() % std::size(show_speeds)] * (random() % 2 ? -1 : 1);
            show_post(request);
            // Bursts and gaps, as hands on a keyboard make them.
            if (i % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
        }
        show_post({show_request::resume});
        hands_off = true;
    });
    // A frozen show makes no frames: it is given up on after a minute
    // without one once the hands are off (the run cannot be stopped, so the
    // test ends the process).
    std::thread watchdog([&] {
        int64_t seen = -1;
        auto last_progress = std::chrono::steady_clock::now();
        while (!run_over) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (frames != seen || !hands_off) {
                seen = frames;
                last_progress = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - last_progress > std::chrono::minutes(1)) {
                std::fprintf(stderr, "the show froze: no frame for a minute after the last request\n");
                std::_Exit(1);
            }
        }
    });
    run_outcome run = play(settings);
    run_over = true;
    viewer.join();
    watchdog.join();
    show_set_parts({}, -1);

    EXPECT_EQ(run.status, exit_complete);
    EXPECT_GT(run.lines.size(), 0u);
    for (const frame_line& line : run.lines) {
        auto same = reference.find(line.platform_tick);
        ASSERT_TRUE(same != reference.end() && same->second == line)
            << "frame at tick " << line.platform_tick;
    }
}

}  // namespace
