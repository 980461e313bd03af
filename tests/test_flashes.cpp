// Flashing lights: the general-flash rule's count (viewer/flash_rule.h),
// the dimmer that keeps the shown picture within it (flash_dimmer.h), and
// zaxamator-flashes over the whole show, plain and dimmed, and over
// recordings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "viewer/flash_dimmer.h"
#include "viewer/flash_rule.h"
#include "viewer/picture_light.h"
#include "pc/host/video.h"
#include "support/program_run.h"
#include "support/shell_script.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t frame_ns = 1'000'000'000 / 140;

// A picture light of `base` everywhere but the first `lit` cells, at `level`.
picture_light lit_cells(int lit, double level, double base) {
    picture_light light;
    for (int i = 0; i < picture_light::cell_count; ++i)
        light.cells[size_t(i)] = float(i < lit ? level : base);
    light.mean = (lit * level + (picture_light::cell_count - lit) * base) / picture_light::cell_count;
    return light;
}

// `seconds` of frames at 140 a second, switching between two lights `hz`
// times a second (a full flash each period).
std::vector<light_sample> square_wave(double hz, double seconds, const picture_light& dark,
                                      const picture_light& bright) {
    std::vector<light_sample> frames;
    for (int64_t n = 0; n < int64_t(seconds * 140); ++n) {
        const bool on = std::fmod(double(n) / 140 * hz, 1.0) >= 0.5;
        frames.push_back({n * frame_ns, on ? bright : dark});
    }
    return frames;
}

int most_flashes(const std::vector<light_sample>& frames) {
    return most_flashes_in_a_second(flash_transitions(frames), 0, INT64_MAX).flashes;
}

TEST(FlashRule, CountsFlashesOfTheMeanLightOverAQuarterOfThePicture) {
    constexpr int all = picture_light::cell_count;
    struct flashing {
        const char* what;
        double hz;
        int lit;  // cells that flash
        double dark, bright, base;
        int flashes;  // most in any second
    };
    for (const flashing& c : {
             flashing{"the whole picture, 5 a second", 5, all, 0.05, 0.6, 0, 5},
             flashing{"the whole picture, 8 a second", 8, all, 0.0, 0.3, 0, 8},
             flashing{"the whole picture, once a second", 1, all, 0.05, 0.6, 0, 1},
             flashing{"a third of the picture", 5, all / 3 + 1, 0.0, 1.0, 0.1, 5},
             flashing{"a fifth of the picture: not general", 5, all / 5, 0.0, 1.0, 0.1, 0},
             flashing{"a swing under a tenth", 5, all, 0.3, 0.39, 0, 0},
             flashing{"both sides brighter than 0.8", 5, all, 0.82, 1.0, 0, 0},
         }) {
        const auto frames = square_wave(c.hz, 3, lit_cells(c.lit, c.dark, c.base),
                                        lit_cells(c.lit, c.bright, c.base));
        EXPECT_EQ(most_flashes(frames), c.flashes) << c.what;
    }
}

TEST(FlashRule, StretchesOverTheLimitRunFromTheirFirstTransitionToTheirLast) {
    // Calm, two seconds of flashing 5 a second, calm.
    std::vector<light_sample> frames;
    auto add = [&](const std::vector<light_sample>& part) {
        const int64_t from = frames.empty() ? 0 : frames.back().time_ns + frame_ns;
        for (light_sample s : part) frames.push_back({from + s.time_ns, s.light});
    };
    const picture_light dark = lit_cells(0, 0, 0.05), bright = lit_cells(0, 0, 0.6);
    add(square_wave(0.2, 2, dark, dark));
    add(square_wave(5, 2, dark, bright));
    add(square_wave(0.2, 2, dark, dark));
    const auto transitions = flash_transitions(frames);
    ASSERT_EQ(transitions.size(), 20u);
    const auto stretches = flashing_stretches(transitions);
    ASSERT_EQ(stretches.size(), 1u);
    EXPECT_EQ(stretches[0].from_ns, transitions.front().time_ns);
    EXPECT_EQ(stretches[0].to_ns, transitions.back().time_ns);
}

// ---- the dimmer ----

