// The monitor's look: one picture drawn at the window sizes it must look
// right at, on each vector path; and what the window costs a core while the
// show presents 140 frames a second and the window draws 60, with and
// without the look, on a virtual X server of its own (Xvfb).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "viewer/crt_look.h"
#include "host/window/window.h"

namespace {

// Smooth colour with hard-edged bright shapes, like the show's frames.
std::vector<uint32_t> bench_picture() {
    std::vector<uint32_t> p(320 * 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            uint32_t r = uint32_t(128 + 120 * std::sin(x * 0.05 + y * 0.02));
            uint32_t g = uint32_t(128 + 120 * std::sin(y * 0.07));
            uint32_t b = ((x / 16 + y / 16) & 1) ? 240 : 20;
            p[size_t(y * 320 + x)] = r << 16 | g << 8 | b;
        }
    return p;
}

void crt_frame(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const int32_t level = int32_t(std::min<int64_t>(state.range(2), crt_vector_level()));
    std::vector<uint32_t> source = bench_picture(), out(size_t(w) * size_t(h));
    crt_look crt;
    crt.draw(source.data(), w, h, out.data(), level);  // the size's tables
    for (auto _ : state) {
        crt.draw(source.data(), w, h, out.data(), level);
        benchmark::DoNotOptimize(out.data());
        source[size_t(state.iterations() % 64000)] ^= 0x010101;
    }
    if (level == crt_vector_level()) {
        if (w == 1440) state.counters["target_us"] = 2000;
        if (w == 2880) state.counters["target_us"] = 8000;
    }
}
BENCHMARK(crt_frame)
    ->ArgNames({"w", "h", "simd"})
    ->Args({960, 720, 2})
    ->Args({1440, 1080, 0})
    ->Args({1440, 1080, 1})
    ->Args({1440, 1080, 2})
    ->Args({2880, 2160, 2})
    ->Unit(benchmark::kMicrosecond);

// An X server of our own for the window, gone again when the run ends.
struct own_xvfb {
    pid_t pid = -1;
    std::string saved_display;
    bool had_display = false;
    own_xvfb() {
        if (access("/usr/bin/Xvfb", X_OK) != 0) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            ::close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                  "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(fds[1]);
        // The server writes its display's number and a newline once it is ready.
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) {
            stop();
            return;
        }
        if (const char* d = std::getenv("DISPLAY")) saved_display = d, had_display = true;
        setenv("DISPLAY", (":" + number).c_str(), 1);
    }
    bool running() const { return pid > 0; }
    void stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
    ~own_xvfb() {
        stop();
        if (had_display)
            setenv("DISPLAY", saved_display.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
};

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Two seconds of the show's pace: 140 frames a second handed to the window,
// which draws the newest once a refresh (60 Hz here).  The figure is the
// window's share of one core over that time (scan-out, look, upload, present).
void window_share_of_a_core(benchmark::State& state) {
    own_xvfb x;
    if (!x.running()) return state.SkipWithError("Xvfb is not installed");
    setenv("SDL_VIDEODRIVER", "x11", 1);
    window_options options;
    options.look = state.range(0) ? picture_look::crt : picture_look::sharp;
    double share = 0;
    for (auto _ : state) {
        sdl_window window(options);
        window.mode_set(0x10F);
        if (!window.is_open()) return state.SkipWithError("no window on Xvfb");
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = thread_cpu_seconds();
        auto next = start;
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
            window.frame(presented_frame{});
            next += std::chrono::microseconds(1000000 / 140);
            std::this_thread::sleep_until(next);
        }
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        share = 100 * (thread_cpu_seconds() - cpu_start) / wall;
        state.SetIterationTime(wall);
    }
    state.counters["core_percent"] = share;
    if (state.range(0)) state.counters["target_percent"] = 12;
}
BENCHMARK(window_share_of_a_core)
    ->ArgName("crt")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
