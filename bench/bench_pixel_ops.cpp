// The whole-frame pixel operations on one 320x200 frame, each path.
//
// The frame is one of the show's overlay pictures when the build has made
// them, else a smooth colourful picture drawn here.  The operations have no
// data-dependent branches, so running them over and over in place costs
// the same as running them on fresh frames.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "display/display.h"
#include "pictures/picture_files.h"
#include "pictures/pixel_ops.h"
#include "pictures/raw_image.h"

namespace {

std::vector<uint32_t> bench_picture(const char* name, uint32_t seed) {
    std::vector<uint32_t> picture(frame_pixels);
    const std::string path = std::string(ZAX_DATA_DIR) + "/" + name;
    const int index = picture_index(name);
    if (index >= 0 && std::filesystem::exists(path) &&
        read_raw_image(picture.data(), path.c_str(), picture_files[index].raw_bytes()) ==
            raw_load::whole)
        return picture;
    for (int y = 0; y < frame_height; ++y)
        for (int x = 0; x < frame_width; ++x) {
            const uint32_t r = uint32_t(x * 255 / 319), g = uint32_t(y * 255 / 199);
            const uint32_t b = uint32_t((x * y + seed) & 0xFF);
            picture[size_t(y * frame_width + x)] = r << 16 | g << 8 | b;
        }
    return picture;
}

void set_path(benchmark::State& state) {
    has_mmx = int32_t(state.range(0));
    state.SetLabel(has_mmx ? "MMX path" : "plain path");
}

void BM_light_ray_blur(benchmark::State& state) {
    set_path(state);
    std::vector<uint32_t> frame = bench_picture("17.RAW", 1);
    ray_centre_x = 160;
    ray_centre_y = 100;
    for (auto _ : state) {
        light_ray_blur(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * frame_bytes);
}
BENCHMARK(BM_light_ray_blur)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A centre near a corner: one big quadrant, the rows next to the centre row
// still sequential.
void BM_light_ray_blur_corner(benchmark::State& state) {
    set_path(state);
    std::vector<uint32_t> frame = bench_picture("17.RAW", 1);
    ray_centre_x = 20;
    ray_centre_y = 180;
    for (auto _ : state) {
        light_ray_blur(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * frame_bytes);
}
BENCHMARK(BM_light_ray_blur_corner)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_subtract_saturated(benchmark::State& state) {
    set_path(state);
    std::vector<uint32_t> frame = bench_picture("17.RAW", 1);
    const std::vector<uint32_t> mask = bench_picture("17MG.RAW", 2);
    for (auto _ : state) {
        subtract_saturated(reinterpret_cast<uint8_t*>(frame.data()),
                           reinterpret_cast<const uint8_t*>(mask.data()), frame_bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * frame_bytes);
}
BENCHMARK(BM_subtract_saturated)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_add_picture(benchmark::State& state) {
    std::vector<uint32_t> frame = bench_picture("17.RAW", 1);
    const std::vector<uint32_t> overlay = bench_picture("17.RAW", 3);
    for (auto _ : state) {
        add_picture(frame.data(), overlay.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * frame_bytes);
}
BENCHMARK(BM_add_picture)->Unit(benchmark::kMicrosecond);

}  // namespace
