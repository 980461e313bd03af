// The viewer's requests as hands make them: from other threads, as fast as a
// thread can, while the show plays backwards on the real clock, and Esc in
// the middle of it.  Each is applied on the show's own thread and the
// frames stay the uninterrupted show's.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "control/demo_sequence.h"
#include "pc/host/keyboard.h"
#include "pc/keyboard.h"
#include "player/show_clock.h"
#include "viewer/time_keys.h"
#include "support/show_runs.h"

namespace {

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
