// Presenting a frame in each pixel format (conversion, banked copy and the
// adapter's scan-out), and the frame log's hash: all run once per frame.
#include <benchmark/benchmark.h>

#include "display/display.h"
#include "host/files/frame_log.h"
#include "pc/host/console.h"
#include "pc/host/video.h"
#include "pc/internal/devices.h"

namespace {

// Puts the display in a known state: the key is fed as console input before setup_display runs
// with display_type at -1, and the console output it captures is then discarded.
void set_up(char key, bool card_24bit) {
    video_reset();
    dos_memory_reset();
    video_configure({true, 64, card_24bit});
    display_type = -1;
    console_capture_output(true);
    console_feed_input(std::string(1, key));
    setup_display();
    console_take_output();
    console_reset();
    // Fills all 64000 pixels (320 by 200) with a linear congruential sequence starting from 1, so
    // every run presents the same varied frame.
    uint32_t state = 1;
    for (int i = 0; i < 64000; ++i) frame_buffer[i] = state = state * 1664525u + 1013904223u;
}

void present(benchmark::State& state, char key, bool card_24bit, int mmx) {
    set_up(key, card_24bit);
    // Set after set_up, so the chosen value is the one present_frame sees.
    has_mmx = mmx;
    for (auto _ : state) {
        present_frame();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 64000);
}
BENCHMARK_CAPTURE(present, type0_32bit, '0', false, 1);
BENCHMARK_CAPTURE(present, type0_32bit_plain_copy, '0', false, 0);
BENCHMARK_CAPTURE(present, type1_24bit_card, '1', true, 1);
BENCHMARK_CAPTURE(present, type2_16bit, '2', false, 1);
BENCHMARK_CAPTURE(present, type4_mode13h, '4', false, 1);

void scan_out(benchmark::State& state, char key) {
    set_up(key, false);
    present_frame();
    // Static: 64000 32-bit pixels are 256000 bytes, kept off the stack.
    static uint32_t pixels[64000];
    for (auto _ : state) {
        video_scan_out(pixels);
        benchmark::DoNotOptimize(pixels);
    }
}
BENCHMARK_CAPTURE(scan_out, mode10F, '0');
BENCHMARK_CAPTURE(scan_out, mode10E, '2');
BENCHMARK_CAPTURE(scan_out, mode13h, '4');

void frame_hash(benchmark::State& state) {
    set_up('4', false);
    // 256000 bytes: the 64000 pixels of frame_buffer at four bytes each.
    for (auto _ : state) benchmark::DoNotOptimize(fnv1a_64(frame_buffer, 256000));
    state.SetBytesProcessed(state.iterations() * 256000);
}
BENCHMARK(frame_hash);

}  // namespace
