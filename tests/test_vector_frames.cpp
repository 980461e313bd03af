// Whole frames on every vector path: the dot spiral's and the end
// scroller's frames drawn over the last one, the rotozoomer from a padded
// texture, then a shortened run of the program under each path forced from
// the environment, which must give the same frame log.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "display/display.h"
#include "display/vector_units.h"
#include "effects/dot_spiral.h"
#include "effects/end_scroller.h"
#include "effects/rotozoomer.h"
#include "pictures/pixel_ops.h"
#include "support/program_run.h"
#include "support/vector_levels.h"

namespace fs = std::filesystem;

namespace {

// The spiral's frames drawn over the last one are the whole frames: bands,
// dots, then the picture through its mask, on every path.  The pictures
// are random (every byte of the mask saturating somewhere); the frame
// starts as rubbish and moves to another buffer half-way.
TEST(VectorPaths, SpiralFramesOverTheLastAreWholeFrames) {
    level_guard guard;
    uint32_t* saved_picture = dot_picture;
    uint32_t* saved_mask = dot_picture_mask;
    for (int i = 0; i < 360; ++i) {
        spiral_sin[i] = float(std::sin(i * 3.1415927 / 180));
        spiral_cos[i] = float(std::cos(i * 3.1415927 / 180));
    }
    std::vector<uint32_t> picture = random_words(pixels, 23);
    std::vector<uint32_t> mask = random_words(pixels, 24);
    for (int i = 0; i < pixels; i += 7) mask[size_t(i)] &= 0x3F3F3F3F;
    dot_picture = picture.data();
    dot_picture_mask = mask.data();
    std::mt19937 random(25);
    std::vector<spiral_dot> start(spiral_dot_count);
    for (spiral_dot& d : start) {
        d.x = int32_t(random() % 121) - 60;
        d.y = int32_t(random() % 121) - 60;
        d.z = int32_t(random() % 600) - 300;
        d.shape = uint8_t(random() % 4);
    }

    for (int32_t level : levels()) {
        std::copy(start.begin(), start.end(), dot_spiral.spiral_dots);
        dot_spiral.spiral_state = {dot_spiral.spiral_dots, 0, 0, 0};
        std::vector<uint32_t> first = random_words(pixels, 26), second = random_words(pixels, 27);
        frame_buffer = first.data();
        // Through the zoom, the tilt, the swing and the rest.
        const int32_t ticks[] = {0, 1, 2, 3, 400, 401, 1015, 1016, 2030, 2031, 2900, 2901, 3100};
        for (int k = 0; k < int(std::size(ticks)); ++k) {
            vector_units = level;
            if (k == 6) frame_buffer = second.data();
            if (k == 0)
                draw_spiral_frame(ticks[k]);
            else
                draw_next_spiral_frame(ticks[k]);

            vector_units = vector_none;
            std::vector<uint32_t> expected(pixels);
            for (int i = 0; i < pixels; ++i)
                expected[size_t(i)] = i / 320 < 20 || i / 320 >= 180 ? 0xD0D0D0D0 : 0xFFFFFFFF;
            draw_spiral_dots(expected.data(), dot_spiral.spiral_state.dots,
                             dot_spiral.spiral_state.roll, dot_spiral.spiral_state.tilt,
                             dot_spiral.spiral_state.spin);
            mask_and_overlay(expected.data(), mask.data(), picture.data());
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), frame_buffer))
                << "spiral at tick " << ticks[k] << " vector level " << level;
        }
    }
    dot_picture = saved_picture;
    dot_picture_mask = saved_mask;
}

