// One whole frame of the title and of the tunnel, drawn into frame_buffer as
// the show draws them (the wait and the copy to video memory left out).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "control/tick_clock.h"
#include "display/display.h"
#include "effects/glow_particles.h"
#include "effects/title.h"
#include "effects/tunnel.h"
#include "effects/tunnel_part.h"

namespace {

std::vector<uint32_t> tunnel_bench_frame(320 * 200);

void from_data_folder(void (*setup)()) {
    std::filesystem::path previous = std::filesystem::current_path();
    std::error_code error;
    std::filesystem::current_path(ZAX_DATA_DIR, error);
    setup();
    std::filesystem::current_path(previous, error);
}

void title_frame(benchmark::State& state) {
    static bool ready = false;
    if (!ready)
        from_data_folder([] {
            build_reciprocal_table();
            load_title_picture();
        }),
            ready = true;
    frame_buffer = tunnel_bench_frame.data();
    int32_t radius = 31;
    for (auto _ : state) {
        box_blur_rows(frame_buffer, title_picture, radius, 0, 200);
        benchmark::DoNotOptimize(frame_buffer[0]);
        radius = radius == 1 ? 31 : radius - 1;
    }
    state.counters["target_us"] = 45;
}
BENCHMARK(title_frame)->Unit(benchmark::kMicrosecond);

// Both pools full: 200 live glows of the largest spawned size each,
// scattered about the tunnel_driver.emitters' circle.
Particle full_pools[2][pool_size];

void tunnel_ready_for_bench() {
    static bool ready = false;
    if (!ready) {
        from_data_folder([] { tunnel_part_setup(); });
        std::memcpy(working_texture, map_textures[0], 65536 * sizeof(uint32_t));
        for (int e = 0; e < 2; ++e)
            for (int k = 0; k < pool_size; ++k) {
                Particle& p = full_pools[e][k];
                p = Particle{};
                p.x = 160 + (next_random() % 161) - 80;
                p.y = 100 + (next_random() % 121) - 60;
                p.size = 12;
                p.alive = 1;
                p.red = uint8_t(next_random());
                p.green = uint8_t(next_random());
                p.blue = uint8_t(next_random());
                p.vx = next_random() % 2 ? 1 : -2;
                p.vy = next_random() % 2 ? 1 : -1;
            }
        tunnel_driver.emitters[0].x = 220, tunnel_driver.emitters[0].y = 130;
        tunnel_driver.emitters[1].x = 100, tunnel_driver.emitters[1].y = 70;
        ready = true;
    }
    frame_buffer = tunnel_bench_frame.data();
}

// The frame of the tunnel part: trace, fill, and for each emitter a burst
// (dropped: the pool is full), a step, its own glow and its pool.
void tunnel_frame(benchmark::State& state) {
    tunnel_ready_for_bench();
    int32_t t = 5000;
    for (auto _ : state) {
        std::memcpy(tunnel_driver.particle_pools, full_pools, sizeof full_pools);
        tick_count = t;
        trace_tunnel();
        fill_tunnel();
        for (int e = 0; e < 2; ++e) {
            emit_burst(tunnel_driver.particle_pools[e], tunnel_driver.emitters[e]);
            step_pool(tunnel_driver.particle_pools[e], false);
            draw_glow(frame_buffer, tunnel_driver.emitters[e]);
            draw_pool(frame_buffer, tunnel_driver.particle_pools[e]);
        }
        benchmark::DoNotOptimize(frame_buffer[0]);
        ++t;
    }
    state.counters["target_us"] = 95;
}
BENCHMARK(tunnel_frame)->Unit(benchmark::kMicrosecond);

// Its three parts on their own.
void tunnel_trace(benchmark::State& state) {
    tunnel_ready_for_bench();
    int32_t t = 5000;
    for (auto _ : state) {
        tick_count = t++;
        trace_tunnel();
        benchmark::DoNotOptimize(tunnel.tunnel_grid[0][0]);
    }
}
BENCHMARK(tunnel_trace)->Unit(benchmark::kMicrosecond);

// The worst frame for the trace: a new turn every time (the show turns the
// rays every fourth tick, and draws about one frame a tick).
void tunnel_trace_new_turn(benchmark::State& state) {
    tunnel_ready_for_bench();
    int32_t t = 5000;
    for (auto _ : state) {
        tick_count = t;
        t += 4;
        trace_tunnel();
        benchmark::DoNotOptimize(tunnel.tunnel_grid[0][0]);
    }
}
BENCHMARK(tunnel_trace_new_turn)->Unit(benchmark::kMicrosecond);

void tunnel_fill(benchmark::State& state) {
    tunnel_ready_for_bench();
    tick_count = 5000;
    trace_tunnel();
    for (auto _ : state) {
        fill_tunnel();
        benchmark::DoNotOptimize(frame_buffer[0]);
    }
}
BENCHMARK(tunnel_fill)->Unit(benchmark::kMicrosecond);

void glow_pools(benchmark::State& state) {
    tunnel_ready_for_bench();
    for (auto _ : state) {
        for (int e = 0; e < 2; ++e) {
            draw_glow(frame_buffer, tunnel_driver.emitters[e]);
            draw_pool(frame_buffer, full_pools[e]);
        }
        benchmark::DoNotOptimize(frame_buffer[0]);
    }
}
BENCHMARK(glow_pools)->Unit(benchmark::kMicrosecond);

}  // namespace
