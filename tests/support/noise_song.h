// A song of noise and a device of the test's own for the sound output's
// tests: the device plays in a time the test gives it, and any few
// milliseconds of the song say where in it they are.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <vector>

#include "pc/host/audio.h"

namespace noise_song_test {

inline constexpr int rate = sound_mix_rate;

// A device that plays what it is given, as many frames at a time as the
// test says, with the lead a real device wants; a restart drops its queue
// (and is counted).
struct test_device : audio_output {
    int lead = 1890;
    std::deque<int16_t> queue;
    std::vector<int16_t> heard, written, grain;
    int64_t dry = 0;  // frames played with nothing to play
    int restarts = 0;
    double stray = 50;  // ms of show it may stray (a page with an output timestamp: 15)
    bool open(int) override { return true; }
    void write(const int16_t* frames, int count) override {
        queue.insert(queue.end(), frames, frames + 2 * count);
        written.insert(written.end(), frames, frames + 2 * count);
    }
    int64_t played_frames() override { return int64_t(heard.size() / 2); }
    // With no lead it takes the sound in lock-step: what it is written is heard.
    int64_t queued_frames() override { return lead > 0 ? int64_t(queue.size() / 2) : 0; }
    int lead_frames() const override { return lead; }
    void restart() override {
        queue.clear();
        ++restarts;
    }
    double stray_ms() const override { return stray; }
    void close() override {}
    void play_grain(const int16_t* frames, int count) override {
        grain.assign(frames, frames + 2 * count);
    }
    void play(int frames);
};

// Six seconds of noise as one 16-bit sample played once at the mix rate (an XM module).
std::vector<uint8_t> noise_song();

// The song in the file `song` as the kit mixes it, in lock-step (no lead,
// no device time), for `seconds`; the clock is started afresh, simulated, after.
std::vector<int16_t> song_mixed(const std::filesystem::path& song, double seconds);

// Where in `song` (a frame) the `length` frames of `sound` from `at` are,
// searched within `reach` frames of `near`; 0 correlation when nowhere.
struct found {
    int64_t frame = 0;
    double correlation = 0;
};
found locate(const std::vector<int16_t>& song, const std::vector<int16_t>& sound, size_t at,
             int length, int64_t near, int64_t reach);

}  // namespace noise_song_test
