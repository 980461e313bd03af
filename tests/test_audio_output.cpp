// The sound device's ring: the kit's timer fills it at the system clock's
// pace, the device drains it at its own crystal's; the ring must neither run
// dry nor grow when the two clocks disagree.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>
#include <vector>

#include "host/audio_sdl.h"
#include "viewer/running_devices.h"
#include "pc/host/clock.h"
#include "pc/sound_kit.h"
#include "support/counting_audio.h"

namespace {

struct drift_run {
    int64_t underruns;
    size_t final_level;
    double max_level;
};

// Three simulated minutes: a 315-frame slice every 1/140 s of system time, a
// 1024-frame device callback every 1024 frames of device time, the device
// running `drift` faster (positive) or slower than the system clock.
drift_run play_with_drift(double drift) {
    sdl_audio_output output;
    output.reset_ring(44100);
    std::vector<int16_t> slice(315 * 2), device(1024 * 2);
    for (int i = 0; i < 315; ++i)
        slice[2 * i] = slice[2 * i + 1] = int16_t(1000 * std::sin(i * 0.1));
    for (int lead = 0; lead < 6; ++lead) output.write(slice.data(), 315);  // the kit's lead at play

    double max_level = 0;
    int64_t tick = 1, callback = 1;
    const double seconds = 180;
    while (tick / 140.0 < seconds) {
        double tick_time = tick / 140.0;
        double callback_time = callback * 1024 / 44100.0 / (1 + drift);
        if (tick_time <= callback_time) {
            output.write(slice.data(), 315);
            ++tick;
        } else {
            output.fill(device.data(), 1024);
            max_level = std::max(max_level, double(output.ring_level()));
            ++callback;
        }
    }
    return {output.underruns(), output.ring_level(), max_level};
}

TEST(SoundDevice, RingHoldsItsLevelWhateverTheDeviceClock) {
    // 0.3 % is far beyond a real card's crystal (about 0.01 %), near what a
    // poor emulated or network device does.
    for (double drift : {0.0, 0.0001, -0.0001, 0.003, -0.003}) {
        drift_run run = play_with_drift(drift);
        EXPECT_EQ(run.underruns, 0) << "drift " << drift;
        EXPECT_LT(run.max_level, 6 * 315 + 1024 + 600)
            << "drift " << drift;  // latency stays bounded
        EXPECT_GT(run.final_level, 0u) << "drift " << drift;
    }
}

// The kit as a real run drives it: at each tick it writes up to its frame due
// plus the device's lead.  Every `every_s` seconds the kit's thread is held
// off `stall_ms` (a busy machine), then catches up at once.
struct stall_run {
    int64_t underruns;
    int lead_at_end;
};

stall_run play_with_stalls(double seconds, double every_s, double stall_ms, double quiet_after_s) {
    sdl_audio_output output;
    output.reset_ring(44100);
    std::vector<int16_t> frames(44100 * 2, 100), device(1024 * 2);
    int64_t written = 0, callback = 1;
    double held_until = 0;
    const double stalls_end = seconds - quiet_after_s;
    for (int64_t tick = 0; tick / 140.0 < seconds; ++tick) {
        const double now = tick / 140.0;
        while (callback * 1024 / 44100.0 <= now) {
            output.fill(device.data(), 1024);
            ++callback;
        }
        if (now < stalls_end && std::fmod(now, every_s) < 1 / 140.0 && now > 0)
            held_until = now + stall_ms / 1000;
        if (now < held_until) continue;
        const int64_t wanted = (tick + 1) * 315 + output.lead_frames() - written;
        if (wanted > 0) output.write(frames.data(), int(wanted));
        written += std::max<int64_t>(wanted, 0);
    }
    return {output.underruns(), output.lead_frames()};
}

// A machine that holds the kit off 70 ms now and then: the device runs dry
// the first time, and the lead it writes grows so that the next stalls are
// covered; once the stalls stop, the lead comes back to six ticks.
TEST(SoundDevice, TheLeadGrowsAfterRunningDryAndComesBackWhenTheMachineKeepsUp) {
    const stall_run run = play_with_stalls(60, 1.0, 70, 40);
    EXPECT_GE(run.underruns, 1);
    EXPECT_LE(run.underruns, 3) << "each of the 19 stalls after the first ran dry";
    EXPECT_EQ(run.lead_at_end, 6 * 315);
    // A machine that keeps up never grows it.
    EXPECT_EQ(play_with_stalls(20, 1.0, 0, 0).underruns, 0);
}

TEST(SoundDevice, ADeviceThatOutrunsBeyondCorrectionRunsDryAndSaysSo) {
    EXPECT_GT(play_with_drift(0.02).underruns, 0);
}

TEST(SoundDevice, PlaysSilenceBeforeTheSongAndCountsWhatWasHeard) {
    sdl_audio_output output;
    output.reset_ring(44100);
    std::vector<int16_t> device(1024 * 2, 123);
    output.fill(device.data(), 1024);
    EXPECT_EQ(device[0], 0);
    EXPECT_EQ(output.underruns(), 0);  // nothing playing yet is not running dry
    std::vector<int16_t> slice(2 * 2000, 7);
    output.write(slice.data(), 2000);
    output.fill(device.data(), 1024);
    EXPECT_EQ(device[0], 7);
    EXPECT_EQ(device[2047], 7);
    EXPECT_NEAR(double(output.ring_level()), 2000 - 1024, 8);
}

// A device that stalls longer than the ring holds (two seconds) loses the
// oldest sound, not the newest: once it drains again it plays what the kit
// wrote last, and the frames it lost count as gone by, so the play status
// is back in step with the kit rather than behind it for good.
TEST(SoundDevice, AStallLongerThanTheRingLosesTheOldestSound) {
    sdl_audio_output output;
    output.reset_ring(44100);
    const int capacity = 2 * 44100, written = capacity + 11800;
    std::vector<int16_t> slice;
    for (int i = 0; i < written; ++i) slice.insert(slice.end(), {int16_t(i % 30000), 0});
    for (int at = 0; at < written; at += 315)
        output.write(slice.data() + 2 * at, std::min(315, written - at));
    EXPECT_EQ(output.ring_level(), size_t(capacity));
    EXPECT_EQ(output.played_frames(), written - capacity);

    std::vector<int16_t> device(1024 * 2);
    output.fill(device.data(), 1024);
    EXPECT_EQ(device[0], int16_t((written - capacity) % 30000));  // the oldest frame kept
    EXPECT_EQ(output.played_frames() + int64_t(output.ring_level()), written);
    EXPECT_EQ(output.underruns(), 0);
}

// Every edge of the device's sound fades over a few milliseconds: a hold
// (the frames it fades out play again, whole, on release), a restart (what
// was about to play fades out, the next sound fades in) and a grain played
// while held, over silence.  A loud tone cut anywhere steps no more than the
// tone itself does from sample to sample and a fade's slope (full scale over
// its 220 frames); a click would be a step of the tone's whole height.
// Nothing is lost to a hold.
TEST(SoundDevice, HoldsRestartsAndGrainsFadeAndLoseNothing) {
    sdl_audio_output output;
    output.reset_ring(44100);
    std::vector<int16_t> tone, heard;
    for (int i = 0; i < 44100; ++i) {
        const auto v = int16_t(30000 * std::sin(i * 2 * M_PI * 440 / 44100));
        tone.insert(tone.end(), {v, v});
    }
    int own = 0;
    for (size_t i = 2; i < tone.size(); ++i) own = std::max(own, std::abs(tone[i] - tone[i - 2]));
    std::vector<int16_t> device(512 * 2);
    auto play = [&](int callbacks) {
        for (int n = 0; n < callbacks; ++n) {
            output.fill(device.data(), 512);
            heard.insert(heard.end(), device.begin(), device.end());
        }
    };
    output.write(tone.data(), 8000);
    play(3);
    const int64_t before_hold = output.played_frames();
    output.pause(true);
    play(2);
    EXPECT_EQ(output.played_frames(), before_hold) << "held: nothing leaves the ring";
    EXPECT_EQ(heard.back(), 0);
    std::vector<int16_t> grain(tone.begin() + 20000, tone.begin() + 22000);  // faded, as the kit does
    for (size_t f = 0; f < 1000; ++f)
        for (int c = 0; c < 2; ++c) {
            const double gain = std::min({1.0, double(f) / 200, double(999 - f) / 200});
            grain[f * 2 + size_t(c)] = int16_t(grain[f * 2 + size_t(c)] * gain);
        }
    output.play_grain(grain.data(), 1000);  // a grain while held
    play(3);
    EXPECT_NE(std::count(heard.end() - 3 * 1024, heard.end(), int16_t(0)), 3 * 1024) << "the grain plays";
    output.pause(false);
    play(3);
    output.restart();
    output.write(tone.data() + 30000 * 2, 8000);
    play(4);
    int most = 0;
    for (size_t i = 2; i < heard.size(); ++i) most = std::max(most, std::abs(heard[i] - heard[i - 2]));
    EXPECT_LE(most, own + 32768 / 220);
    EXPECT_EQ(output.underruns(), 0);
}

// The devices are shut down on every way out: an exception that is not the
// program's own exit stops the timer before the sound output goes.
TEST(RunningDevices, AnExceptionStopsTheTimerBeforeTheOutputGoes) {
    counting_audio_output output;
    sound_module* module = nullptr;
    try {
        running_devices devices(&output, clock_kind::real);
        ASSERT_TRUE(sound_init());
        module = sound_load_module(ZAX_DATA_DIR "/ZEDAV.XM");
        ASSERT_NE(module, nullptr);
        ASSERT_NE(sound_play_module(module, 0), 0u);
        for (int i = 0; i < 3000 && output.frames == 0; ++i)  // 30 s for a busy machine
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_GT(output.frames.load(), 0);
        throw std::runtime_error("not the program's own exit");
    } catch (const std::runtime_error&) {}
    // The timer thread is gone: nothing more reaches the output.
    int64_t after = output.frames;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(output.frames.load(), after);
    sound_free_module(module);
    sound_close();
}


}  // namespace
