// Playing backwards at -1x on the real clock, as a viewer plays it: the
// frames shown a second (each one a frame the outputs are handed), over five
// seconds of wall time from a minute into the show, with no output but a
// counter (the picture a window would then draw is not counted), and the
// processor time the process used meanwhile (all its threads), as seconds a
// second.  Counters: frames_per_s (at most 140, one a tick), cpu_share,
// show_s_per_s (the show time gone back a second of wall time: 1 at -1x
// when nothing holds it up) and restores (keyframes restored a second).
// The argument is the display's pictures a second the host tells the show
// (0: none, as headless; 60: a window on a 60 Hz monitor, which then draws
// at most 60 frames a second going back).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>

#include "fresh_process.h"
#include "control/demo_sequence.h"
#include "pc/host/audio.h"
#include "pc/host/clock.h"
#include "pc/host/console.h"
#include "pc/host/keyboard.h"
#include "pc/host/machine_state.h"
#include "pc/host/runtime.h"
#include "pc/host/video.h"
#include "pc/keyboard.h"
#include "player/show_clock.h"

namespace {

using steady = std::chrono::steady_clock;
constexpr int64_t start_tick = 60 * show_ticks_per_second;
constexpr double window_seconds = 5.0;

struct backwards_figures {
    int64_t frames = 0;
    double seconds = 0, cpu_seconds = 0;
    int64_t show_ticks_back = 0;
    int64_t restores = 0;
};

double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Turns the show backwards at its first frame, then counts the frames shown
// for window_seconds from the first one backwards.
struct backwards_counter : picture_output {
    backwards_figures figures;
    bool turned = false, done = false;
    int64_t first_back = -1;
    steady::time_point began;
    double began_cpu = 0;
    int64_t began_restores = 0;

    void frame(const presented_frame&) override {
        if (done) return;
        const int64_t tick = show_ticks();
        if (!turned) {
            turned = true;
            show_post({show_request::speed, 0, -1.0});
            return;
        }
        if (first_back < 0) {
            if (tick >= start_tick) return;
            first_back = tick;
            began = steady::now();
            began_cpu = process_cpu_seconds();
            began_restores = show_keyframes().restores;
            return;
        }
        ++figures.frames;
        figures.seconds = std::chrono::duration<double>(steady::now() - began).count();
        if (figures.seconds < window_seconds) return;
        figures.cpu_seconds = process_cpu_seconds() - began_cpu;
        figures.show_ticks_back = first_back - tick;
        figures.restores = show_keyframes().restores - began_restores;
        done = true;
        show_post({show_request::key, scan_escape});  // the show runs out from here
        show_post({show_request::speed, 0, 1.0});
    }
};

backwards_figures run_backwards(double display_rate) {
    std::error_code ignored;
    std::filesystem::current_path(ZAX_DATA_DIR, ignored);
    keyboard_reset();
    console_capture_output(true);
    console_feed_input("0");
    show_reset();
    show_set_display_rate(display_rate);
    backwards_counter counter;
    video_set_output(&counter);
    sound_set_output(nullptr);
    timer_start(clock_kind::real);
    machine_power_on();
    timer_pace(clock_kind::real);
    demo_power_on();
    show_set_start(start_tick);
    show_run(demo_main, demo_power_on);
    timer_shutdown();
    video_set_output(nullptr);
    console_take_output();
    return counter.figures;
}

void BM_BackwardsFrames(benchmark::State& state) {
    backwards_figures figures;
    const double rate = double(state.range(0));
    for (auto _ : state)
        figures = in_fresh_process<backwards_figures>([rate] { return run_backwards(rate); });
    if (figures.frames == 0 || figures.seconds <= 0) {
        state.SkipWithError("the show did not play backwards");
        return;
    }
    state.counters["frames_per_s"] = double(figures.frames) / figures.seconds;
    state.counters["cpu_share"] = figures.cpu_seconds / figures.seconds;
    state.counters["show_s_per_s"] =
        double(figures.show_ticks_back) / double(show_ticks_per_second) / figures.seconds;
    state.counters["restores_per_s"] = double(figures.restores) / figures.seconds;
}

}  // namespace

BENCHMARK(BM_BackwardsFrames)->Arg(0)->Arg(60)->Unit(benchmark::kSecond)->Iterations(1);
