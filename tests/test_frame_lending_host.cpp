// Keyframes made ahead on a host without threads that lends the program the
// rest of its display frames (a page): the pieces run in that rest, once the
// host has had its turn, never when the host's next frame is due already,
// and the first piece, whose costs nothing has measured yet, comes out after
// one frame.  The host here is a stand-in: its waits sleep as asked, and
// its spare turn says a fixed time to its next frame.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "control/demo_sequence.h"
#include "control/show_timeline.h"
#include "pc/host/clock.h"
#include "player/show_clock.h"
#include "support/show_runs.h"

namespace {

int64_t lent_ns = 0;              // what the stand-in's spare turn says
std::vector<int> kept_at_spares;  // the keyframes kept at each of its spare turns

void sleeping_host_wait(int64_t ns) {
    if (ns > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
}

int64_t fixed_spare() {
    kept_at_spares.push_back(show_keyframes().count);
    return lent_ns;
}

// Two seconds of show on the real clock, on the stand-in host lending `ns`:
// the keyframes kept at its end.
int keyframes_kept_lending(int64_t ns) {
    lent_ns = ns;
    kept_at_spares.clear();
    timer_set_host_wait(sleeping_host_wait);
    timer_set_host_spare(fixed_spare);
    show_set_parts({0}, show_last_frame_tick);
    int kept = 0;
    run_settings settings = run_with(-1, 280);
    settings.real_clock = true;
    settings.at_frame = [&](int64_t) { kept = show_keyframes().count; };
    const run_outcome run = play(settings);
    show_set_parts({}, -1);
    timer_set_host_spare(nullptr);
    timer_set_host_wait(nullptr);
    EXPECT_EQ(run.status, exit_complete) << "lending " << ns << " ns";
    return kept;
}

}  // namespace

// Lent the rest of a frame, or a hidden page's turns (it cannot say when its
// next frame comes), the keyframes are made ahead of the two seconds played;
// a host whose next frame is due whenever it is asked gets no piece, and
// only the first keyframe, kept as the show began, is there.
TEST(FrameLendingHost, MakesKeyframesOnlyInTheRestOfAFrame) {
    struct lending {
        int64_t ns;
        bool made;
    };
    for (const lending& l : {lending{12'000'000, true}, lending{-1, true}, lending{0, false}}) {
        const int kept = keyframes_kept_lending(l.ns);
        EXPECT_FALSE(kept_at_spares.empty()) << "the host was never lent a turn: " << l.ns;
        if (l.made) {
            EXPECT_GT(kept * keyframe_interval_ticks, 4 * 140) << "lending " << l.ns << " ns";
        } else {
            EXPECT_EQ(kept, 1) << "a piece ran while the host's frame was due";
        }
    }
}

// However much the host lends, the first piece runs one frame of the show
// and comes out: at the second spare turn no keyframe has been added yet
// (the first piece went from the first keyframe, and the next is 140 ticks
// on), where a first piece that ran its whole 25 ms, on going in and out
// taken to cost what they never had been measured at, made several.
TEST(FrameLendingHost, TheFirstPieceComesOutAfterOneFrame) {
    keyframes_kept_lending(25'000'000);
    ASSERT_GE(kept_at_spares.size(), 2u);
    EXPECT_EQ(kept_at_spares[0], 1);
    EXPECT_EQ(kept_at_spares[1], 1) << "the first piece ran on past its first frame";
}
