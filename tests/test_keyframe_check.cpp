// Keyframes hold the whole machine.  A state a keyframe forgets keeps, after
// a restore, whatever the machine held before it: so each keyframe here is
// restored while the machine stands far from it (half a show away, another
// part), run on to the next keyframe point and compared there, byte for byte
// and device by device, with the keyframe the uninterrupted show kept; the
// frames and the sound in between are the uninterrupted show's too.  The
// sound kit is compared by the frame it counts as heard as well as by its
// state: a count of its own left out of the state runs ahead after a
// restore, where neither the status nor the sound shows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "control/demo_sequence.h"
#include "control/music_control.h"
#include "control/show_timeline.h"
#include "control/tick_clock.h"
#include "display/display.h"
#include "effects/dot_spiral_vector.h"
#include "effects/end_scroller.h"
#include "effects/glow_particles.h"
#include "effects/rotozoomer.h"
#include "effects/title.h"
#include "effects/tunnel.h"
#include "effects/tunnel_part.h"
#include "player/player_internal.h"
#include "pictures/pixel_ops.h"
#include "support/show_runs.h"

namespace {

// A difference the check found, named where the memory is a state of the show's.
std::string described(const keyframe_difference& d) {
    const struct {
        const void* start;
        const char* name;
    } states[] = {{&playing_part, "playing_part"},
                  {&tick_count, "tick_count"},
                  {&tick_accumulator, "tick_accumulator"},
                  {&play_status, "play_status"},
                  {&title, "title"},
                  {&tunnel, "tunnel"},
                  {&tunnel_driver, "tunnel_driver"},
                  {&random_cursor, "random_cursor"},
                  {&rotozoom, "rotozoom"},
                  {&ray_centre_x, "ray_centre_x"},
                  {&ray_centre_y, "ray_centre_y"},
                  {&dot_spiral, "dot_spiral"},
                  {&spiral_paths::drawing, "the spiral's drawing"},
                  {&end_scroller, "end_scroller"},
                  {frame_buffer, "frame_buffer"},
                  {working_texture, "working_texture"}};
    for (const auto& state : states) {
        if (!d.memory || state.start != d.memory) continue;
        const size_t counter_value = d.what.find(" is ");  // "counter 0 is 138, kept 139"
        if (d.what.starts_with("counter") && counter_value != std::string::npos)
            return state.name + d.what.substr(counter_value);
        return state.name + std::string(" differs from byte ") + std::to_string(d.first_byte);
    }
    return d.what;
}

// Show times of the keyframes kept, first to last.
std::vector<int64_t> keyframe_ticks() {
    std::vector<int64_t> ticks;
    for (int64_t k = keyframes_last(); k >= 0; k = latest_keyframe_before(k)) {
        if (!ticks.empty() && k == ticks.back()) break;  // the first serves any target
        ticks.push_back(k);
    }
    std::reverse(ticks.begin(), ticks.end());
    return ticks;
}

// The keyframes an uninterrupted run makes, unseen, up to the last frame.
std::vector<int64_t> keyframes_of_the_show() {
    play(run_with(show_last_frame_tick, -1));
    return keyframe_ticks();
}

// Every keyframe restored twice, each time while the machine stands at
// another moment: first from the show's last frames back to its start, each
// with the machine two keyframes after it (where a state that grows in
// its part has grown on, and the part before has finished), then every
// other one on from the start, each with the machine a keyframe before it
// (where such a state has not grown yet).  A state only the part itself
// changes stands where the part's last run left it, so a restore right
// after the run up to the same keyframe would not tell it was forgotten.
// A seek to one tick past a keyframe restores that keyframe; the next seek
// comes one tick past the next keyframe point, where the check has compared
// the machine with the keyframe kept there.  The last keyframe goes last:
// the show then ends.
TEST(Keyframes, EachRestoredFarFromItRunsIntoTheNextExactly) {
    const std::vector<int64_t> kept = keyframes_of_the_show();
    ASSERT_GT(kept.size(), size_t(demo_part_count));
    const size_t last = kept.size() - 1;
    std::vector<size_t> order;
    for (size_t i = last; i-- > 0;) order.push_back(i);
    for (size_t first : {0, 1})
        for (size_t i = first; i < last; i += 2) order.push_back(i);
    order.push_back(last);

    const int64_t far_moment = show_last_frame_tick - 2;
    std::string keys;
    int64_t at = far_moment;
    for (size_t i : order) {
        keys += (keys.empty() ? "" : ",") +
                ("seek@" + std::to_string(at) + "=" + std::to_string(kept[i] + 1) + "t");
        if (i + 1 < kept.size()) at = kept[i + 1] + 1;
    }

    std::map<int64_t, std::vector<std::string>> checked;
    keyframes_check_at_points(
        [&](int64_t tick, const std::vector<keyframe_difference>& differences) {
            std::vector<std::string>& said = checked[tick];
            for (const keyframe_difference& d : differences) said.push_back(described(d));
        });
    const run_outcome run = play(run_with(-1, -1, keys, true));
    keyframes_check_at_points(nullptr);
    EXPECT_EQ(run.status, exit_complete);

    // The machine at every keyframe point reached after a restore.
    EXPECT_EQ(keyframe_ticks(), kept) << "the keyframes are those of the uninterrupted show";
    for (size_t i : order) {
        if (i + 1 == kept.size()) continue;
        const auto found = checked.find(kept[i + 1]);
        ASSERT_NE(found, checked.end()) << "no check at " << kept[i + 1];
        std::string said;
        for (const std::string& line : found->second) said += "\n  " + line;
        EXPECT_TRUE(found->second.empty())
            << "restored at " << kept[i] << ", at " << kept[i + 1] << ":" << said;
    }

    // The frames: the first stretch is the uninterrupted show up to the far
    // moment, each later one a restored keyframe's run to the next.
    const auto parts = stretches(run.lines);
    ASSERT_EQ(parts.size(), order.size() + 1);
    const std::vector<frame_line>& whole = parts[0];
    for (size_t p = 1; p < parts.size(); ++p) {
        const int64_t from = parts[p].front().platform_tick;
        EXPECT_EQ(from, kept[order[p - 1]] + 1);
        const std::vector<frame_line> expected = lines_from(whole, from, int64_t(parts[p].size()));
        const std::vector<frame_line> seen(parts[p].begin(), parts[p].begin() + expected.size());
        EXPECT_TRUE(seen == expected) << "the frames after restoring " << kept[order[p - 1]];
        EXPECT_FALSE(expected.empty()) << kept[order[p - 1]];
    }

    // The sound: each stretch heard from its first frame's tick on, 315
    // stereo frames a tick, between two restarts of the output; the first
    // is the uninterrupted show's.
    std::vector<size_t> cuts = {0};
    cuts.insert(cuts.end(), run.sound_restarts.begin(), run.sound_restarts.end());
    cuts.push_back(run.sound.size());
    std::vector<std::pair<size_t, size_t>> heard;  // [first, end) samples of each stretch
    for (size_t c = 0; c + 1 < cuts.size(); ++c)
        if (cuts[c + 1] != cuts[c])
            heard.emplace_back(cuts[c], cuts[c + 1]);  // else a seek's silence
    ASSERT_EQ(heard.size(), parts.size());
    const auto [whole_first, whole_end] = heard[0];
    for (size_t p = 1; p < parts.size(); ++p) {
        const size_t from = whole_first + size_t(parts[p].front().platform_tick) * 315 * 2;
        const size_t length =
            std::min(heard[p].second - heard[p].first, whole_end - std::min(whole_end, from));
        EXPECT_TRUE(std::equal(run.sound.begin() + ptrdiff_t(heard[p].first),
                               run.sound.begin() + ptrdiff_t(heard[p].first + length),
                               run.sound.begin() + ptrdiff_t(from)))
            << "the sound after restoring " << kept[order[p - 1]];
    }
}

// A part that has nothing to show when come back into from a keyframe
// leaves the next part its entry: here the tunnel, its maps gone from under
// it while the machine stands in it, then restored into.  The pass goes on
// from the keyframe; the next tunnel pass has nothing to show, but the
// rotozoom pass between them plays as the uninterrupted show's.
TEST(Keyframes, APartComeBackIntoLeavesTheNextOneItsEntry) {
    const int64_t in_tunnel = demo_part_start(3) + 300;  // tunnel pass 2
    const int64_t rotozoom_from = demo_part_start(4);
    const int64_t rotozoom_to = demo_part_start(5) - 2;
    const run_outcome reference = play(run_with(in_tunnel, rotozoom_to + 1));

    run_settings settings = run_with(
        in_tunnel, rotozoom_to + 1,
        "seek@" + std::to_string(in_tunnel + 10) + "=" + std::to_string(in_tunnel + 1) + "t");
    settings.at_frame = [&](int64_t tick) {
        if (tick == in_tunnel) tunnel_ready = false;  // no maps: no tunnel pass can begin
    };
    const run_outcome run = play(settings);
    const std::vector<frame_line> expected = lines_from(reference.lines, rotozoom_from);
    ASSERT_FALSE(expected.empty());
    std::vector<frame_line> seen;
    for (const frame_line& line : run.lines)
        if (line.platform_tick >= rotozoom_from) seen.push_back(line);
    EXPECT_TRUE(seen == expected) << seen.size() << " frames of the rotozoom pass, "
                                  << expected.size() << " expected";
}

}  // namespace
