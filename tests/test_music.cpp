// Tests of the show's music, build/data/ZEDAV.XM as make_music writes it, played by libxmp as
// the show's sound kit plays it: the sections meet the show's own timeline (its ticks), the
// ending rings out and is silent when the show stops the music, the mix keeps its shape (low
// end, stereo, pads, dynamics, no clipping), other players accept the file, the instruments
// are in tune, and the generator is deterministic.
#include <gtest/gtest.h>
#include <xmp.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "control/show_timeline.h"
#include "music/analysis/song_analysis.h"
#include "music/channels.h"

namespace {

namespace fs = std::filesystem;
namespace sa = song_analysis;

std::vector<uint8_t> read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f),
                                std::istreambuf_iterator<char>());
}

const fs::path song_path = fs::path(ZAX_DATA_DIR) / "ZEDAV.XM";

// The positions of the order list: the title, sixteen passes, four spiral patterns, five
// scroller patterns and the ending.
constexpr size_t positions = 27;
constexpr size_t first_pass = 1, first_spiral = 17, first_scroller = 21, ending = 26;

// How far a section may start from the show's boundary: well under a frame of the show's
// eye and ear (a tempo step of the tracker is about 60 ms).
constexpr double boundary_tolerance = 0.030;

double at_tick(int32_t tick) { return double(tick) / ticks_per_second; }
const double show_end = at_tick(show_end_tick);

const sa::render& song() {
    static const sa::render r = sa::render_song(read_file(song_path));
    return r;
}

sa::span pass_span(int k) {
    return {song().pos_start[first_pass + size_t(k)], song().pos_start[first_pass + size_t(k) + 1]};
}

TEST(Music, LoadsInLibxmpWithOnePositionPerSection) {
    ASSERT_TRUE(fs::exists(song_path)) << song_path;
    ASSERT_TRUE(song().loaded);
    EXPECT_EQ(positions, song().pos_start.size());
    EXPECT_NE(song().pos_pattern[0], song().pos_pattern[1]);
}

TEST(Music, SectionsMeetTheShowsTimeline) {
    ASSERT_TRUE(song().loaded);
    ASSERT_EQ(positions, song().pos_start.size());
    // The title waits for the first pattern change.
    EXPECT_NEAR(at_tick(title_ticks), song().first_change, boundary_tolerance);
    for (int k = 0; k < 2 * pass_pairs; ++k)
        EXPECT_NEAR(at_tick(pass_end_tick(k)), song().pos_start[first_pass + size_t(k) + 1],
                    boundary_tolerance)
            << "end of pass " << k;
    EXPECT_NEAR(at_tick(dot_spiral_end_tick), song().pos_start[first_scroller], boundary_tolerance);
    // The scroller's patterns and the ending follow in order inside the scroller.
    for (size_t p = first_scroller; p <= ending; ++p)
        EXPECT_LT(song().pos_start[p - 1], song().pos_start[p]) << p;
    EXPECT_LT(song().pos_start[ending], show_end);
}

TEST(Music, TheEndingRingsOutAndIsSilentWhenTheShowStopsIt) {
    ASSERT_TRUE(song().loaded);
    // The last chord lands at least 2 s before the show stops the music...
    EXPECT_LE(song().last_note, show_end - 2.0);
    EXPECT_GE(song().last_note, show_end - 4.0);  // ...and not long before: no dead air
    // ...is heard ringing...
    EXPECT_GT(sa::rms_dbfs(song(), {song().last_note, song().last_note + 0.5}), -30.0);
    // ...and has faded to silence by the show's last 50 ms.
    EXPECT_LT(sa::rms_dbfs(song(), {show_end - 0.05, show_end}), -50.0);
    // The song is still playing then (the show stops it, it does not loop or end early).
    EXPECT_GE(song().duration(), show_end);
    EXPECT_LE(song().duration(), show_end + 1.0);
}

TEST(Music, NoClippingAndSteadyLoudness) {
    ASSERT_TRUE(song().loaded);
    EXPECT_LE(sa::peak_dbfs(song(), {0, song().duration()}), -1.0);
    EXPECT_GE(sa::peak_dbfs(song(), {0, song().duration()}), -6.0);  // and not timid
    // The passes with the whole band (after the two intro passes, but for the break and the
    // build) hold one level.
    for (int k = 2; k < 2 * pass_pairs; ++k) {
        if (k == 8 || k == 9) continue;
        EXPECT_NEAR(-16.0, sa::rms_dbfs(song(), pass_span(k)), 2.5) << "pass " << k;
    }
}

