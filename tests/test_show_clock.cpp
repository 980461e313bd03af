// The show's time in the viewer's hands, against the uninterrupted show:
// starts, ends, seeks, pause, step and backwards play give exactly its
// frames.
//
// The show runs in this process on the simulated clock, several times: each
// run begins from the machine's and the program's power-on state, which is
// what a seek relies on too.  Frames are compared by a hash of the program's
// frame buffer.  The uninterrupted show is played once for the whole suite
// (ctest runs ShowTimeAgainstTheWholeShow in one process).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "control/demo_sequence.h"
#include "control/show_timeline.h"
#include "pc/host/clock.h"
#include "pc/host/keyboard.h"
#include "pc/keyboard.h"
#include "player/show_clock.h"
#include "support/show_runs.h"

namespace {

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

// On the real clock the viewer's show keeps no keyframes of its own (its
// frames fall where the host's timing lets them) but the first, at its start,
// which it plays on the simulated clock; keyframes are then made ahead of it, in the
// time it waits for its ticks, while it plays (a key other than Esc does not
// stop them).  A seek far ahead, once they are made, lands on the
// uninterrupted show's frames.  How fast they are made depends on the
// machine's load: the test waits for them as long as they keep coming, and
// should the viewer come near the target first (a busy machine leaves it
// few waits), it is taken back to the start to play on while they come.
TEST(ShowTimeAgainstTheWholeShow, KeyframesAreMadeAheadOfAShowOnTheRealClock) {
    const std::vector<frame_line>& reference = whole_show().lines;
    show_set_parts({0}, show_last_frame_tick);
    constexpr int64_t target = 22000;
    bool seeked = false, rewinding = false;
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
        } else if (show_ticks() > target - 2 * keyframe_interval_ticks && !rewinding) {
            rewinding = true;  // until the seek lands back at the start
            show_post({show_request::seek, keyframe_interval_ticks});
        } else if (show_ticks() < target / 2) {
            rewinding = false;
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

// A run on the real clock that keeps keyframes plays its start, up to its
// first keyframe point, as a replay plays it (on the simulated clock, its
// time brought to the real clock's where that time reaches the program), and
// keeps its first keyframe there itself: nothing is booted or restored as it
// begins, the keyframe is there for its first frame, and a seek within the
// first second restores it and lands on the uninterrupted show's frames.
TEST(ShowTime, ARunOnTheRealClockKeepsItsFirstKeyframeWithoutBootingAgain) {
    constexpr int64_t target = 120;  // before the second keyframe, at 140
    std::map<int64_t, uint64_t> show;  // the uninterrupted show's frames by show tick
    for (const frame_line& line : play(run_with(-1, target + 140)).lines)
        show[line.show_tick] = line.hash;
    show_set_parts({0}, show_last_frame_tick);
    show_keyframe_figures at_first{-1, -1, -1}, before_seek{-1, -1, -1}, at_end{-1, -1, -1};
    size_t frames = 0, seeked_after = 0;
    run_settings settings = run_with(-1, target + 100);
    settings.real_clock = true;
    settings.at_frame = [&](int64_t) {
        ++frames;
        at_end = show_keyframes();
        if (at_first.count < 0) at_first = at_end;
        if (seeked_after == 0 && show_ticks() >= 40) {
            seeked_after = frames;
            before_seek = show_keyframes();
            show_post({show_request::seek, target});
        }
    };
    const run_outcome run = play(settings);
    show_set_parts({}, -1);
    EXPECT_EQ(run.status, exit_complete);
    EXPECT_GE(at_first.count, 1) << "no keyframe at the first frame";
    EXPECT_EQ(at_first.restores, 0) << "the start was booted again";
    EXPECT_EQ(before_seek.restores, 0);
    EXPECT_EQ(at_end.restores, 1) << "the seek restores the first keyframe";
    // The seek's frame, and those after it up to the first tick the real
    // clock passed over, are the show's.
    ASSERT_GT(seeked_after, 0u);
    ASSERT_GT(run.lines.size(), seeked_after);
    EXPECT_EQ(run.lines[seeked_after].show_tick, target);
    for (size_t i = seeked_after; i < run.lines.size(); ++i) {
        const frame_line& line = run.lines[i];
        if (i > seeked_after && line.show_tick != run.lines[i - 1].show_tick + 1) break;
        ASSERT_TRUE(show.count(line.show_tick)) << line.show_tick;
        EXPECT_EQ(line.hash, show[line.show_tick]) << "frame at show tick " << line.show_tick;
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

}  // namespace
