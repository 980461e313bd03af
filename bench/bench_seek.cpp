// Seeks: the time from a seek to its target's frame, for 60 targets spread
// over the show, in each direction, under the simulated clock with no
// output but a timer (the picture a window would then draw is not counted):
// the wall time, and the processor time (what the seek costs on a shared
// machine, where the wall clock also counts other processes).  The show
// first runs through to its end unseen, keeping its keyframes, as a viewer's
// show has them made ahead.  Back: each target from a later point.
// Forward: each target from the show's first frame.  Either is a keyframe
// restored and the show run on unseen from it to the target.  Counters: the
// worst and the median seek, in seconds, wall (worst_s, median_s) and
// processor (worst_cpu_s, median_cpu_s); the keyframes kept (keyframes) and
// the memory they hold (keyframe_mb).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>

#include "fresh_process.h"
#include "control/demo_sequence.h"
#include "pc/host/audio.h"
#include "pc/host/clock.h"
#include "pc/host/console.h"
#include "pc/host/keyboard.h"
#include "pc/host/runtime.h"
#include "player/show_clock.h"
#include "pc/host/video.h"

namespace {

using steady = std::chrono::steady_clock;
constexpr int target_count = 60;

struct seek_times {
    double seconds[target_count] = {};
    double cpu_seconds[target_count] = {};
    int done = 0;
    show_keyframe_figures keyframes{};
};

int64_t target(int k) { return int64_t(k + 1) * demo_last_frame() / (target_count + 1); }

// The processor time of this thread: the replay runs on it alone (the
// simulated clock has no timer thread), so it is the seek's cost whatever
// else the machine runs.
double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Issues the seeks from the frames as they come and times each to its frame.
struct seek_driver : picture_output {
    bool backward = false;
    seek_times times;
    int next = 0;              // the seek to time next
    int64_t waiting_for = -1;  // the target of the seek under way
    bool returning = false;    // forward: on the way back to the start, untimed
    steady::time_point issued;
    double issued_cpu = 0;

    void issue(int k) {
        waiting_for = target(k);
        issued = steady::now();
        issued_cpu = thread_cpu_seconds();
        show_post({show_request::seek, waiting_for});
    }
    void frame(const presented_frame& f) override {
        if (times.done == target_count) return;
        if (waiting_for < 0) {  // the first frame, at the show's end: the first seek
            if (backward) {
                issue(target_count - 1 - next);
            } else {
                returning = true;
                waiting_for = 0;
                show_post({show_request::seek, 0});
            }
            return;
        }
        if (returning) {
            if (f.platform_tick > 2) return;
            returning = false;
            issue(next);
            return;
        }
        if (f.platform_tick != waiting_for) return;
        times.cpu_seconds[times.done] = thread_cpu_seconds() - issued_cpu;
        times.seconds[times.done++] = std::chrono::duration<double>(steady::now() - issued).count();
        ++next;
        if (times.done == target_count) {
            times.keyframes = show_keyframes();
            keyboard_hold_escape_forever();  // the rest of the show runs out
        } else if (backward) {
            issue(target_count - 1 - next);
        } else {
            returning = true;
            show_post({show_request::seek, 0});
        }
    }
};

seek_times run_seeks(bool backward) {
    std::error_code ignored;
    std::filesystem::current_path(ZAX_DATA_DIR, ignored);
    console_capture_output(true);
    console_feed_input("0");
    seek_driver driver;
    driver.backward = backward;
    video_set_output(&driver);
    sound_set_output(nullptr);
    timer_start(clock_kind::simulated);
    show_reset();
    show_set_start(demo_last_frame() - 10);
    show_run(demo_main, demo_power_on);
    timer_shutdown();
    video_set_output(nullptr);
    console_take_output();
    return driver.times;
}

void report(benchmark::State& state, bool backward) {
    seek_times times;
    for (auto _ : state) times = in_fresh_process<seek_times>([=] { return run_seeks(backward); });
    if (times.done != target_count) {
        state.SkipWithError("the seeks did not all reach their frames");
        return;
    }
    auto worst_and_median = [&](double* seconds, const char* worst, const char* median) {
        std::sort(seconds, seconds + target_count);
        state.counters[worst] = seconds[target_count - 1];
        state.counters[median] = (seconds[target_count / 2 - 1] + seconds[target_count / 2]) / 2;
    };
    worst_and_median(times.seconds, "worst_s", "median_s");
    worst_and_median(times.cpu_seconds, "worst_cpu_s", "median_cpu_s");
    state.counters["target_s"] = 0.010;  // the worst seek, natively: within a frame
    state.counters["keyframes"] = times.keyframes.count;
    state.counters["keyframe_mb"] = double(times.keyframes.bytes) / double(1 << 20);
}

void BM_SeekBack(benchmark::State& state) { report(state, true); }
void BM_SeekForward(benchmark::State& state) { report(state, false); }

}  // namespace

BENCHMARK(BM_SeekBack)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_SeekForward)->Unit(benchmark::kSecond)->Iterations(1);
