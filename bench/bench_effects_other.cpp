// One whole frame of the rotozoomer, the dot spiral and the end scroller,
// drawn into frame_buffer as the show draws it (the wait and the copy to
// video memory left out).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "display/display.h"
#include "effects/dot_spiral.h"
#include "effects/end_scroller.h"
#include "effects/rotozoomer.h"

namespace {

// Each effect's counter target_us is the whole-frame time it should stay
// under (half its time before the second speed pass): read it beside
// the CPU column.
std::vector<uint32_t> bench_frame(320 * 200);

// The quickest of the repetitions: the figure least disturbed by whatever
// else the machine runs.
double fastest(const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
}

// Runs set-up from the data folder so the effects draw their real pictures.
void in_data_folder(void (*setup)()) {
    std::filesystem::path previous = std::filesystem::current_path();
    std::error_code error;
    std::filesystem::current_path(ZAX_DATA_DIR, error);
    setup();
    std::filesystem::current_path(previous, error);
}

void use_bench_frame(int32_t mmx) {
    frame_buffer = bench_frame.data();
    has_mmx = mmx;
}

void rotozoom_frame(benchmark::State& state) {
    static bool ready = false;
    if (!ready) in_data_folder(rotozoom_setup), ready = true;
    use_bench_frame(int32_t(state.range(0)));
    int32_t t = 1000;
    for (auto _ : state) {
        draw_rotozoom_frame(t, overlay_masks[0], overlay_pictures[0]);
        benchmark::DoNotOptimize(frame_buffer[0]);
        t += 7;
    }
    state.counters["target_us"] = 38;
}
BENCHMARK(rotozoom_frame)
    ->ArgName("mmx")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", fastest);

// The part's frames as the show draws them, one tick apart: the first whole,
// every later one over the frame before it.
void dot_spiral_frame(benchmark::State& state) {
    static bool ready = false;
    if (!ready) in_data_folder(dot_spiral_setup), ready = true;
    use_bench_frame(int32_t(state.range(0)));
    // Through the whole schedule: zoomed in, tilted, swinging, frozen.
    int32_t t = 0;
    draw_spiral_frame(t);
    for (auto _ : state) {
        t = (t + 1) % 3640;
        draw_next_spiral_frame(t);
        benchmark::DoNotOptimize(frame_buffer[0]);
    }
    state.counters["target_us"] = 17;
}
BENCHMARK(dot_spiral_frame)
    ->ArgName("mmx")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", fastest);

// A whole frame over a screen that held something else: the part's first.
void dot_spiral_whole_frame(benchmark::State& state) {
    static bool ready = false;
    if (!ready) in_data_folder(dot_spiral_setup), ready = true;
    use_bench_frame(1);
    int32_t t = 0;
    for (auto _ : state) {
        draw_spiral_frame(t);
        benchmark::DoNotOptimize(frame_buffer[0]);
        t = (t + 1) % 3640;
    }
}
BENCHMARK(dot_spiral_whole_frame)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);

// The part's frames as the show draws them, one tick apart: the first whole,
// every later one over the frame before it (most frames leave it as it is).
void end_scroller_frame(benchmark::State& state) {
    static bool ready = false;
    if (!ready) in_data_folder(load_scroll_picture), ready = true;
    use_bench_frame(int32_t(state.range(0)));
    int32_t t = 0;
    end_scroller.scroll_offset = 0;
    draw_scroller_frame(t);
    for (auto _ : state) {
        t = (t + 1) % 2840;
        end_scroller.scroll_offset = 0;
        draw_next_scroller_frame(t);
        benchmark::DoNotOptimize(frame_buffer[0]);
    }
    state.counters["target_us"] = 11;
}
BENCHMARK(end_scroller_frame)
    ->ArgName("mmx")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", fastest);

// Frames whose picture has moved on every time: the whole blur each frame.
void end_scroller_moved_frame(benchmark::State& state) {
    static bool ready = false;
    if (!ready) in_data_folder(load_scroll_picture), ready = true;
    use_bench_frame(int32_t(state.range(0)));
    int32_t t = 0;
    for (auto _ : state) {
        draw_scroller_frame(t);
        benchmark::DoNotOptimize(frame_buffer[0]);
        t = (t + 3) % 2840;
        end_scroller.scroll_offset = 0;
    }
}
BENCHMARK(end_scroller_moved_frame)
    ->ArgName("mmx")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", fastest);

}  // namespace