// Every frame of a picture at grey level `grey_at(n)` (a gradient in a
// warm colour under that level) through the dimmer: the light shown.
std::vector<light_sample> through_dimmer(flash_dimmer& dimmer, int frames,
                                         const std::function<uint32_t(int64_t)>& grey_at) {
    std::vector<light_sample> shown;
    std::vector<uint32_t> pixels(screen_pixels);
    for (int64_t n = 0; n < frames; ++n) {
        const uint32_t grey = grey_at(n);
        for (int x = 0; x < screen_width; ++x) {
            const uint32_t v = std::min<uint32_t>(255, grey * uint32_t(x + 160) / 320);
            pixels[size_t(x)] = v << 16 | (v * 3 / 4) << 8 | v / 2;
        }
        for (int y = 1; y < screen_height; ++y)
            std::copy_n(pixels.begin(), screen_width, pixels.begin() + y * screen_width);
        dimmer.filter(pixels.data(), n * frame_ns);
        shown.push_back({n * frame_ns, measure_light(pixels.data(), screen_width, screen_height)});
    }
    return shown;
}

TEST(FlashDimmer, KeepsAFlashingPictureWithinTheRule) {
    for (double hz : {3.5, 5.0, 10.0, 20.0}) {
        const int half = int(70 / hz);
        flash_dimmer dimmer;
        auto grey = [&](int64_t n) -> uint32_t { return (n / half) % 2 ? 230 : 20; };
        flash_dimmer none;
        none.set_on(false);
        const auto plain = through_dimmer(none, 140 * 4, grey);
        ASSERT_GT(most_flashes(plain), flashes_per_second_allowed) << hz;
        const auto shown = through_dimmer(dimmer, 140 * 4, grey);
        EXPECT_LE(most_flashes(shown), flashes_per_second_allowed) << hz << " a second";
        EXPECT_GT(dimmer.dimmed_frames(), 0) << hz;
    }
}

TEST(FlashDimmer, LeavesSteadyLightCutsAndFadesUntouched) {
    struct calm {
        const char* what;
        std::function<uint32_t(int64_t)> grey;
    };
    for (const calm& c : {
             calm{"steady", [](int64_t) { return 128u; }},
             calm{"cuts twice a second", [](int64_t n) { return (n / 70) % 2 ? 250u : 0u; }},
             calm{"a fade in and out over a second",
                  [](int64_t n) { return uint32_t(255 - std::abs(int(n % 140) * 2 - 140) * 255 / 140); }},
         }) {
        flash_dimmer dimmer, none;
        none.set_on(false);
        const auto plain = through_dimmer(none, 140 * 5, c.grey);
        const auto shown = through_dimmer(dimmer, 140 * 5, c.grey);
        EXPECT_EQ(dimmer.dimmed_frames(), 0) << c.what;
        for (size_t i = 0; i < plain.size(); ++i)
            ASSERT_EQ(shown[i].light.mean, plain[i].light.mean) << c.what << " frame " << i;
    }
}

// ---- the whole show, and recordings ----

struct flash_report {
    std::string text;
    double mean_light = -1;
    std::map<std::string, int> most;  // the most flashes in a second, by part ("whole" too)
};

// The tool's lines: "<name> <n> transitions, at most <k> flashes in a
// second ...", the first line saying "mean light <x>".
flash_report read_report(const std::string& text) {
    flash_report report;
    report.text = text;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (size_t at = line.find("mean light "); at != std::string::npos)
            report.mean_light = std::stod(line.substr(at + 11));
        const size_t counts = line.find(" transitions, at most ");
        if (counts == std::string::npos) continue;
        std::string name = line.substr(0, counts);  // "tunnel 1      25"
        name.erase(name.find_last_not_of("0123456789") + 1);
        name.erase(name.find_last_not_of(' ') + 1);
        report.most[name] = std::stoi(line.substr(counts + 22));
    }
    return report;
}

flash_report count_flashes(const std::string& arguments) {
    return read_report(command_output("'" ZAX_BINARY_DIR "/zaxamator-flashes' " + arguments));
}

// The plain show, counted once for all tests (ctest runs ShowFlashes in one
// process: the plain and the dimmed test share this count).
const flash_report& plain_show() {
    static const flash_report report =
        count_flashes("--stretches '" + (fs::temp_directory_path() /
                                         ("zax-flashing-" + std::to_string(::getpid()) + ".json"))
                                            .string() + "'");
    return report;
}