// What a small speaker, a mono television and a listener's ear need, pass by pass: the low
// end does not swamp the rest, the stereo image is wide but not hollow.
TEST(Music, EveryPassHasAHeardLowEndAndAStereoImage) {
    ASSERT_TRUE(song().loaded);
    ASSERT_EQ(positions, song().pos_start.size());
    for (int k = 0; k < 2 * pass_pairs; ++k) {
        const sa::span s = pass_span(k);
        EXPECT_LE(sa::low_energy_share(song(), s), 0.45) << "pass " << k;
        EXPECT_GE(sa::high_passed_rms_change_db(song(), s), -3.0) << "pass " << k;
        const double c = sa::correlation(song(), s);
        EXPECT_GE(c, 0.6) << "pass " << k;
        EXPECT_LE(c, 0.9) << "pass " << k;
        const double side = sa::side_to_mid_db(song(), s);
        EXPECT_GE(side, -12.0) << "pass " << k;
        EXPECT_LE(side, -6.0) << "pass " << k;
        EXPECT_LE(sa::mono_loudness_loss_lu(song(), s), 1.5) << "pass " << k;
    }
}

TEST(Music, KickAndBassStandBesideTheLead) {
    ASSERT_TRUE(song().loaded);
    const std::vector<uint8_t> bytes = read_file(song_path);
    const sa::span passes{song().pos_start[first_pass], song().pos_start[first_spiral]};
    const double lead =
        sa::a_weighted_db(sa::render_song(bytes, {music::ch_lead, music::ch_lead2}), passes);
    for (int ch : {music::ch_kick, music::ch_bass})
        EXPECT_NEAR(lead, sa::a_weighted_db(sa::render_song(bytes, {ch}), passes), 4.0)
            << "channel " << ch;
}

// The pads take turns on two channel sets: no chord starts from silence on the downbeat.
TEST(Music, PadsOverlapAtBarStarts) {
    ASSERT_TRUE(song().loaded);
    const sa::render pads =
        sa::render_song(read_file(song_path), {music::ch_pad0, music::ch_pad1, music::ch_pad2,
                                               music::ch_pad3, music::ch_pad4, music::ch_pad5});
    ASSERT_GE(pads.bar_start.size(), size_t(4 * 2 * pass_pairs));
    EXPECT_GE(sa::worst_bar_start_dip_db(pads, pads.bar_start), -6.0);
}

// The break falls back, the build gathers, the drop lands above it; and no pass is a copy.
TEST(Music, TheDropLiftsAndThePassesDiffer) {
    ASSERT_TRUE(song().loaded);
    constexpr int break_pass = 8, build_pass = 9, drop_pass = 10;
    EXPECT_LE(sa::loudness_lufs(song(), pass_span(break_pass)), -20.0);
    EXPECT_GE(sa::loudness_lufs(song(), pass_span(drop_pass)),
              sa::loudness_lufs(song(), pass_span(build_pass)) + 3.0);
    std::vector<int> patterns(song().pos_pattern.begin() + first_pass,
                              song().pos_pattern.begin() + first_spiral);
    int p = -1, q = -1;
    EXPECT_LE(sa::max_pattern_similarity(read_file(song_path), patterns, &p, &q), 0.9)
        << "patterns " << p << " and " << q;
}

// The players a listener may use read the file without a complaint. Each is skipped where it
// is not installed (./zax installs both).
TEST(Music, OtherPlayersReadItWithoutAWarning) {
    struct player_case {
        const char* program;
        const char* arguments;
    };
    const player_case players[] = {{"openmpt123", "--info"}, {"xmp", "--load-only"}};
    int ran = 0;
    for (const player_case& p : players) {
        if (std::system((std::string("command -v ") + p.program + " > /dev/null").c_str()) != 0)
            continue;
        ++ran;
        const fs::path log =
            fs::temp_directory_path() / ("zax_music_" + std::to_string(::getpid()) + ".log");
        const std::string cmd = std::string(p.program) + " " + p.arguments + " \"" +
                                song_path.string() + "\" > \"" + log.string() + "\" 2>&1";
        EXPECT_EQ(0, std::system(cmd.c_str())) << p.program;
        std::ifstream in(log);
        std::string line;
        while (std::getline(in, line)) {
            std::string lower = line;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char ch) { return char(std::tolower(ch)); });
            EXPECT_EQ(std::string::npos, lower.find("warn")) << p.program << ": " << line;
            EXPECT_EQ(std::string::npos, lower.find("error")) << p.program << ": " << line;
        }
        fs::remove(log);
    }
    if (ran == 0) GTEST_SKIP() << "neither openmpt123 nor xmp is installed";
}

