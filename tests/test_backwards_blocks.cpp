// Playing backwards by blocks: a keyframe restored once, the stretch from it
// run forwards unseen keeping its frames and its sound, the frames then
// shown in reverse.  What the viewer gets must be exactly the uninterrupted
// show's at each tick: its frames (a hash of the program's frame buffer),
// a block's sound sample for sample, and play going on from the frame on
// screen however backward play is left.
//
// The backward stretch of these runs, from 1450 to the first frame, holds
// ten blocks and more, the passage from the title into the first tunnel
// pass (702) and the show's start.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "control/demo_sequence.h"
#include "pc/host/clock.h"
#include "pc/host/keyboard.h"
#include "pc/keyboard.h"
#include "player/player_internal.h"
#include "player/show_clock.h"
#include "support/show_runs.h"

namespace {

constexpr int64_t turn = 1450;  // the key script turns backwards here
constexpr int64_t end_tick = 1500;

// A block hook of the test's own for as long as it lives, the one it
// replaced (the sound output's) put back after.
class block_hook_in_place {
public:
    explicit block_hook_in_place(show_block_hook hook) : before(show_set_backwards_block_hook(hook)) {}
    ~block_hook_in_place() { show_set_backwards_block_hook(before); }
    block_hook_in_place(const block_hook_in_place&) = delete;
    block_hook_in_place& operator=(const block_hook_in_place&) = delete;

private:
    show_block_hook before;
};

// The run: 1300 .. 1450 forwards, then backwards.
run_settings backwards_run(bool sound = false) {
    return run_with(1300, end_tick, "speed@" + std::to_string(turn) + "=-1", sound);
}

// The lines of `reference` from platform tick `from` down to `to`, in reverse.
std::vector<frame_line> reversed(const std::vector<frame_line>& reference, int64_t from, int64_t to) {
    std::vector<frame_line> out;
    for (const frame_line& line : reference)
        if (line.platform_tick >= to && line.platform_tick <= from) out.push_back(line);
    std::reverse(out.begin(), out.end());
    return out;
}

// Where a run's frames turn: the index of the first frame after `from`
// whose tick goes the other way (the lines' end: none).
size_t turn_after(const std::vector<frame_line>& lines, size_t from, bool was_forwards) {
    for (size_t i = from + 1; i < lines.size(); ++i)
        if ((lines[i].platform_tick < lines[i - 1].platform_tick) == was_forwards) return i;
    return lines.size();
}

// The frames of a backward run turned forwards again at the frame of `at`:
// 1300 up to the turn, back from there to `at`, then on from the next.
std::vector<frame_line> turned_forwards_at(const std::vector<frame_line>& reference, int64_t at) {
    std::vector<frame_line> expected = lines_from(reference, 1300);
    expected.resize(size_t(std::find_if(expected.begin(), expected.end(),
                                        [](const frame_line& l) { return l.platform_tick > turn; }) -
                           expected.begin()));
    for (const frame_line& line : reversed(reference, turn - 1, at)) expected.push_back(line);
    for (const frame_line& line : lines_from(reference, at + 1)) expected.push_back(line);
    return expected;
}

struct frame_figures {
    int64_t tick;
    int64_t restores;
    uint64_t blocks;
};

// Every frame from 1449 back to the first is the show's own, the ticks
// with no frame of their own passed over; reaching the start it pauses
// there, turned forwards, and (the script done) plays on from the second
// frame.  Each block is one keyframe restored, not one a frame: a block is
// a keyframe's interval at most, so the stretch takes about one restore a
// second of show.
TEST(BackwardsByBlocks, FramesAreTheShowsInReverseWithOneRestoreABlock) {
    const std::vector<frame_line> reference = play(run_with(-1, end_tick)).lines;
    ASSERT_FALSE(reference.empty());
    std::vector<frame_figures> figures;
    run_settings settings = backwards_run();
    settings.at_frame = [&](int64_t tick) {
        figures.push_back({tick, show_keyframes().restores, show_backwards_sound().block});
    };
    const run_outcome run = play(settings);
    EXPECT_EQ(run.status, exit_complete);
    ASSERT_EQ(figures.size(), run.lines.size());

    const size_t back = turn_after(run.lines, 0, true);
    ASSERT_LT(back, run.lines.size());
    EXPECT_EQ(run.lines[back - 1].platform_tick, turn);
    const size_t again = turn_after(run.lines, back, false);
    ASSERT_LT(again, run.lines.size());
    const std::vector<frame_line> backwards(run.lines.begin() + ptrdiff_t(back),
                                            run.lines.begin() + ptrdiff_t(again));
    const std::vector<frame_line> expected = reversed(reference, turn - 1, 0);
    EXPECT_TRUE(backwards == expected) << backwards.size() << " frames back, " << expected.size()
                                       << " in the show";
    EXPECT_TRUE(std::vector<frame_line>(run.lines.begin() + ptrdiff_t(again), run.lines.end()) ==
                lines_from(reference, reference[1].platform_tick))
        << "forwards again from the second frame";

    // The restores while the frames went back, one for each block made.
    const int64_t restores = figures[again - 1].restores - figures[back].restores;
    const int64_t blocks = int64_t(figures[again - 1].blocks - figures[back].blocks);
    EXPECT_EQ(restores, blocks);
    EXPECT_GE(blocks, (turn - 1) / backwards_block_most_ticks);
    EXPECT_LE(blocks, (turn - 1) / backwards_block_most_ticks + 2)
        << "for " << backwards.size() << " frames";
}

// The sound of each block is what the kit mixed at its ticks in an
// uninterrupted run, sample for sample, and a block holds a keyframe's
// interval at most.
std::vector<show_block_sound> blocks_made;

TEST(BackwardsByBlocks, EachBlocksSoundIsTheForwardSoundOfItsTicks) {
    std::map<int64_t, std::vector<int16_t>> forward;  // by the show tick it was mixed at
    run_settings ahead = run_with(-1, end_tick, {}, true);
    ahead.at_sound = [&](const int16_t* frames, int count) {
        std::vector<int16_t>& at = forward[show_ticks()];
        at.insert(at.end(), frames, frames + 2 * count);
    };
    play(ahead);
    ASSERT_FALSE(forward.empty());

    blocks_made.clear();
    const run_outcome run = [] {
        const block_hook_in_place keep([](const show_block_sound& sound) { blocks_made.push_back(sound); });
        return play(backwards_run(true));
    }();
    EXPECT_EQ(run.status, exit_complete);
    ASSERT_GE(blocks_made.size(), size_t((turn - 1) / backwards_block_most_ticks));

    int64_t ticks = 0, lowest = INT64_MAX, heard = 0;
    for (const show_block_sound& block : blocks_made) {
        ASSERT_GE(block.first_tick, 0);
        EXPECT_LE(block.tick_starts.size(), size_t(backwards_block_most_ticks));
        lowest = std::min(lowest, block.first_tick);
        for (size_t i = 0; i < block.tick_starts.size(); ++i) {
            const int64_t tick = block.first_tick + int64_t(i);
            const std::vector<int16_t> got = block.at_tick(tick);
            auto want = forward.find(tick);
            EXPECT_TRUE(got == (want == forward.end() ? std::vector<int16_t>{} : want->second))
                << "the sound mixed at show tick " << tick << " (block " << block.block << ")";
            heard += std::count_if(got.begin(), got.end(), [](int16_t s) { return s != 0; });
            ++ticks;
        }
    }
    EXPECT_GT(heard, 0) << "no music in the blocks";
    EXPECT_GE(ticks, turn - forward.begin()->first - 1);
    EXPECT_LE(lowest, forward.begin()->first);
}

// Turned forwards at any frame of a block (its first, which the block's
// run ended on; one inside it, which needs the machine taken back there
// unseen; one just after the title's end; the second frame of the show),
// play goes on from that very frame: the next frame is the show's next,
// and the frame on screen is not shown again.  A Backspace (the same speed
// the other way) does the same as a speed.
TEST(BackwardsByBlocks, TurnedForwardsAnywherePlayGoesOnFromTheFrameOnScreen) {
    const std::vector<frame_line> reference = play(run_with(-1, end_tick)).lines;
    struct case_t {
        int64_t at;
        show_request request;
    } cases[] = {{turn - 1, {show_request::speed, 0, 1.0}},
                 {1400, {show_request::speed, 0, 2.0}},
                 {1213, {show_request::reverse}},
                 {706, {show_request::speed, 0, 1.0}},
                 {reference[1].platform_tick, {show_request::reverse}}};
    for (const case_t& c : cases) {
        bool backwards = false, turned = false;
        int64_t last = -1;
        run_settings settings = backwards_run();
        settings.at_frame = [&](int64_t tick) {
            backwards = backwards || tick < last;
            last = tick;
            if (backwards && !turned && tick == c.at) {
                turned = true;
                show_post(c.request);
            }
        };
        const run_outcome run = play(settings);
        ASSERT_TRUE(turned) << c.at;
        EXPECT_EQ(run.status, exit_complete) << c.at;
        const std::vector<frame_line> expected = turned_forwards_at(reference, c.at);
        EXPECT_TRUE(run.lines == expected) << "turned at " << c.at << ": " << run.lines.size()
                                           << " frames, " << expected.size() << " expected";
    }
}

// The key script's clock runs down with the show played backwards: a
// speed the script gives at a tick below the turn turns the show forwards
// at that tick's frame, not at once (the tick is below the clock): at the
// frame a block's run ended on, inside a block, and blocks further back.
// On the real clock, whose clock stands while a block's frames are shown,
// the turn comes at the frame then on screen, within a block of the tick.
TEST(BackwardsByBlocks, TheKeyScriptTurnsForwardsAgainAtItsTick) {
    const std::vector<frame_line> reference = play(run_with(-1, end_tick)).lines;
    const std::string back = "speed@" + std::to_string(turn) + "=-1,";
    const struct {
        int64_t at;
        const char* speed;
    } cases[] = {{turn - 1, "=1"}, {1400, "=2"}, {1213, "=1"}, {706, "=1"}};
    for (const auto& [at, speed] : cases) {
        const run_outcome run = play(run_with(1300, end_tick, back + "speed@" + std::to_string(at) + speed));
        EXPECT_EQ(run.status, exit_complete) << at;
        const std::vector<frame_line> expected = turned_forwards_at(reference, at);
        EXPECT_TRUE(run.lines == expected) << "turned at " << at << ": " << run.lines.size()
                                           << " frames, " << expected.size() << " expected";
    }

    constexpr int64_t at = 1380;
    run_settings settings = run_with(1300, end_tick, back + "speed@" + std::to_string(at) + "=1");
    settings.real_clock = true;
    const run_outcome run = play(settings);
    EXPECT_EQ(run.status, exit_complete);
    const size_t backwards = turn_after(run.lines, 0, true);
    ASSERT_LT(backwards, run.lines.size()) << "never played backwards";
    const size_t forwards = turn_after(run.lines, backwards, false);
    ASSERT_LT(forwards, run.lines.size()) << "never turned forwards";
    const int64_t lowest = run.lines[forwards - 1].platform_tick;
    EXPECT_LE(lowest, at);
    EXPECT_GT(lowest, at - backwards_block_most_ticks) << "turned forwards at " << lowest;
    EXPECT_EQ(turn_after(run.lines, forwards, true), run.lines.size()) << "turned again";
}

// A request that comes while a block's run is under way (from another
// thread, or the page's handlers, which run between the run's turns) and
// turns forwards acts as it did when each frame back was a seek: the run
// goes on as a seek to the frame it was made for, that frame is shown, and
// play goes on from it.  Here the request comes as the run resumes from its
// keyframe (the keyframe check's hook, which runs there).
TEST(BackwardsByBlocks, TurnedForwardsWhileABlocksRunIsUnderWayItsFrameIsShown) {
    const std::vector<frame_line> reference = play(run_with(-1, end_tick)).lines;
    bool asked = false;
    keyframes_check_at_points([&](int64_t, const std::vector<keyframe_difference>&) {
        if (show_speed() < 0 && !asked) {
            asked = true;
            show_post({show_request::speed, 0, 1.0});
        }
    });
    const run_outcome run = play(backwards_run());
    keyframes_check_at_points(nullptr);
    ASSERT_TRUE(asked);
    EXPECT_EQ(run.status, exit_complete);
    std::vector<frame_line> expected = lines_from(reference, 1300, turn - 1300 + 1);
    for (const frame_line& line : lines_from(reference, turn - 1)) expected.push_back(line);
    EXPECT_TRUE(run.lines == expected) << run.lines.size() << " frames, " << expected.size()
                                       << " expected";
}

// Esc tapped at a frame inside a block reaches the program at that frame:
// the part playing ends there and the show goes on from there, frame for
// frame as when the same tap comes at that frame played forwards, not from
// where the block's run ended.
TEST(BackwardsByBlocks, EscTappedInsideABlockActsAtTheFrameOnScreen) {
    constexpr int64_t at = 1380;
    // The tap: Esc at the frame at `at`, let go at the next frame.
    auto tap = [](bool& pressed, bool& released, bool now) {
        if (pressed && !released) {
            released = true;
            keyboard_scan_code(scan_escape_break);
        }
        if (now && !pressed) {
            pressed = true;
            keyboard_scan_code(scan_escape);
        }
    };
    bool pressed = false, released = false;
    run_settings forwards = run_with(1300, end_tick);
    forwards.at_frame = [&](int64_t tick) { tap(pressed, released, tick == at); };
    const run_outcome reference = play(forwards);
    ASSERT_TRUE(released);

    bool backwards = false;
    int64_t last = -1;
    pressed = released = false;
    run_settings settings = backwards_run();
    settings.at_frame = [&](int64_t tick) {
        backwards = backwards || tick < last;
        last = tick;
        tap(pressed, released, backwards && tick == at);
    };
    const run_outcome run = play(settings);
    ASSERT_TRUE(released);
    EXPECT_EQ(run.status, exit_complete);
    auto is_at = [](const frame_line& l) { return l.platform_tick == at; };
    auto after_reference = std::find_if(reference.lines.begin(), reference.lines.end(), is_at);
    auto after_run = std::find_if(run.lines.rbegin(), run.lines.rend(), is_at).base();
    ASSERT_NE(after_reference, reference.lines.end());
    ASSERT_NE(after_run, run.lines.begin());
    const std::vector<frame_line> want(after_reference + 1, reference.lines.end());
    const std::vector<frame_line> got(after_run, run.lines.end());
    ASSERT_FALSE(want.empty());
    EXPECT_LT(want.front().platform_tick, at + 5) << "the tap's frames";
    EXPECT_TRUE(got == want) << got.size() << " frames after the tap, " << want.size()
                             << " played forwards";
}

// On the real clock the block before is made while one is shown, and its
// sound is given as soon as it is made, while frames of the block playing
// are still to come: the sound output then plays on into it with no wait.
// Given only when its first frame is shown, the sound ran out at each
// block's end and was cut to start again.
struct sound_given {
    uint64_t block;
    int64_t low, high;    // the show ticks its sound holds
    size_t frames_shown;  // the frames shown before it was given
    bool has_samples;
};
std::vector<sound_given> sounds_given;
size_t frames_shown_so_far = 0;

TEST(BackwardsByBlocks, ABlockMadeAheadGivesItsSoundBeforeTheBlockPlayingEnds) {
    sounds_given.clear();
    frames_shown_so_far = 0;
    const block_hook_in_place keep([](const show_block_sound& sound) {
        sounds_given.push_back({sound.block, sound.first_tick,
                                sound.first_tick + int64_t(sound.tick_starts.size()) - 1,
                                frames_shown_so_far, !sound.samples.empty()});
    });
    std::vector<int64_t> times;  // the show tick of each frame shown
    std::atomic<bool> stopped{false};
    run_settings settings = run_with(700, -1, {}, true);
    settings.real_clock = true;
    settings.at_frame = [&](int64_t) {
        if (times.empty()) show_post({show_request::speed, 0, -1.0});
        times.push_back(show_ticks());
        frames_shown_so_far = times.size();
        if (times.back() < 150 && !stopped.exchange(true)) {
            show_post({show_request::key, scan_escape});
            show_post({show_request::resume});
        }
    };
    const run_outcome run = play(settings);
    EXPECT_EQ(run.status, exit_complete);

    // For each sound given: the frames of the blocks above it shown after
    // it was given and before the block's own first frame.
    int ahead_of_time = 0;
    std::string seen;
    for (const sound_given& given : sounds_given) {
        ASSERT_GE(given.low, 0) << "block " << given.block;
        EXPECT_TRUE(given.has_samples) << "block " << given.block;
        size_t first = given.frames_shown;
        while (first < times.size() && (times[first] < given.low || times[first] > given.high))
            ++first;
        if (first == times.size()) continue;  // never shown: the run ended first
        const auto above = std::count_if(times.begin() + ptrdiff_t(given.frames_shown),
                                         times.begin() + ptrdiff_t(first),
                                         [&](int64_t t) { return t > given.high; });
        seen += "block " + std::to_string(given.block) + ": " + std::to_string(above) +
                " frames above; ";
        if (above > 0) ++ahead_of_time;
    }
    EXPECT_GE(sounds_given.size(), 3u);
    EXPECT_GT(ahead_of_time, 0) << "no block's sound was given before the block above it ended: "
                                << seen;
}

// On the real clock the ticks follow wall time, and every frame shown going
// back is the uninterrupted show's frame of its tick, each tick once, in
// order back.  With a display rate told (the window's, the page's) a block
// draws only a frame for each of the display's pictures: those shown are
// still the show's own, and spaced as the display shows them.  The block
// before is made while one is shown, so frames are shown meanwhile.
struct real_clock_case {
    double display_rate;  // 0: none told
    double least_mean_gap;  // show ticks between two frames shown, on average
};

void PrintTo(const real_clock_case& c, std::ostream* out) {
    *out << c.display_rate << " pictures a second";
}

class RealClockBackwards : public testing::TestWithParam<real_clock_case> {
    void TearDown() override { show_set_display_rate(0); }
};

TEST_P(RealClockBackwards, EveryFrameBackIsTheShowsOwn) {
    const real_clock_case c = GetParam();
    std::map<int64_t, uint64_t> reference;  // by show time
    run_settings ahead = run_with(-1, 600);
    std::vector<int64_t> show_times;
    ahead.at_frame = [&](int64_t) { show_times.push_back(show_ticks()); };
    const run_outcome forward = play(ahead);
    ASSERT_EQ(show_times.size(), forward.lines.size());
    for (size_t i = 0; i < show_times.size(); ++i) reference[show_times[i]] = forward.lines[i].hash;

    show_set_display_rate(c.display_rate);
    std::vector<int64_t> times;
    std::atomic<bool> stopped{false};
    size_t while_making = 0;
    run_settings settings = run_with(500, -1);
    settings.real_clock = true;
    settings.at_frame = [&](int64_t) {
        if (times.empty()) show_post({show_request::speed, 0, -1.0});
        times.push_back(show_ticks());
        if (blocks_making_ahead()) ++while_making;
        if (times.back() < 150 && !stopped.exchange(true)) {
            show_post({show_request::key, scan_escape});
            show_post({show_request::resume});
        }
    };
    const run_outcome run = play(settings);
    ASSERT_EQ(times.size(), run.lines.size());
    size_t first = 1;
    while (first < times.size() && times[first] >= times[first - 1]) ++first;
    size_t count = 0;
    size_t i = first;
    for (; i < times.size() && times[i] >= 150; ++i, ++count) {
        EXPECT_LT(times[i], times[i - 1]) << "frame " << i;
        auto want = reference.find(times[i]);
        ASSERT_NE(want, reference.end()) << "no frame at show time " << times[i];
        EXPECT_EQ(run.lines[i].hash, want->second) << "the frame at show time " << times[i];
    }
    ASSERT_GE(count, 3u);
    const double mean_gap = double(times[first - 1] - times[i - 1]) / double(count);
    EXPECT_GE(mean_gap, c.least_mean_gap);
    EXPECT_GT(while_making, 0u) << "frames shown while the block before was made";
}

// Without a rate every tick's frame can be shown; at 35 pictures a second
// -1x shows one in four ticks, and a block keeps one in three (and the few
// at its top), so that each picture finds a frame newer than the last.
INSTANTIATE_TEST_SUITE_P(BackwardsByBlocks, RealClockBackwards,
                         testing::Values(real_clock_case{0, 1.0}, real_clock_case{35, 2.5}),
                         [](const testing::TestParamInfo<real_clock_case>& param_info) {
                             return param_info.param.display_rate > 0 ? "AtTheDisplaysRate" : "NoRateTold";
                         });

}  // namespace
