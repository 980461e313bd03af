// The capture beside the encoder's own ceiling, at each --capture-size: the
// same frames once through video_capture, which scales and converts each
// picture to YUV 4:2:0 itself as --capture does, and once already converted,
// written from memory into the very same ffmpeg command line by the same
// pipe writers.  Both carry the same sound (silence), so ffmpeg does the
// same work; the difference is what the capture costs on top of the encoder.
// Counters: each one's speed as times real time (the best of the runs taken
// in turns) and their ratio, 1 when the capture is at the ceiling; the
// share of the encoder's time our scaling and conversion of a picture takes
// (processor time against ffmpeg's, each video frame a new picture); the
// peak memory of ffmpeg and of the capture in this process (MB) at that size.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

#include <sys/resource.h>

#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/recording/capture.h"
#include "host/recording/ffmpeg.h"
#include "host/recording/pipe_writer.h"
#include "host/recording/sharp_scaler.h"
#include "host/recording/rgb_to_yuv.h"
#include "host/recording/yuv_convert.h"
#include "pc/host/audio.h"
#include "pc/video.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t ns_per_second = 1'000'000'000;
constexpr int distinct_frames = 120;  // two seconds of pictures...

// Moving patterns with edges and gradients, like the show's effects: an XOR
// texture scrolling one way, a gradient the other, a band sweeping down.
std::vector<std::vector<uint32_t>> make_pictures() {
    std::vector<std::vector<uint32_t>> pictures(distinct_frames);
    for (int t = 0; t < distinct_frames; ++t) {
        std::vector<uint32_t>& p = pictures[size_t(t)];
        p.resize(size_t(screen_width) * screen_height);
        for (int y = 0; y < screen_height; ++y)
            for (int x = 0; x < screen_width; ++x) {
                const uint32_t texture = uint32_t(((x + 3 * t) ^ (y + t)) & 0xFF);
                const uint32_t gradient = uint32_t((x + y - 2 * t) & 0xFF);
                const uint32_t band = ((y - 2 * t) & 63) < 8 ? 0xFF : texture / 2;
                p[size_t(y) * screen_width + size_t(x)] = (band << 16) | (gradient << 8) | texture;
            }
    }
    return pictures;
}

fs::path temporary_video(const char* what) {
    return fs::temp_directory_path() /
           ("zax-bench-" + std::string(what) + "-" + std::to_string(getpid()) + ".mp4");
}

// Seconds from starting ffmpeg to its finishing the file, or a failure.
struct timed_run {
    double seconds = 0;
    std::string failure;
    double memory_mb = 0;  // the capture's own peak, above what was resident before
};

// Peak resident memory: of this process since the last reset, and of the
// largest child waited for so far (the encoders), in MB.
double own_memory_mb(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::strlen(field)) / 1024;
    return 0;
}
double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}
double children_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
void reset_own_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }
double children_peak_mb() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_maxrss) / 1024;
}

timed_run through_capture(const std::vector<std::vector<uint32_t>>& pictures,
                          const capture_settings& settings, int video_frames) {
    timed_run run;
    const fs::path file = temporary_video("capture");
    reset_own_peak();
    const double resident = own_memory_mb("VmRSS:");
    video_capture capture(settings);
    const auto start = std::chrono::steady_clock::now();
    run.failure = capture.open(file.string());
    if (run.failure.empty()) {
        // Frame n at its time, each picture new: the capture converts every one.
        for (int n = 0; n < video_frames; ++n)
            capture.add_frame(pictures[size_t(n % distinct_frames)].data(),
                              n * ns_per_second / settings.frame_rate);
        run.failure = capture.finish(true, video_frames * ns_per_second / settings.frame_rate);
    }
    run.memory_mb = own_memory_mb("VmHWM:") - resident;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::error_code error;
    fs::remove(file, error);
    return run;
}

