// The monitor's look: the vector paths draw the plain C++ reference's bytes,
// the look follows the output's size (scanlines, double scan, grille), keeps
// the picture's brightness, and is drawn over the scan-out without touching
// the show's frames.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "viewer/crt_look.h"
#include "png/png_file.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

using picture = std::vector<uint32_t>;

picture flat(uint32_t colour) { return picture(320 * 200, colour); }

uint32_t grey(int level) { return uint32_t(level) * 0x010101u; }

int channel(uint32_t pixel, int shift) { return int((pixel >> shift) & 0xFF); }

picture draw(const picture& source, int w, int h, int32_t level = crt_plain) {
    picture out(size_t(w) * size_t(h), 0xDEADBEEF);
    crt_look crt;
    crt.draw(source.data(), w, h, out.data(), level);
    return out;
}

double mean_level(const picture& p) {
    double sum = 0;
    for (uint32_t v : p) sum += channel(v, 0) + channel(v, 8) + channel(v, 16);
    return sum / (3.0 * double(p.size()));
}

// The sources: noise, the extremes, and what the show is made of (smooth
// gradients, hard edges, small bright things on black).
std::vector<std::pair<const char*, picture>> sources() {
    std::vector<std::pair<const char*, picture>> list;
    picture noise(320 * 200);
    std::mt19937 random(28);
    for (uint32_t& v : noise) v = random() & 0xFFFFFF;
    list.emplace_back("noise", noise);
    list.emplace_back("black", flat(0));
    list.emplace_back("white", flat(0xFFFFFF));
    picture ramps(320 * 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            ramps[size_t(y * 320 + x)] = uint32_t((x * 255 / 319) << 16 | (y * 255 / 199) << 8 |
                                                  ((x + y) & 1 ? 255 : 0));
    list.emplace_back("ramps and a checkerboard", ramps);
    picture stars = flat(0);
    for (int i = 0; i < 300; ++i) stars[size_t((i * 7919) % 64000)] = 0xFFFFFF;
    stars[0] = stars[319] = stars[63680] = stars[63999] = 0xFFFFFF;  // the corners
    list.emplace_back("stars", stars);
    return list;
}

TEST(CrtLook, VectorPathsDrawTheReferenceBytes) {
    const int best = crt_vector_level();
    ASSERT_GE(best, crt_sse2);
    struct size {
        int w, h;
    };
    // The sizes where the look changes (no scanlines, one, two a row; no
    // grille, pairs, stripes), widths that leave every tail of the vector
    // loops, and the smallest.
    const size sizes[] = {{1, 1},     {3, 2},      {9, 5},      {320, 200},   {480, 360},
                          {641, 599}, {643, 600},  {960, 720},  {1277, 1399}, {1279, 1400},
                          {1440, 1080}, {1920, 1080}, {2880, 2160}};
    for (const auto& [name, source] : sources())
        for (const size& s : sizes) {
            picture reference = draw(source, s.w, s.h, crt_plain);
            for (int32_t level = crt_sse2; level <= best; ++level) {
                picture vector = draw(source, s.w, s.h, level);
                size_t first = size_t(std::mismatch(reference.begin(), reference.end(),
                                                    vector.begin()).first - reference.begin());
                EXPECT_EQ(first, reference.size())
                    << name << " at " << s.w << "x" << s.h << ", level " << level
                    << ": first difference at pixel " << first;
            }
        }
}

TEST(CrtLook, FollowsTheOutputSize) {
    struct expectation {
        int w, h, scanlines, mask_period;
    };
    for (const expectation& e : {
             expectation{320, 200, 0, 0},     // a row is one output row
             expectation{640, 480, 0, 2},     // 2.4 rows a row: no scanlines yet
             expectation{640, 600, 200, 2},   // 3 rows a row
             expectation{960, 720, 200, 2},   // 3.6
             expectation{1280, 998, 200, 3},  // just under 5
             expectation{1280, 1000, 400, 3}, // 5: double scan, as the VGA's 400 lines
             expectation{1440, 1080, 400, 3}, // 5.4
             expectation{2880, 2160, 400, 3},
             expectation{639, 2160, 400, 0},  // a tall narrow window: no room for the grille
         }) {
        crt_plan plan = crt_plan_for(e.w, e.h);
        EXPECT_EQ(plan.scanlines, e.scanlines) << e.w << "x" << e.h;
        EXPECT_EQ(plan.mask_period, e.mask_period) << e.w << "x" << e.h;
    }
}

// Down one column of a flat field: dark rows leave black gaps between the
// scanlines, bright rows bloom nearly shut; one gap a row, or two with the
// double scan (from 1080 rows); none where a row gets under 3 output rows.
TEST(CrtLook, ScanlinesWidenOnBrightRows) {
    auto column = [](int level, int w, int h) {
        picture out = draw(flat(grey(level)), w, h);
        std::vector<int> green;
        for (int y = h / 4; y < 3 * h / 4; ++y) green.push_back(channel(out[size_t(y * w + w / 2)], 8));
        return green;
    };
    auto gaps = [](const std::vector<int>& v) {  // rows darker than both neighbours' peaks
        int count = 0;
        for (size_t i = 1; i + 1 < v.size(); ++i)
            if (v[i] < v[i - 1] && v[i] <= v[i + 1]) ++count;
        return count;
    };
    std::vector<int> dark = column(60, 1440, 1080), bright = column(255, 1440, 1080);
    auto [dark_min, dark_max] = std::minmax_element(dark.begin(), dark.end());
    auto [bright_min, bright_max] = std::minmax_element(bright.begin(), bright.end());
    EXPECT_LT(*dark_min * 4, *dark_max) << "dark rows show gaps";
    EXPECT_GT(*bright_min * 10, *bright_max * 6) << "bright rows nearly meet";
    EXPECT_NEAR(gaps(column(60, 1280, 800)), 100, 2);   // half the picture: 100 rows
    EXPECT_NEAR(gaps(dark), 200, 2);                    // 100 rows scanned twice
    EXPECT_NEAR(gaps(column(60, 2880, 2160)), 200, 2);
    std::vector<int> small = column(60, 640, 480);
    EXPECT_EQ(*std::min_element(small.begin(), small.end()),
              *std::max_element(small.begin(), small.end()));
}

// Flat grey on the sharp picture and with the look: the shadows a little
// darker and the highlights brighter (the tube's contrast), the mid tones close, at
// every size the look changes at.
TEST(CrtLook, KeepsTheBrightness) {
    for (auto [w, h] : {std::pair{640, 480}, {960, 720}, {1440, 1080}, {2880, 2160}})
        for (auto [level, low, high] : {std::tuple{60, 0.8, 1.0}, {128, 0.92, 1.08}, {200, 1.0, 1.2}}) {
            double mean = mean_level(draw(flat(grey(level)), w, h));
            EXPECT_GE(mean, level * low) << w << "x" << h << " grey " << level;
            EXPECT_LE(mean, level * high) << w << "x" << h << " grey " << level;
        }
}

// The show's own frames, sharp and with the look, at the sizes a window and
// a recording take: as bright on the whole (the mean level within 5 %),
// and no frame far off it.  The frames are --shots of one run, a few
// seconds apart through every part.
TEST(CrtLook, ShowFramesKeepTheirBrightness) {
    fs::path dir = fs::temp_directory_path() / ("zax-crt-mean-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<int> ticks;
    for (int tick = 1400; tick <= 24500; tick += 1050) ticks.push_back(tick);
    std::string list;
    for (int tick : ticks) list += (list.empty() ? "" : ",") + std::to_string(tick);
    run_result r = run_command(dir,
                               "'" ZAX_BINARY_DIR "/zaxamator' --headless --virtual-clock --data '" ZAX_DATA_DIR
                               "' --end 2:56 --shots " + list,
                               "0");
    ASSERT_EQ(r.status, 51) << r.err;
    std::vector<picture> frames;
    for (int tick : ticks) {
        rgb_image shot;
        ASSERT_EQ(read_png((dir / ("shot-" + std::to_string(tick) + ".png")).string(), shot), "");
        picture screen(320 * 200);
        for (size_t i = 0; i < screen.size(); ++i)
            screen[i] = uint32_t(shot.rgb[3 * i]) << 16 | uint32_t(shot.rgb[3 * i + 1]) << 8 |
                        shot.rgb[3 * i + 2];
        frames.push_back(screen);
    }
    fs::remove_all(dir);
    for (auto [w, h] : {std::pair{640, 480}, {960, 720}, {1440, 1080}, {1920, 1440}, {2880, 2160}}) {
        double sharp_sum = 0, crt_sum = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            const double sharp = mean_level(frames[i]), crt = mean_level(draw(frames[i], w, h));
            sharp_sum += sharp;
            crt_sum += crt;
            EXPECT_NEAR(crt, sharp, sharp * 0.15 + 2) << w << "x" << h << " tick " << ticks[i];
        }
        EXPECT_NEAR(crt_sum / sharp_sum, 1.0, 0.05) << w << "x" << h;
        std::printf("%dx%d: crt %.1f, sharp %.1f\n", w, h, crt_sum / double(frames.size()),
                    sharp_sum / double(frames.size()));
    }
}

// The grille at the output's pixel pitch: on a flat grey, neighbouring
// columns differ in colour as the stripes go (red, green, blue), and not at
// all where there is no room for a grille.
TEST(CrtLook, GrilleStripesFollowTheOutputPixels) {
    picture out = draw(flat(grey(128)), 1440, 1080);
    const uint32_t* row = out.data() + 540 * 1440;  // a scanline's centre or near it
    for (int x = 600; x < 603; ++x) {
        const int stripe_shift[3] = {16, 8, 0};  // red, green, blue
        int lit = channel(row[x], stripe_shift[x % 3]);
        for (int other = 0; other < 3; ++other)
            if (other != x % 3) {
                EXPECT_GT(lit, channel(row[x], stripe_shift[other])) << x;
            }
    }
    picture small = draw(flat(grey(128)), 480, 360);
    for (int x = 100; x < 110; ++x) EXPECT_EQ(small[size_t(180 * 480 + x)], small[180 * 480 + 100]);
}

// Light from a bright area reaches into the black around it (halation), and
// the signal's spread softens an edge over a few output pixels, but neither
// reaches far.
TEST(CrtLook, HalationAndSpreadStayNearBrightAreas) {
    picture block = flat(0);
    for (int y = 90; y < 110; ++y)
        for (int x = 150; x < 170; ++x) block[size_t(y * 320 + x)] = 0xFFFFFF;
    const int w = 1440, h = 1080;
    picture out = draw(block, w, h);
    auto green_at = [&](int source_x, int source_y) {  // the brightest row near a source pixel
        int best = 0;
        for (int y = source_y * h / 200; y < (source_y + 1) * h / 200; ++y)
            best = std::max(best, channel(out[size_t(y * w + (2 * source_x + 1) * w / 640)], 8));
        return best;
    };
    EXPECT_EQ(green_at(160, 100), 255);
    EXPECT_GT(green_at(174, 100), 0) << "halation four pixels right of the block";
    EXPECT_GT(green_at(160, 113), 0) << "halation three rows below the block";
    EXPECT_EQ(green_at(40, 100), 0);
    EXPECT_EQ(green_at(160, 20), 0);
    // An edge from black to grey: a ramp over a few output pixels, not a step,
    // and at its level within a source pixel.
    picture half = flat(0);
    for (int y = 0; y < 200; ++y)
        for (int x = 160; x < 320; ++x) half[size_t(y * 320 + x)] = grey(100);
    picture edge = draw(half, w, h);
    const uint32_t* row = edge.data() + size_t(100 * h / 200 + 2) * w;  // near a scanline's centre
    const int at = w / 2, step = w / 320;
    std::vector<int> ramp;
    for (int x = at - step; x <= at + step; ++x) ramp.push_back(channel(row[x], 8) + channel(row[x], 16) + channel(row[x], 0));
    EXPECT_LT(ramp.front() * 3, ramp.back());
    EXPECT_TRUE(std::is_sorted(ramp.begin(), ramp.end()));
    int between = 0;
    for (int v : ramp) between += v > 0 && v < ramp.back() * 9 / 10;
    EXPECT_GE(between, 2) << "a soft edge";
    int plateau = channel(row[at + 3 * step], 8) + channel(row[at + 3 * step + 1], 8) +
                  channel(row[at + 3 * step + 2], 8);  // one grille triad
    int later = channel(row[at + 10 * step], 8) + channel(row[at + 10 * step + 1], 8) +
                channel(row[at + 10 * step + 2], 8);
    EXPECT_NEAR(plateau, later, later / 25);  // the halation still grows a little
}

TEST(CrtLook, OptionNames) {
    picture_look look = picture_look::crt;
    EXPECT_TRUE(parse_picture_look("sharp", look));
    EXPECT_EQ(look, picture_look::sharp);
    EXPECT_TRUE(parse_picture_look("crt", look));
    EXPECT_EQ(look, picture_look::crt);
    for (const char* bad : {"", "CRT", "crt ", "blurry"}) EXPECT_FALSE(parse_picture_look(bad, look)) << bad;
    EXPECT_STREQ(picture_look_name(picture_look::crt), "crt");
}

// The look is the window's: a run with it in a window presents exactly the
// frames of a run without a window.
TEST(CrtLook, FrameLogDoesNotChange) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    fs::path dir = fs::temp_directory_path() / ("zax-crt-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string program = std::string("'") + ZAX_BINARY_DIR + "/zaxamator'";
    const std::string common = " --virtual-clock --keys esc@1500- --data '" ZAX_DATA_DIR "'";
    auto run = [&](const std::string& prefix, const std::string& args, const std::string& log) {
        std::string command = "echo 0 | " + prefix + program + common + args + " --frame-log '" +
                              (dir / log).string() + "' > /dev/null 2> '" +
                              (dir / (log + ".err")).string() + "'";
        int raw = std::system(command.c_str());
        std::string err = slurp(dir / (log + ".err"));
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 51) << log << ": " << err;
        EXPECT_EQ(err.find("no window"), std::string::npos) << err;
        return slurp(dir / log);
    };
    std::string headless = run("", " --headless", "headless.txt");
    // The X client libraries keep allocations to the end of the process that
    // a leak checker would report: the run checks our code, not theirs.
    std::string crt = run("'" ZAX_SOURCE_DIR "/tests/scripts/with_xvfb.sh' 1600x1200x24 env SDL_VIDEODRIVER=x11 "
                          "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" ",
                          " --look crt", "crt.txt");
    fs::remove_all(dir);
    EXPECT_GT(headless.size(), 10000u);
    EXPECT_TRUE(headless == crt) << "the frame logs differ";
}

}  // namespace
