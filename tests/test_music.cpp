// Tests of the show's music, build/data/ZEDAV.XM as make_music writes it: it loads in libxmp,
// the title's pattern changes between 4 and 6 s, the sections meet the show's timeline, the
// song plays once in about 182 s without clipping, and the generator is deterministic.
#include <gtest/gtest.h>
#include <xmp.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f),
                                std::istreambuf_iterator<char>());
}

const fs::path song_path = fs::path(ZAX_DATA_DIR) / "ZEDAV.XM";

struct song_render {
    bool loaded = false;
    int len = 0;
    std::vector<int> order;
    int total_time_ms = 0;
    std::vector<double> pos_start;  // seconds at which each order position began
    double first_change = -1;       // seconds at which the pattern number first changed
    double duration = 0;
    int peak = 0;
    std::vector<double> pos_rms;
};

song_render render(const fs::path& path) {
    song_render r;
    std::vector<uint8_t> bytes = read_file(path);
    xmp_context ctx = xmp_create_context();
    if (bytes.empty() || xmp_load_module_from_memory(ctx, bytes.data(), long(bytes.size())) != 0) {
        xmp_free_context(ctx);
        return r;
    }
    r.loaded = true;
    xmp_module_info mi;
    xmp_get_module_info(ctx, &mi);
    r.len = mi.mod->len;
    for (int i = 0; i < mi.mod->len; ++i) r.order.push_back(mi.mod->xxo[i]);
    const int rate = 44100;
    xmp_start_player(ctx, rate, 0);
    xmp_frame_info fi;
    uint64_t frames = 0;
    int first_pattern = -1;
    std::vector<double> sum_sq;
    std::vector<uint64_t> count;
    while (xmp_play_frame(ctx) == 0) {
        xmp_get_frame_info(ctx, &fi);
        if (fi.loop_count > 0) break;
        r.total_time_ms = fi.total_time;
        const double now = double(frames) / rate;
        if (first_pattern < 0) first_pattern = fi.pattern;
        if (r.first_change < 0 && fi.pattern != first_pattern) r.first_change = now;
        while (int(r.pos_start.size()) <= fi.pos) {
            r.pos_start.push_back(now);
            sum_sq.push_back(0);
            count.push_back(0);
        }
        const int16_t* s = static_cast<const int16_t*>(fi.buffer);
        for (int i = 0; i < fi.buffer_size / 2; ++i) {
            r.peak = std::max(r.peak, std::abs(int(s[i])));
            sum_sq[size_t(fi.pos)] += double(s[i]) * s[i];
            ++count[size_t(fi.pos)];
        }
        frames += uint64_t(fi.buffer_size / 4);
        if (frames > uint64_t(rate) * 400) break;  // never loops forever
    }
    r.duration = double(frames) / rate;
    for (size_t i = 0; i < sum_sq.size(); ++i)
        r.pos_rms.push_back(count[i] ? std::sqrt(sum_sq[i] / double(count[i])) : 0.0);
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    return r;
}

const song_render& song() {
    static const song_render r = render(song_path);
    return r;
}

TEST(Music, LoadsInLibxmp) {
    ASSERT_TRUE(fs::exists(song_path)) << song_path;
    ASSERT_TRUE(song().loaded);
    // title, 16 passes, 4 spiral patterns, 5 scroller patterns, the ending
    EXPECT_EQ(27, song().len);
}

TEST(Music, TitleEndsWhenThePatternNumberChanges) {
    ASSERT_TRUE(song().loaded);
    ASSERT_GE(song().order.size(), 2u);
    EXPECT_NE(song().order[0], song().order[1]);
    EXPECT_GE(song().first_change, 4.0);
    EXPECT_LE(song().first_change, 6.0);
}

TEST(Music, SectionsMeetTheShowsTimeline) {
    ASSERT_TRUE(song().loaded);
    ASSERT_EQ(27u, song().pos_start.size());
    const double title = song().pos_start[1];
    // the sixteen passes of 1015 ticks at 140 Hz
    for (int k = 0; k <= 16; ++k)
        EXPECT_NEAR(title + 7.25 * k, song().pos_start[size_t(1 + k)], 0.1) << k;
    EXPECT_NEAR(title + 116.0 + 26.0, song().pos_start[21], 0.1);  // end scroller begins
    EXPECT_NEAR(title + 116.0 + 26.0 + 35.0, song().pos_start[26],
                0.1);  // the show ends: the last chord
}

TEST(Music, PlaysOnceInAbout182Seconds) {
    ASSERT_TRUE(song().loaded);
    EXPECT_GE(song().duration, 182.0);
    EXPECT_LE(song().duration, 186.0);
    EXPECT_NEAR(song().duration * 1000.0, song().total_time_ms, 100.0);
}

TEST(Music, NoClippingAndSteadyLoudness) {
    ASSERT_TRUE(song().loaded);
    EXPECT_LT(song().peak, 32000);  // below full scale, with headroom
    EXPECT_GT(song().peak, 16000);  // and not timid
    double loudest = 0;
    for (double v : song().pos_rms) loudest = std::max(loudest, v);
    // every part of the show but the title's swell and the final ring-out stays within 9 dB
    for (size_t p = 1; p + 1 < song().pos_rms.size(); ++p)
        EXPECT_GT(20.0 * std::log10(song().pos_rms[p] / loudest), -9.0) << "position " << p;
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
    for (int c = 1; c < 12; ++c) xmp_channel_mute(ctx, c, 1);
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
