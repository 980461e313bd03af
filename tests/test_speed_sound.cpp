// The show's sound at the viewer's speeds (pc/speed_sound.h), on the show's
// own music: 1x passes it exactly; -1x gives blocks of it back reversed
// sample for sample, their seams joined as the forward sound is; the other
// speeds, either way, keep the pitch and the level and last 1/|speed| as
// long; a change of speed joins with no step above the music's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "pc/speed_sound.h"
#include "support/sound_analysis.h"

namespace {

using namespace sound_analysis;
constexpr size_t tick = 315 * 2;  // the samples of one mix tick

std::vector<int16_t> take_all(speed_sound& s) {
    std::vector<int16_t> out(s.ready() * 2);
    out.resize(s.take(out) * 2);
    return out;
}

void append(std::vector<int16_t>& to, const std::vector<int16_t>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// The song forwards a tick at a time at `speed`, everything taken.
std::vector<int16_t> forwards(const std::vector<int16_t>& song, double speed) {
    speed_sound s(rate);
    s.set_speed(speed);
    std::vector<int16_t> out;
    for (size_t at = 0; at + tick <= song.size(); at += tick) {
        s.put({song.data() + at, tick});
        append(out, take_all(s));
    }
    s.flush();
    append(out, take_all(s));
    return out;
}

// The song backwards at `speed` (negative), as backward play gives it: a
// block of `block` samples at a time, the last block first.
std::vector<int16_t> backwards(const std::vector<int16_t>& song, double speed, size_t block) {
    speed_sound s(rate);
    s.set_speed(speed);
    std::vector<int16_t> out;
    for (size_t end = song.size(); end > 0;) {
        const size_t begin = end > block ? end - block : 0;
        s.put({song.data() + begin, end - begin});
        append(out, take_all(s));
        end = begin;
    }
    s.flush();
    append(out, take_all(s));
    return out;
}

class SpeedSound : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { song = new std::vector<int16_t>(music(60, 8)); }
    static void TearDownTestSuite() { delete song; }
    static std::vector<int16_t>* song;
};
std::vector<int16_t>* SpeedSound::song = nullptr;

TEST_F(SpeedSound, OneTimesIsTheSoundItselfAndMinusOneItsReverseAcrossBlocks) {
    ASSERT_FALSE(song->empty()) << "no music in " << ZAX_DATA_DIR;
    EXPECT_EQ(forwards(*song, 1), *song);
    std::vector<int16_t> reversed = *song;
    speed_sound::reverse_frames(reversed);
    // Blocks of a second of show, and of an odd length, the first one short.
    for (size_t block : {size_t(rate) * 2, size_t(12345) * 2}) {
        SCOPED_TRACE(block);
        EXPECT_EQ(backwards(*song, -1, block), reversed);
    }
}

TEST_F(SpeedSound, OtherSpeedsEitherWayKeepPitchLevelAndLength) {
    ASSERT_FALSE(song->empty());
    const double level = rms_db(*song);
    for (double speed : {0.25, 0.5, 2.0, 4.0, -0.25, -0.5, -2.0, -4.0}) {
        SCOPED_TRACE(speed);
        const std::vector<int16_t> out =
            speed > 0 ? forwards(*song, speed) : backwards(*song, speed, size_t(rate) * 2);
        const double expected = double(song->size()) / std::abs(speed);
        EXPECT_NEAR(double(out.size()), expected, expected * 0.02);
        EXPECT_LT(std::abs(spectrum_shift_semitones(*song, out)), 1.0);
        EXPECT_LT(std::abs(rms_db(out) - level), 3.0) << rms_db(out) << " dB against " << level;
    }
}

// Backwards, the stretcher goes on through each block's seam as through the
// middle of a block: no step there above the music's own.
TEST_F(SpeedSound, BlockSeamsBackwardsMakeNoStep) {
    ASSERT_FALSE(song->empty());
    const int own = largest_step(*song, 0, song->size());
    for (double speed : {-1.0, -0.5, -2.0}) {
        SCOPED_TRACE(speed);
        const std::vector<int16_t> out = backwards(*song, speed, size_t(rate) * 2);
        EXPECT_LE(largest_step(out, 0, out.size()), own + 1);
    }
}

// The viewer changes speed and turns as the sound goes: every join (into
// and out of the exact 1x, between two stretches, a turn) fades from the
// last frame made, and nothing steps above the music around it.
TEST_F(SpeedSound, ChangesOfSpeedAndTurnsJoinWithoutAStep) {
    ASSERT_FALSE(song->empty());
    const double speeds[] = {1, 2, 0.25, 1, 4, -1, -0.5, -4, -1, 1};
    speed_sound s(rate);
    std::vector<int16_t> out;
    size_t forward_at = 0, backward_end = song->size();
    for (double speed : speeds) {
        s.set_speed(speed);
        // Half a second of show each: forwards on from where forward play
        // was, backwards back from the end of the song, a block at a time.
        for (int n = 0; n < 70; ++n) {
            if (speed > 0) {
                s.put({song->data() + forward_at, tick});
                forward_at += tick;
            } else {
                backward_end -= tick;
                s.put({song->data() + backward_end, tick});
            }
            append(out, take_all(s));
        }
    }
    EXPECT_LE(largest_step(out, 0, out.size()), largest_step(*song, 0, song->size()) + 1);
}

TEST(SpeedSoundInput, RefusesSpeedsOutOfRange) {
    speed_sound s(rate);
    for (double bad : {0.0, 0.1, -0.1, 9.0, -9.0, std::nan("")})
        EXPECT_THROW(s.set_speed(bad), std::invalid_argument) << bad;
    EXPECT_EQ(s.speed(), 1.0);
}

}  // namespace
