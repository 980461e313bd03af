// The whole show under the simulated clock, once with no output, once with
// the frame log and once captured to an MP4 through ffmpeg.  Counters:
// frames the show presented per wall second (fps) and how many times faster
// than real time the show ran (x_real_time = simulated show seconds / wall
// seconds).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "control/demo_sequence.h"
#include "host/files/frame_log.h"
#include "host/recording/capture.h"
#include "pc/host/audio.h"
#include "pc/host/clock.h"
#include "pc/host/console.h"
#include "pc/host/runtime.h"
#include "pc/host/video.h"

namespace fs = std::filesystem;

namespace {

struct frame_counter : picture_output {
    int64_t frames = 0;
    void frame(const presented_frame&) override { ++frames; }  // the screen is never read
};

// What one run of the show reports back from its process.
struct show_result {
    int status = -1;
    double wall_seconds = 0;
    int64_t show_ns = 0;
    int64_t frames = 0;        // frames the show presented
    int64_t video_frames = 0;  // frames in the video file
    double file_mb = 0;
    char failure[512] = {};
};

// Each run starts in a process of its own, as the program does: the show
// sets its state up once and never tears it down, and the other benchmarks
// in this program leave the effects' globals as they drew them.
show_result in_fresh_process(show_result (*run)()) {
    show_result result;
    int fds[2];
    if (pipe(fds) != 0) return result;
    pid_t pid = fork();
    if (pid == 0) {
        ::close(fds[0]);
        show_result child = run();
        const char* p = reinterpret_cast<const char*>(&child);
        for (size_t n = 0; n < sizeof child;) {
            ssize_t done = ::write(fds[1], p + n, sizeof child - n);
            if (done <= 0) break;
            n += size_t(done);
        }
        _exit(0);
    }
    ::close(fds[1]);
    char* p = reinterpret_cast<char*>(&result);
    size_t n = 0;
    while (pid > 0 && n < sizeof result) {
        ssize_t done = ::read(fds[0], p + n, sizeof result - n);
        if (done <= 0) break;
        n += size_t(done);
    }
    ::close(fds[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    if (n != sizeof result) {
        result = show_result{};
        std::snprintf(result.failure, sizeof result.failure,
                      "the show's process ended without a result");
    }
    return result;
}

// One whole run of the show, the menu answered "0" (32-bit mode), the
// console's lines kept out of the table.
void run_show(show_result& result, picture_output* extra_picture, audio_output* audio) {
    std::error_code error;
    fs::current_path(ZAX_DATA_DIR, error);
    console_capture_output(true);
    console_feed_input("0");
    frame_counter counter;
    video_set_output(&counter);
    if (extra_picture) video_add_output(extra_picture);
    sound_set_output(audio);
    timer_start(clock_kind::simulated);

    auto start = std::chrono::steady_clock::now();
    try {
        result.status = demo_main();
    } catch (const program_exit& end) {
        result.status = end.status;
    }
    result.wall_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.show_ns = timer_now_ns();
    result.frames = counter.frames;
    timer_shutdown();
    sound_set_output(nullptr);
    video_set_output(nullptr);
    console_take_output();
    if (result.status != exit_complete)
        std::snprintf(result.failure, sizeof result.failure, "the show ended with status %d",
                      result.status);
}

show_result plain_show() {
    show_result result;
    run_show(result, nullptr, nullptr);
    return result;
}

// With --frame-log to a temporary file: the log's hashing runs on threads
// of its own, so this should take hardly longer than plain_show.
show_result logged_show() {
    show_result result;
    fs::path file = fs::temp_directory_path() / ("zax-bench-" + std::to_string(getpid()) + ".log");
    show_frame_log log;
    std::string failure = log.open(file.string());
    if (failure.empty()) {
        run_show(result, &log, nullptr);
        failure = log.close();
    }
    std::error_code error;
    fs::remove(file, error);
    if (!failure.empty() && !result.failure[0])
        std::snprintf(result.failure, sizeof result.failure, "%s", failure.c_str());
    return result;
}

// Written to a temporary MP4 the way --capture writes it; the wall time
// runs from starting ffmpeg to its finishing the file.
show_result captured_show() {
    show_result result;
    fs::path file = fs::temp_directory_path() / ("zax-bench-" + std::to_string(getpid()) + ".mp4");
    capture_settings settings;
    settings.progress = false;
    video_capture capture(settings);
    auto start = std::chrono::steady_clock::now();
    std::string failure = capture.open(file.string());
    if (failure.empty()) {
        run_show(result, capture.picture(), capture.audio());
        failure = capture.finish(result.status == exit_complete, result.show_ns);
    }
    result.wall_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.video_frames = capture.video_frames();
    std::error_code error;
    result.file_mb = double(fs::file_size(file, error)) / 1e6;
    fs::remove(file, error);
    if (!failure.empty() && !result.failure[0])
        std::snprintf(result.failure, sizeof result.failure, "%s", failure.c_str());
    return result;
}

void measure(benchmark::State& state, show_result (*run)()) {
    show_result result;
    for (auto _ : state) {
        result = in_fresh_process(run);
        state.SetIterationTime(result.wall_seconds > 0 ? result.wall_seconds : 1e-9);
    }
    if (result.failure[0]) {
        state.SkipWithError(result.failure);
        return;
    }
    const double show_seconds = double(result.show_ns) / 1e9;
    state.counters["fps"] = double(result.frames) / result.wall_seconds;
    state.counters["x_real_time"] = show_seconds / result.wall_seconds;
    state.counters["target_x"] = run == plain_show ? 100 : 0;
    state.counters["show_s"] = show_seconds;
    if (result.video_frames) {
        state.counters["video_frames"] = double(result.video_frames);
        state.counters["MB"] = result.file_mb;
    }
}

void whole_show(benchmark::State& state) { measure(state, plain_show); }
BENCHMARK(whole_show)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void whole_show_frame_log(benchmark::State& state) { measure(state, logged_show); }
BENCHMARK(whole_show_frame_log)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void whole_show_capture_mp4(benchmark::State& state) { measure(state, captured_show); }
BENCHMARK(whole_show_capture_mp4)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
