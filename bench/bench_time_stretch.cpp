// The time-stretch's cost per second of sound heard, beside the mix's own:
// mix_second is libxmp playing one second of the show's music (what every
// speed costs), stretch_second/T the stretcher making one second of output
// at tempo T/100 from music mixed beforehand (at 4x it reads four seconds).
// backwards_second/T is backward play's sound at -T/100: blocks of a second
// of show reversed and stretched (at -1x reversed only) by speed_sound.
// Each iteration is one second of sound, so the CPU time per iteration is
// the cost per second of sound (1 ms is a thousandth of a core).
#include <benchmark/benchmark.h>
#include <xmp.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "pc/speed_sound.h"
#include "pc/time_stretch.h"

namespace {

constexpr int rate = 44100;
constexpr size_t block = 315;  // frames a mix tick renders

struct player {
    std::vector<char> module;
    xmp_context ctx = xmp_create_context();
    bool ready = false;
    player() {
        std::ifstream in(std::filesystem::path(ZAX_DATA_DIR) / "ZEDAV.XM", std::ios::binary);
        module.assign(std::istreambuf_iterator<char>(in), {});
        ready = xmp_load_module_from_memory(ctx, module.data(), long(module.size())) == 0 &&
                xmp_start_player(ctx, rate, 0) == 0;
        if (ready) xmp_seek_time(ctx, 60000);
    }
    ~player() {
        if (ready) {
            xmp_end_player(ctx);
            xmp_release_module(ctx);
        }
        xmp_free_context(ctx);
    }
    bool play(std::vector<int16_t>& out) {
        return xmp_play_buffer(ctx, out.data(), int(out.size() * 2), 0) == 0;
    }
};

void mix_second(benchmark::State& state) {
    player p;
    if (!p.ready) return state.SkipWithError("no music: build the data first");
    std::vector<int16_t> second(rate * 2);
    for (auto _ : state) {
        if (!p.play(second)) xmp_seek_time(p.ctx, 60000);  // the song's end: again
        benchmark::DoNotOptimize(second.data());
    }
}
BENCHMARK(mix_second)->Unit(benchmark::kMillisecond);

void stretch_second(benchmark::State& state) {
    const double tempo = double(state.range(0)) / 100;
    player p;
    if (!p.ready) return state.SkipWithError("no music: build the data first");
    std::vector<int16_t> music(size_t(rate) * 20 * 2);
    p.play(music);
    time_stretch s(rate);
    s.set_tempo(tempo);
    std::vector<int16_t> out(8192);
    size_t at = 0;
    for (auto _ : state) {
        size_t made = 0;
        while (made < size_t(rate)) {
            if (at + block * 2 > music.size()) at = 0;
            s.put({music.data() + at, block * 2});
            at += block * 2;
            while (size_t n = s.take(out)) made += n;
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(stretch_second)->Arg(25)->Arg(50)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);

void backwards_second(benchmark::State& state) {
    const double speed = -double(state.range(0)) / 100;
    player p;
    if (!p.ready) return state.SkipWithError("no music: build the data first");
    std::vector<int16_t> music(size_t(rate) * 20 * 2);
    p.play(music);
    speed_sound s(rate);
    s.set_speed(speed);
    std::vector<int16_t> out(size_t(rate) * 2);
    size_t end = music.size();
    for (auto _ : state) {
        size_t made = 0;
        while (made < size_t(rate)) {
            if (s.ready() == 0) {  // the block before, a second of show
                if (end < size_t(rate) * 2) end = music.size();
                end -= size_t(rate) * 2;
                s.put({music.data() + end, size_t(rate) * 2});
            }
            made += s.take(out);
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(backwards_second)->Arg(25)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);

}  // namespace
