// The capture beside the encoder's own ceiling, in one run: the same frames
// once through video_capture, which doubles and converts each picture to
// YUV 4:2:0 itself as --capture does, and once already converted, written
// from memory into the very same ffmpeg command line by the same pipe
// writers.  Both carry the same sound (silence), so ffmpeg does the same
// work; the difference is what the capture costs on top of the encoder.
// Counters: each one's speed as times real time (the best of three runs
// taken in turns) and their ratio, 1 when the capture is at the ceiling.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/capture.h"
#include "host/ffmpeg.h"
#include "host/pipe_writer.h"
#include "host/yuv_convert.h"
#include "pc/host/audio.h"
#include "pc/video.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t ns_per_second = 1'000'000'000;
constexpr int distinct_frames = 120;  // two seconds of pictures...
constexpr int rounds = 3;             // ...shown three times: six seconds of video
constexpr int video_frames = distinct_frames * rounds;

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
};

timed_run through_capture(const std::vector<std::vector<uint32_t>>& pictures,
                          const capture_settings& settings) {
    timed_run run;
    const fs::path file = temporary_video("capture");
    video_capture capture(settings);
    const auto start = std::chrono::steady_clock::now();
    run.failure = capture.open(file.string());
    if (run.failure.empty()) {
        // Frame n at n/60 s, each picture new: the capture converts every one.
        for (int n = 0; n < video_frames; ++n)
            capture.add_frame(pictures[size_t(n % distinct_frames)].data(),
                              n * ns_per_second / settings.frame_rate);
        run.failure = capture.finish(true, video_frames * ns_per_second / settings.frame_rate);
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::error_code error;
    fs::remove(file, error);
    return run;
}

timed_run encoder_alone(const std::vector<pipe_buffer>& converted,
                        const capture_settings& settings) {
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
        spawn_encoder(ffmpeg_arguments(ffmpeg, settings, *capture_format_for("x.mp4"), file.string()),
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
        pipe_writer video(video_fds[1], 48 * doubled_i420_bytes, stall_ms);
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

void capture_beside_encoder(benchmark::State& state) {
    const capture_settings settings = [] {
        capture_settings s;
        s.progress = false;
        return s;
    }();
    const std::vector<std::vector<uint32_t>> pictures = make_pictures();
    std::vector<pipe_buffer> converted;
    for (const std::vector<uint32_t>& picture : pictures) {
        converted.push_back(std::make_shared<std::vector<uint8_t>>(doubled_i420_bytes));
        double_to_i420(picture.data(), converted.back()->data());
    }
    // Taken in turns, the best of three each: on a shared machine the
    // fastest run is the one least disturbed.
    timed_run capture, encoder;
    auto best = [](timed_run& kept, timed_run run) {
        if (!kept.failure.empty()) return;
        if (!run.failure.empty() || kept.seconds == 0 || run.seconds < kept.seconds) kept = run;
    };
    for (auto _ : state) {
        for (int turn = 0; turn < 3; ++turn) {
            best(encoder, encoder_alone(converted, settings));
            best(capture, through_capture(pictures, settings));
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
}
BENCHMARK(capture_beside_encoder)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