// The scroller's frames drawn over the last one are the whole frames, on
// every path: runs of ticks where nothing moves, the picture moving on, the
// rounding switched and the frame moved to another buffer on the way.
TEST(VectorPaths, ScrollerFramesOverTheLastAreWholeFrames) {
    level_guard guard;
    uint32_t* saved_picture = scroll_picture;
    std::vector<uint32_t> picture = random_words(size_t(320 * scroll_rows), 28, 0x00FFFFFF);
    scroll_picture = picture.data();
    std::vector<int32_t> ticks;
    for (int32_t t = 0; t < 24; ++t) ticks.push_back(t);
    for (int32_t t : {157, 158, 159, 160, 2000, 2001, 2840, 2841}) ticks.push_back(t);
    for (int32_t level : levels()) {
        std::vector<uint32_t> first = random_words(pixels, 29), second = random_words(pixels, 30);
        frame_buffer = first.data();
        has_mmx = 1;
        end_scroller.scroll_offset = 0;
        for (size_t k = 0; k < ticks.size(); ++k) {
            vector_units = level;
            if (k == 10) has_mmx = 0;
            if (k == 15) frame_buffer = second.data();
            if (k == 0)
                draw_scroller_frame(ticks[k]);
            else
                draw_next_scroller_frame(ticks[k]);

            vector_units = vector_none;
            std::vector<uint32_t> expected(
                picture.begin() + end_scroller.scroll_offset * 320,
                picture.begin() + (end_scroller.scroll_offset + 200) * 320);
            light_ray_blur(expected.data());
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), frame_buffer))
                << "scroller at tick " << ticks[k] << " vector level " << level;
        }
    }
    scroll_picture = saved_picture;
}

// A texture whose rows lie further apart than its width turns into the same
// picture as the packed one, on every path and at every angle.
TEST(VectorPaths, RotozoomerFromAPaddedTexture) {
    level_guard guard;
    build_rotation_tables();
    for (auto [w, h, stride] : {std::tuple{256, 256, 272}, {300, 260, 301}}) {
        const std::vector<uint32_t> texture = random_words(size_t(w * h), uint32_t(stride));
        std::vector<uint32_t> padded(size_t(stride * h), 0xDEADBEEF);
        for (int y = 0; y < h; ++y)
            std::copy_n(texture.begin() + y * w, w, padded.begin() + y * stride);
        for (int32_t angle = 0; angle < rotation_steps; angle += 61) {
            vector_units = vector_none;
            std::vector<uint32_t> expected(pixels);
            draw_rotozoom(expected.data(), texture.data(), w, h, rotozoom_zoom, angle);
            for (int32_t level : levels()) {
                vector_units = level;
                std::vector<uint32_t> frame(pixels);
                draw_rotozoom_strided(frame.data(), padded.data(), w, h, stride, rotozoom_zoom,
                                      angle);
                EXPECT_TRUE(frame == expected)
                    << "stride " << stride << " angle " << angle << " vector level " << level;
            }
        }
    }
}

// ---- the whole program, each path forced from the environment ----

// The frame log of a short run: the title for 150 ticks, then the end
// scroller (the light-ray blur over a moving picture) for 300.
std::string short_run_log(const std::string& environment) {
    const fs::path dir = fs::temp_directory_path() / ("zax-paths-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path log = dir / "frames.txt";
    const std::string command = "echo 0 | " + environment + " '" + ZAX_BINARY_DIR +
                                "/zaxamator' --headless --virtual-clock --data '" ZAX_DATA_DIR
                                "' --keys esc@150,esc@450 --frame-log '" +
                                log.string() + "' > /dev/null";
    const int raw = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 51) << environment;
    std::string text = slurp(log);
    fs::remove_all(dir);
    return text;
}

TEST(VectorPaths, ShortRunGivesTheSameFrameLogOnEveryPath) {
    const std::string with_mmx = short_run_log("");
    EXPECT_GT(std::count(with_mmx.begin(), with_mmx.end(), '\n'), 400);
    EXPECT_EQ(short_run_log("ZAX_SIMD=sse2"), with_mmx);
    EXPECT_EQ(short_run_log("ZAX_SIMD=none"), with_mmx);

    // A processor without MMX rounds the blur its own way: other frames, but
    // again the same on every path.
    const std::string without_mmx = short_run_log("ZAX_MMX=off");
    EXPECT_NE(without_mmx, with_mmx);
    EXPECT_EQ(short_run_log("ZAX_MMX=off ZAX_SIMD=none"), without_mmx);
}

}  // namespace
