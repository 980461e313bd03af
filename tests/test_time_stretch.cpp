// The time-stretcher on the show's own music: at 0.5x and 2x the length is
// twice and half, the pitch (the long-term spectrum's peak) within a
// semitone and the level within 3 dB of the music as it is; a tempo change
// mid-stream and a reset make no step larger than the music's own.
#include <gtest/gtest.h>
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "pc/time_stretch.h"
#include "support/sound_analysis.h"

namespace {

using namespace sound_analysis;
constexpr size_t block = 315;  // frames a mix tick renders (44100 Hz, 140 Hz)

void take_all(time_stretch& s, std::vector<int16_t>& out) {
    std::vector<int16_t> chunk(8192);
    while (size_t n = s.take(chunk))
        out.insert(out.end(), chunk.begin(), chunk.begin() + long(n) * 2);
}

// Where stretch changes the tempo: a quarter of the way in (a mix tick's edge).
size_t change_point(const std::vector<int16_t>& in) {
    return in.size() / 4 / (block * 2) * block * 2;
}

// Feeds `in` a mix tick at a time at `tempo` (changed to `then` at
// change_point if given, `out.size()` then kept in `changed_at`), takes what
// comes out as it comes, and flushes at the end.
std::vector<int16_t> stretch(const std::vector<int16_t>& in, double tempo, double then = 0,
                             size_t* changed_at = nullptr) {
    time_stretch s(rate);
    s.set_tempo(tempo);
    std::vector<int16_t> out;
    for (size_t at = 0; at + block * 2 <= in.size(); at += block * 2) {
        if (then > 0 && at == change_point(in)) {
            s.set_tempo(then);
            if (changed_at) *changed_at = out.size();
        }
        s.put({in.data() + at, block * 2});
        take_all(s, out);
    }
    s.flush();
    take_all(s, out);
    return out;
}

// The stretched sound is rounded to 16 bits again: a step may be one more.
constexpr int rounding = 1;

class TimeStretch : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { song = new std::vector<int16_t>(music(60, 12)); }
    static void TearDownTestSuite() { delete song; }
    static std::vector<int16_t>* song;
};
std::vector<int16_t>* TimeStretch::song = nullptr;

TEST_F(TimeStretch, KeepsPitchAndLevelAtHalfAndDoubleSpeed) {
    ASSERT_FALSE(song->empty()) << "no music in " << ZAX_DATA_DIR;
    const double peak = spectrum_peak_hz(*song), level = rms_db(*song);
    for (double tempo : {0.5, 2.0}) {
        SCOPED_TRACE(tempo);
        const std::vector<int16_t> out = stretch(*song, tempo);
        const double expected = double(song->size()) / tempo;
        EXPECT_NEAR(double(out.size()), expected, expected * 0.01);
        EXPECT_LT(std::abs(12 * std::log2(spectrum_peak_hz(out) / peak)), 1.0)
            << spectrum_peak_hz(out) << " Hz against " << peak << " Hz";
        EXPECT_LT(std::abs(rms_db(out) - level), 3.0) << rms_db(out) << " dB against " << level;
    }
}

// The output from just before the change until well after it (the
// stretcher's hold included) steps no more than the music around the change.
TEST_F(TimeStretch, TempoChangeMidStreamMakesNoStep) {
    ASSERT_FALSE(song->empty());
    const size_t change = change_point(*song);
    const int own = largest_step(*song, change - samples(1), change + samples(1));
    const struct { double from, to; } changes[] = {{1, 0.5}, {0.5, 2}, {2, 0.25}, {4, 1}};
    for (const auto& c : changes) {
        SCOPED_TRACE(testing::Message() << c.from << "x to " << c.to << "x");
        size_t at = 0;
        const std::vector<int16_t> out = stretch(*song, c.from, c.to, &at);
        EXPECT_LE(largest_step(out, at - samples(0.05), at + samples(0.25)), own + rounding);
        // A quarter of the input at the first tempo, the rest at the second.
        const double expected = double(song->size()) / 4 * (1 / c.from + 3 / c.to);
        EXPECT_NEAR(double(out.size()), expected, expected * 0.02);
    }
}

// A reset (a seek, a turn) drops what was held and fades from the last
// frame taken into the new sound: no click where the two meet, even when
// the last frame taken is the loudest of its stretch.
TEST_F(TimeStretch, ResetJoinsTheNewSoundWithoutAClick) {
    ASSERT_FALSE(song->empty());
    const size_t part = samples(3), further = samples(6);
    auto fed = [&](time_stretch& s, size_t from, size_t to) {
        for (size_t at = from; at + block * 2 <= to; at += block * 2)
            s.put({song->data() + at, block * 2});
    };
    // Where the loudest frame of the first part's stretch is (a run alike).
    size_t loudest = 0;
    {
        time_stretch dry(rate);
        dry.set_tempo(0.5);
        fed(dry, 0, part);
        std::vector<int16_t> first;
        take_all(dry, first);
        for (size_t i = 0; i < first.size(); i += 2)
            if (std::abs(first[i]) > std::abs(first[loudest])) loudest = i;
    }
    time_stretch s(rate);
    s.set_tempo(0.5);
    fed(s, 0, part);
    std::vector<int16_t> out(loudest + 2);
    ASSERT_EQ(s.take(out), out.size() / 2);
    s.reset();
    EXPECT_EQ(s.ready(), 0u);
    fed(s, further, further + samples(2));  // further on: another sound
    take_all(s, out);
    ASSERT_GT(out.size(), loudest + samples(1));
    const int own =
        std::max(largest_step(*song, 0, part), largest_step(*song, further, further + samples(2)));
    EXPECT_LE(largest_step(out, loudest, loudest + samples(0.1)), own + rounding)
        << "the last frame before the reset: " << out[loudest];
}

TEST(TimeStretchInput, RefusesTemposOutOfRange) {
    time_stretch s(rate);
    for (double bad : {0.0, -1.0, 0.1, 9.0, std::nan("")})
        EXPECT_THROW(s.set_tempo(bad), std::invalid_argument) << bad;
    EXPECT_EQ(s.tempo(), 1.0);
    EXPECT_THROW(time_stretch(0), std::invalid_argument);
}

}  // namespace