timed_run encoder_alone(const std::vector<pipe_buffer>& converted,
                        const capture_settings& settings, int video_frames) {
    timed_run run;
    const std::string ffmpeg = find_on_path("ffmpeg");
    if (ffmpeg.empty()) return {0, "ffmpeg not found"};
    const fs::path file = temporary_video("encoder");
    const int stall_ms = int(settings.stall_seconds * 1000);
    int video_fds[2] = {-1, -1};
    int sound_fds[2] = {-1, -1};
    if (pipe(video_fds) != 0 || pipe(sound_fds) != 0) return {0, "cannot make pipes"};
    for (int* fd : {&video_fds[0], &video_fds[1], &sound_fds[0], &sound_fds[1]}) *fd = high_fd(*fd);
    const int log_fd = anonymous_log_file();
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawn_error =
        spawn_encoder(ffmpeg_arguments(ffmpeg, settings, *capture_format_for("x.mp4"),
                                       file.string()),
                      log_fd < 0 ? STDERR_FILENO : log_fd, video_fds[0], sound_fds[0], child);
    ::close(video_fds[0]);
    ::close(sound_fds[0]);
    if (spawn_error != 0) {
        ::close(video_fds[1]);
        ::close(sound_fds[1]);
        if (log_fd >= 0) ::close(log_fd);
        return {0, "cannot start ffmpeg"};
    }
    {
        // The capture's own queue limits and pipe writers.
        const size_t frame = converted.front()->size();
        pipe_writer video(video_fds[1], std::max<size_t>(48 * 256000, 3 * frame), stall_ms);
        pipe_writer sound(sound_fds[1], size_t(sound_mix_rate) * 4 * 30, stall_ms);
        const int64_t sound_frames = int64_t(video_frames) * sound_mix_rate / settings.frame_rate;
        sound.push(std::make_shared<std::vector<uint8_t>>(size_t(sound_frames) * 4, 0));
        for (int n = 0; n < video_frames; ++n) video.push(converted[size_t(n % distinct_frames)]);
        video.close();
        sound.close();
    }
    run.failure = wait_for_encoder(child, stall_ms, [&file] {
        std::error_code error;  // the file's growth shows ffmpeg at work
        return uint64_t(fs::file_size(file, error));
    });
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!run.failure.empty() && log_fd >= 0) run.failure += last_lines(log_fd, 3);
    if (log_fd >= 0) ::close(log_fd);
    std::error_code error;
    fs::remove(file, error);
    return run;
}

const char* const bench_sizes[] = {"400p", "1080p", "1200p", "1440p", "2160p"};

