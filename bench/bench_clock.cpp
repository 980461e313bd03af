// The real clock's cost: the show waiting for its ticks on the real clock
// for three seconds, as its parts do between frames.  The figure is the
// process's share of one core over that time (the timer's thread and the
// waits); the waits should sleep, not spin.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>

#include "control/tick_clock.h"
#include "pc/host/clock.h"
#include "pc/internal/scheduler.h"

namespace {

double process_cpu_seconds() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) * 1e-6;
}

void real_clock_wait_share(benchmark::State& state) {
    double share = 0;
    for (auto _ : state) {
        timer_start(clock_kind::real);
        tick_count = 0;
        timer_add_periodic(
            140000, [](void*) { tick_callback(); }, nullptr);
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = process_cpu_seconds();
        for (int32_t t = tick_count;
             std::chrono::steady_clock::now() - start < std::chrono::seconds(3); t = tick_count)
            wait_next_tick(t);
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        share = 100 * (process_cpu_seconds() - cpu_start) / wall;
        timer_shutdown();
        state.SetIterationTime(wall);
    }
    state.counters["core_percent"] = share;
    state.counters["target_percent"] = 10;
}
BENCHMARK(real_clock_wait_share)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
