/*
 * Builds a six-second XM song of noise, mixes a song through the sound kit into a lock-step test
 * device on the simulated clock, and finds where a stretch of sound lies in a song by normalised
 * correlation; play() drains the device's queue a given number of frames at a time.
 */
#include "support/noise_song.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "pc/host/clock.h"
#include "pc/sound_kit.h"
#include "xm/xm_writer.h"

namespace noise_song_test {

void test_device::play(int frames) {
    for (int i = 0; i < frames * 2; ++i) {
        // A frame with nothing queued is heard as two zero samples and counted once in dry, on its
        // odd sample.
        if (queue.empty()) {
            heard.push_back(0);
            dry += i % 2;
            continue;
        }
        heard.push_back(queue.front());
        queue.pop_front();
    }
}

std::vector<uint8_t> noise_song() {
    xm::module_data m = xm::minimal_module({64}, {0}, 1);
    xm::sample& s = m.instruments.at(0).samples.at(0);
    s.data.resize(size_t(rate) * 6);
    uint32_t x = 2463534242u;
    // xorshift32 from a fixed seed, so every call gives the same noise, with values from -20000 to
    // 20000.
    for (int32_t& v : s.data) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        v = int32_t(x % 40001) - 20000;
    }
    s.loop = xm::loop_mode::none;
    s.loop_length = 0;
    xm::tune(s, rate, xm::c4_hz);
    m.patterns[0].at(0, 0) = {xm::note_name("C-4"), 1, xm::vol(64), 0, 0};
    return xm::serialise(m);
}

std::vector<int16_t> song_mixed(const std::filesystem::path& song, double seconds) {
    test_device lockstep;
    // With lead 0 queued_frames says 0, so the kit writes just what the clock's advance calls for
    // and written is the mix.
    lockstep.lead = 0;
    sound_set_output(&lockstep);
    EXPECT_TRUE(sound_init());
    sound_module* module = sound_load_module(song.c_str());
    EXPECT_NE(sound_play_module(module, 0), 0u);
    timer_advance_to(int64_t(seconds * 1e9));
    sound_close();
    sound_set_output(nullptr);
    timer_shutdown();
    timer_start(clock_kind::simulated);
    return lockstep.written;
}

found locate(const std::vector<int16_t>& song, const std::vector<int16_t>& sound, size_t at,
             int length, int64_t near, int64_t reach) {
    auto mono = [](const std::vector<int16_t>& s, size_t f) { return double(s[2 * f]) + s[2 * f + 1]; };
    double own = 0;
    for (int i = 0; i < length; ++i) own += mono(sound, at + size_t(i)) * mono(sound, at + size_t(i));
    found best;
    for (int64_t f = std::max<int64_t>(0, near - reach);
         f <= near + reach && size_t(f + length) * 2 <= song.size(); ++f) {
        double dot = 0, energy = 0;
        for (int i = 0; i < length; ++i) {
            const double v = mono(song, size_t(f + i));
            dot += v * mono(sound, at + size_t(i));
            energy += v * v;
        }
        // The cosine of the two mono windows: 1 when the song's stretch is the sound scaled by a
        // positive factor, 0 when either window is silent.
        const double c = own > 0 && energy > 0 ? dot / std::sqrt(own * energy) : 0;
        if (c > best.correlation) best = {f, c};
    }
    return best;
}

}  // namespace noise_song_test