TEST(ShowFlashes, ThePlainShowFlashesInTunnelSixAsThePageMarksIt) {
    const flash_report& plain = plain_show();
    ASSERT_EQ(plain.most.size(), 20u) << plain.text;  // 19 parts and the whole show
    EXPECT_GT(plain.most.at("tunnel 6"), flashes_per_second_allowed) << plain.text;
    EXPECT_EQ(plain.most.at("whole"), plain.most.at("tunnel 6")) << plain.text;
    // The page's timeline marks what the count finds, from its table.
    const fs::path written = fs::temp_directory_path() /
                             ("zax-flashing-" + std::to_string(::getpid()) + ".json");
    const std::string found = slurp(written);
    fs::remove(written);
    EXPECT_NE(found, "[]\n");
    EXPECT_EQ(slurp(ZAX_SOURCE_DIR "/src/web/flashing_stretches.json"), found)
        << "the page's table is out of date: zaxamator-flashes --stretches "
           "src/web/flashing_stretches.json";
}

TEST(ShowFlashes, DimmedNoSecondHoldsMoreThanThreeFlashesAndTheLightStays) {
    const flash_report dimmed = count_flashes("--dim-flashes");
    ASSERT_EQ(dimmed.most.size(), 20u) << dimmed.text;
    for (const auto& [part, flashes] : dimmed.most)
        EXPECT_LE(flashes, flashes_per_second_allowed) << part << "\n" << dimmed.text;
    const flash_report& plain = plain_show();
    ASSERT_GT(plain.mean_light, 0) << plain.text;
    EXPECT_GE(dimmed.mean_light / plain.mean_light, 0.5) << dimmed.text;
}

// A clip around tunnel 6's flashing, recorded with and without the option,
// its frame log and its screenshots: the recording and the pictures are
// dimmed, the frame log is the show's own.
TEST(ShowFlashes, RecordingsAndShotsFollowTheOptionTheFrameLogDoesNot) {
    scratch here;
    const std::string clip = quick.substr(0, quick.find("--keys")) + "--start 1:20 --end 1:23 ";
    // Before the flashing, and the frames of its first flashes.
    const std::vector<int> ticks = {11300, 11440, 11442, 11443, 11466, 11467, 11468, 11493, 11494};
    std::string shots;
    for (int tick : ticks) shots += (shots.empty() ? "" : ",") + std::to_string(tick);
    for (const std::string name : {"plain", "dim"}) {
        const std::string dim = name == "dim" ? "--dim-flashes " : "";
        run_result r = run_script(here, clip + dim + "--capture " + name + ".mp4");
        ASSERT_EQ(r.status, 51) << r.err;
        fs::create_directories(here.dir / name);
        r = run_script(here, "cd " + name + " && " + clip + dim + "--frame-log ../" + name +
                                 ".txt --shots " + shots);
        ASSERT_EQ(r.status, 51) << r.err;
    }
    const flash_report plain = count_flashes("'" + here.path("plain.mp4") + "'");
    const flash_report dimmed = count_flashes("'" + here.path("dim.mp4") + "'");
    ASSERT_EQ(plain.most.count("whole"), 1u) << plain.text;
    ASSERT_EQ(dimmed.most.count("whole"), 1u) << dimmed.text;
    EXPECT_GT(plain.most.at("whole"), flashes_per_second_allowed) << plain.text;
    EXPECT_LE(dimmed.most.at("whole"), flashes_per_second_allowed) << dimmed.text;
    EXPECT_TRUE(slurp(here.dir / "plain.txt") == slurp(here.dir / "dim.txt"));
    int differ = 0;
    for (int tick : ticks) {
        const std::string shot = "shot-" + std::to_string(tick) + ".png";
        const std::string a = slurp(here.dir / "plain" / shot), b = slurp(here.dir / "dim" / shot);
        ASSERT_FALSE(a.empty() || b.empty()) << shot;
        if (tick == ticks.front()) {
            EXPECT_TRUE(a == b) << "before the flashing, " << shot;
        }
        differ += a != b;
    }
    EXPECT_GT(differ, 0) << "no shot of the flashing dimmed";
}

}  // namespace
