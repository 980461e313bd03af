// Starts and seeks played with a sound output, each against an
// uninterrupted run of its own with sound: the frames and the sound after a
// start or a restored keyframe, sample for sample, and the platform clock a
// replay keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "control/demo_sequence.h"
#include "control/show_timeline.h"
#include "pc/keyboard.h"
#include "player/show_clock.h"
#include "support/show_runs.h"

namespace {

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

}  // namespace

// The keyframes made ahead run the show in the viewer's waits, its machine
// held aside: what it hears meanwhile is the song, sample for sample, from
// where its show began on.  The run goes on until 30 keyframes are made and
// two seconds of show have been heard (a deadline only a hang reaches), then
// Esc ends it.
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
        const bool enough = show_keyframes().count >= 30 && show_ticks() >= 300;
        if (ended || (!enough && show_ticks() < reach - 300)) return;
        ended = true;
        ended_at = show_ticks();
        show_post({show_request::key, scan_escape});
    };
    const run_outcome run = play(settings);
    show_set_parts({}, -1);
    ASSERT_TRUE(ended);
    EXPECT_GE(show_keyframes().count, 30) << "the keyframes stopped being made";
    // The longest stretch the output played without starting again: from
    // the start's boot to the Esc (after which the show's end is silent).
    std::vector<size_t> bounds{0};
    bounds.insert(bounds.end(), run.sound_restarts.begin(), run.sound_restarts.end());
    bounds.push_back(run.sound.size());
    size_t from = 0, to = 0;
    for (size_t i = 1; i < bounds.size(); ++i)
        if (bounds[i] - bounds[i - 1] > to - from) from = bounds[i - 1], to = bounds[i];
    ASSERT_GT(to, from + 8192);
    const std::vector<int16_t> heard(run.sound.begin() + ptrdiff_t(from),
                                     run.sound.begin() + ptrdiff_t(to));
    auto at = std::search(song.sound.begin(), song.sound.end(), heard.begin(), heard.begin() + 8192);
    ASSERT_NE(at, song.sound.end()) << "the sound heard is not the song's";
    // Up to the Esc (the show's shut-down follows it): 315 stereo frames a tick.
    const size_t began = size_t(at - song.sound.begin());
    ASSERT_GT(size_t(ended_at) * 630, began + 8192);
    const size_t compared = std::min(heard.size(), size_t(ended_at) * 630 - began);
    EXPECT_TRUE(std::equal(heard.begin(), heard.begin() + ptrdiff_t(compared), at))
        << "the sound heard while keyframes were made differs from the song";
}