// Frequency by upward zero crossings, each counted only after the signal went below
// -threshold (so the wiggles of upper partials do not count), interpolated.
double measure_frequency(const std::vector<int16_t>& x, int rate, int threshold) {
    double first = -1, last = -1;
    int count = 0;
    bool armed = false;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i] < -threshold) armed = true;
        if (armed && x[i - 1] < 0 && x[i] >= 0) {
            armed = false;
            const double at = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
            if (first < 0)
                first = at;
            else
                ++count;
            last = at;
        }
    }
    return count > 0 ? count * double(rate) / (last - first) : 0.0;
}

// Play one note of one of the song's instruments alone (all other channels muted) and
// measure its pitch.
double instrument_pitch(int instrument, int xm_note, int frames) {
    std::vector<uint8_t> bytes = read_file(song_path);
    xmp_context ctx = xmp_create_context();
    EXPECT_EQ(0, xmp_load_module_from_memory(ctx, bytes.data(), long(bytes.size())));
    const int rate = 48000;
    xmp_start_player(ctx, rate, 0);
    xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_SPLINE);
    for (int c = 1; c < music::channel_count; ++c) xmp_channel_mute(ctx, c, 1);
    xmp_event e{};
    e.note = uint8_t(xm_note + 12);  // libxmp counts notes 12 above XM
    e.ins = uint8_t(instrument);
    e.vol = 65;
    xmp_inject_event(ctx, 0, &e);
    std::vector<int16_t> left;
    xmp_frame_info fi;
    for (int f = 0; f < frames; ++f) {
        xmp_play_frame(ctx);
        xmp_get_frame_info(ctx, &fi);
        const int16_t* b = static_cast<const int16_t*>(fi.buffer);
        if (f >= 2)
            for (int i = 0; i < fi.buffer_size / 4; ++i) left.push_back(b[2 * i]);
    }
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    int peak = 0;
    for (int16_t v : left) peak = std::max(peak, std::abs(int(v)));
    return measure_frequency(left, rate, peak / 3);
}

TEST(Music, InstrumentsAreInTune) {
    ASSERT_TRUE(song().loaded);
    struct pitch_case {
        int ins;
        const char* name;
        int note;
        double hz;
        int frames;
    };
    // XM note 58 = A-4 = 440 Hz; 34 = A-2; 70 = A-5.
    const pitch_case cases[] = {
        {8, "bass", 34, 110.0, 60}, {11, "arp", 58, 440.0, 25}, {12, "glass", 70, 880.0, 40}};
    std::vector<uint8_t> bytes = read_file(song_path);
    xmp_context ctx = xmp_create_context();
    ASSERT_EQ(0, xmp_load_module_from_memory(ctx, bytes.data(), long(bytes.size())));
    xmp_module_info mi;
    xmp_get_module_info(ctx, &mi);
    for (const pitch_case& c : cases) EXPECT_STREQ(c.name, mi.mod->xxi[c.ins - 1].name);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    for (const pitch_case& c : cases) {
        const double f = instrument_pitch(c.ins, c.note, c.frames);
        EXPECT_NEAR(0.0, 1200.0 * std::log2(f / c.hz), 3.0) << c.name << " measured " << f << " Hz";
    }
}

TEST(Music, GeneratorIsDeterministic) {
    const fs::path dir = fs::temp_directory_path() / ("zax_music_" + std::to_string(::getpid()));
    for (const char* sub : {"a", "b"}) {
        fs::create_directories(dir / sub);
        const std::string cmd = std::string("\"") + ZAX_BINARY_DIR + "/make_music\" \"" +
                                (dir / sub).string() + "\" > /dev/null";
        ASSERT_EQ(0, std::system(cmd.c_str()));
    }
    const std::vector<uint8_t> a = read_file(dir / "a" / "ZEDAV.XM");
    const std::vector<uint8_t> b = read_file(dir / "b" / "ZEDAV.XM");
    fs::remove_all(dir);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, read_file(song_path));
}

}  // namespace