void capture_beside_encoder(benchmark::State& state) {
    const char* size_name = bench_sizes[state.range(0)];
    const capture_settings settings = [&] {
        capture_settings s = capture_settings_for("fast", size_name);
        s.progress = false;
        return s;
    }();
    const capture_size& size = settings.size;
    // Six seconds of video at 400p, fewer at the big sizes (2160p: one second).
    const int video_frames =
        std::clamp(int(360.0 * 640 * 400 / (double(size.width) * size.height) + 0.5), 60, 360);
    const std::vector<std::vector<uint32_t>> pictures = make_pictures();
    // The frames as the capture converts them: each into the same buffer,
    // as the capture reuses its buffers, timed in processor time.
    std::vector<pipe_buffer> converted;
    sharp_scaler scaler(size);
    std::vector<uint8_t> scratch(i420_bytes(size.width, size.height));
    double convert_seconds = 0;
    for (const std::vector<uint32_t>& picture : pictures) {
        const double start = thread_seconds();
        if (size.doubled())
            double_to_i420(picture.data(), scratch.data());
        else
            scaler.scale_to_i420(picture.data(), matrix_for_height(size.height), scratch.data());
        convert_seconds += (thread_seconds() - start) / distinct_frames;
        converted.push_back(std::make_shared<std::vector<uint8_t>>(scratch));
    }
    timed_run capture, encoder;
    auto best = [](timed_run& kept, timed_run run) {
        if (!kept.failure.empty()) return;
        if (!run.failure.empty() || kept.seconds == 0 || run.seconds < kept.seconds) kept = run;
    };
    double encoder_cpu = 0;  // processor seconds ffmpeg spent a frame, encoding alone
    for (auto _ : state) {
        // Taken in turns, the best of two each: on a shared machine the
        // fastest run is the one least disturbed.
        for (int turn = 0; turn < 2; ++turn) {
            const double before = children_cpu_seconds();
            best(encoder, encoder_alone(converted, settings, video_frames));
            const double cpu = (children_cpu_seconds() - before) / video_frames;
            if (encoder_cpu == 0 || cpu < encoder_cpu) encoder_cpu = cpu;
            best(capture, through_capture(pictures, settings, video_frames));
        }
        state.SetIterationTime(capture.seconds > 0 ? capture.seconds : 1e-9);
    }
    if (!encoder.failure.empty() || !capture.failure.empty()) {
        state.SkipWithError(
            ("encoder: " + encoder.failure + "; capture: " + capture.failure).c_str());
        return;
    }
    const double video_seconds = double(video_frames) / settings.frame_rate;
    state.counters["capture_x"] = video_seconds / capture.seconds;
    state.counters["encoder_x"] = video_seconds / encoder.seconds;
    state.counters["ratio"] = encoder.seconds / capture.seconds;  // 1 = at the ceiling
    state.counters["target_ratio"] = 0.9;
    // Processor time against processor time: on a busy machine both are
    // slowed alike, and ffmpeg's time counts all its threads.
    state.counters["convert_ms"] = convert_seconds * 1000;
    state.counters["encoder_ms"] = encoder_cpu * 1000;
    state.counters["convert_share"] = convert_seconds / encoder_cpu;
    state.counters["ffmpeg_mb"] = children_peak_mb();
    state.counters["capture_mb"] = capture.memory_mb;
}
BENCHMARK(capture_beside_encoder)
    ->DenseRange(0, int(std::size(bench_sizes)) - 1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

namespace {

// A 1080p recording with the monitor's look beside the same with sharp
// pixels: the whole capture (the look or the scaler, the conversion, x264),
// as times real time, the best of three runs taken in turns.
void capture_look(benchmark::State& state) {
    const picture_look look = state.range(0) ? picture_look::crt : picture_look::sharp;
    capture_settings settings = capture_settings_for("fast", "1080p", look);
    settings.progress = false;
    const int video_frames = 120;  // two seconds, every picture new
    const std::vector<std::vector<uint32_t>> pictures = make_pictures();
    timed_run kept;
    for (auto _ : state) {
        for (int turn = 0; turn < 3; ++turn) {
            timed_run run = through_capture(pictures, settings, video_frames);
            if (!run.failure.empty()) {
                kept = run;
                break;
            }
            if (kept.seconds == 0 || run.seconds < kept.seconds) kept = run;
        }
        state.SetIterationTime(kept.seconds > 0 ? kept.seconds : 1e-9);
    }
    if (!kept.failure.empty()) {
        state.SkipWithError(kept.failure.c_str());
        return;
    }
    state.counters["x_real_time"] = double(video_frames) / settings.frame_rate / kept.seconds;
    state.counters["ms_per_frame"] = kept.seconds * 1000 / video_frames;
}
BENCHMARK(capture_look)
    ->ArgName("crt")
    ->DenseRange(0, 1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// Our scaling and conversion of one new picture at each size, on one core:
// the capture's whole cost per picture before the encoder (µs a frame).
void scale_and_convert(benchmark::State& state) {
    capture_size size;
    parse_capture_size(bench_sizes[state.range(0)], size);
    const std::vector<std::vector<uint32_t>> pictures = make_pictures();
    sharp_scaler scaler(size);
    std::vector<uint8_t> out(i420_bytes(size.width, size.height));
    size_t n = 0;
    for (auto _ : state) {
        const uint32_t* picture = pictures[n++ % pictures.size()].data();
        if (size.doubled())
            double_to_i420(picture, out.data());
        else
            scaler.scale_to_i420(picture, matrix_for_height(size.height), out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(scale_and_convert)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

}  // namespace
