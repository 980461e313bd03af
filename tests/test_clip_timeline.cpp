// The recording's own time (host/recording/clip_timeline.h): frames placed
// by the speed they came at, the show's sound played on, reversed sample for
// sample backwards, time-stretched with its pitch kept at the other speeds.
// The show here is made up: a tick is 315 samples of a tone whose every
// sample is known, fed as the sound kit feeds it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "host/recording/clip_timeline.h"

namespace {

constexpr int rate = 44100, ticks_per_second = 140, tick_samples = rate / ticks_per_second;
constexpr double tick_ns = 1e9 / ticks_per_second;

int64_t ns_of_tick(int64_t tick) { return std::llround(double(tick) * tick_ns); }

// The show's sound at show sample s: a 440 Hz tone, left and right apart.
int16_t tone(int64_t s, int channel) {
    return int16_t(std::lround(8000 * std::sin(2 * M_PI * 440.0 * double(s) / rate + channel)));
}

// Feeds the timeline as a show would: the kit mixes the tick that ends at
// `tick`, then the frame presented at that tick comes.
struct fake_show {
    clip_timeline timeline{rate, ticks_per_second};
    std::vector<int16_t> clip_sound;
    int64_t output_ns = 0;
    int64_t shown = -1;  // the last frame's tick

    void mix(int64_t tick) {
        std::vector<int16_t> slice(tick_samples * 2);
        for (int i = 0; i < tick_samples; ++i)
            for (int c = 0; c < 2; ++c)
                slice[size_t(i * 2 + c)] = tone((tick - 1) * tick_samples + i, c);
        timeline.show_sound(slice.data(), tick_samples, ns_of_tick(tick));
    }
    int64_t frame(int64_t tick, double speed) {
        const int64_t clip = timeline.frame({output_ns, ns_of_tick(tick), speed});
        timeline.take_sound(clip_sound);
        shown = tick;
        return clip;
    }
    // Forwards the outputs' clock runs with the show's; a frame back is a
    // seek, with the clock standing.
    // Returns the last frame's clip time.
    int64_t play_on(int64_t from, int64_t to, double speed) {
        int64_t clip = 0;
        for (int64_t tick = from; tick <= to; ++tick) {
            mix(tick);
            if (shown >= 0) output_ns += ns_of_tick(tick) - ns_of_tick(shown);
            clip = frame(tick, speed);
        }
        return clip;
    }
    int64_t play_back(int64_t from, int64_t to, double speed) {
        int64_t clip = 0;
        for (int64_t tick = from; tick >= to; --tick) {
            mix(tick + 1);  // as the run to the frame before it mixed it
            clip = frame(tick, speed);
        }
        return clip;
    }
    int64_t finish() {
        const int64_t end = timeline.end({output_ns + ns_of_tick(1), -1, 0});
        timeline.take_last_sound(clip_sound);
        return end;
    }
};

// Zero crossings a second of the left channel over [from, to): twice the
// tone's frequency.
double crossings_per_second(const std::vector<int16_t>& sound, size_t from, size_t to) {
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i)
        if ((sound[i * 2 - 2] < 0) != (sound[i * 2] < 0)) ++crossings;
    return crossings * double(rate) / double(to - from);
}

TEST(ClipTimeline, AtOneTheClipIsTheShowSampleForSample) {
    fake_show show;
    EXPECT_NEAR(double(show.play_on(100, 240, 1.0)), 140 * tick_ns, 2.0);
    show.mix(241);  // the last frame's tick, mixed as the show ends
    const int64_t end = show.finish();
    EXPECT_NEAR(double(end), 141 * tick_ns, 2.0);
    ASSERT_EQ(show.clip_sound.size(), size_t(141 * tick_samples * 2));
    for (size_t s = 0; s < show.clip_sound.size() / 2; ++s)
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(show.clip_sound[s * 2 + c], tone(100 * tick_samples + int64_t(s), c)) << s;
}

// Backwards from 240 down to 100: the frames one tick apart in the clip, the
// sound the forward sound of ticks 100..240 reversed, sample for sample.
TEST(ClipTimeline, BackwardsTheSoundIsTheForwardSoundReversed) {
    fake_show show;
    show.mix(241);
    EXPECT_EQ(show.frame(240, -1.0), 0);
    EXPECT_NEAR(double(show.play_back(239, 100, -1.0)), 140 * tick_ns, 2.0);
    show.finish();
    const size_t samples = 141 * tick_samples;
    ASSERT_EQ(show.clip_sound.size(), samples * 2);
    for (size_t s = 0; s < samples; ++s)
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(show.clip_sound[s * 2 + c], tone(241 * tick_samples - 1 - int64_t(s), c))
                << s;
}

// At the other speeds a frame lasts its time over the speed, the sound fills
// the clip and keeps its pitch.
TEST(ClipTimeline, OtherSpeedsStretchTheTimeAndKeepThePitch) {
    for (double speed : {0.25, 0.5, 2.0, 4.0, -0.5, -2.0}) {
        SCOPED_TRACE(speed);
        fake_show show;
        const int64_t ticks = 280;  // two seconds of show
        int64_t last_clip = 0;
        if (speed > 0) {
            last_clip = show.play_on(0, ticks, speed);
        } else {
            show.mix(ticks + 1);
            show.frame(ticks, speed);
            last_clip = show.play_back(ticks - 1, 0, speed);
        }
        EXPECT_NEAR(double(last_clip), double(ticks) * tick_ns / std::abs(speed), 2.0);
        const int64_t end = show.finish();
        const double length = double(show.clip_sound.size() / 2) / rate;
        // The stretcher's last window may run on a little past the end (cut by the capture).
        EXPECT_NEAR(length, double(end) / 1e9, 0.1);
        // Within a semitone (6 %) of the tone's own.
        const size_t samples = size_t(double(end) / 1e9 * rate);
        EXPECT_NEAR(crossings_per_second(show.clip_sound, samples / 10, samples * 9 / 10), 880,
                    880 * 0.059);
    }
}

// A speed changed mid-clip: the frames after it follow the new speed, and the
// sound stays in step with them: behind by what the stretcher holds, and
// exactly in step again once a change empties it (...and at the end).
TEST(ClipTimeline, ASpeedChangeKeepsTheSoundInStep) {
    fake_show show;
    show.play_on(0, 140, 1.0);
    EXPECT_NEAR(double(show.play_on(141, 280, 0.5)), 3 * tick_ns * 140, 2.0);
    // All but what the stretcher holds (0.12 s of the clip at 0.5x)...
    const double heard = double(show.clip_sound.size() / 2) / rate;
    EXPECT_LE(heard, 3.0);
    EXPECT_GT(heard, 3.0 - 0.2);
    // Then backwards at 1x: the tick at 280 again, reversed, then on down.
    show.mix(281);
    EXPECT_NEAR(double(show.frame(279, -1.0)), 3 * tick_ns * 140 + tick_ns, 2.0);
    show.play_back(278, 200, -1.0);
    const int64_t end = show.finish();
    EXPECT_NEAR(double(end), (3 * 140 + 81) * tick_ns, 2.0);
    const size_t samples = show.clip_sound.size() / 2;
    EXPECT_NEAR(double(samples) / rate, double(end) / 1e9, 0.001);
    // The last tick heard is the one at 200, reversed: its first sample last.
    EXPECT_EQ(show.clip_sound[(samples - 1) * 2], tone(200 * tick_samples, 0));
}

}  // namespace
