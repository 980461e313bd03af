// The sound kit: loading, the play status of what is audible, lock-step
// rendering under the simulated clock, and its failures.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "control/tick_clock.h"
#include "pc/host/audio.h"
#include "pc/host/clock.h"
#include "pc/host/machine_state.h"
#include "pc/internal/scheduler.h"
#include "pc/sound_kit.h"
#include "pc/timer.h"
#include "support/counting_audio.h"
#include "xm/xm_writer.h"

namespace fs = std::filesystem;

namespace {

// Catches what the kit would play, as a device that plays instantly.
struct recording_output : audio_output {
    std::vector<int16_t> samples;
    bool open(int) override { return true; }
    void write(const int16_t* frames, int count) override {
        samples.insert(samples.end(), frames, frames + 2 * count);
    }
    int64_t played_frames() override { return int64_t(samples.size() / 2); }
    void close() override {}
};

class SoundKit : public ::testing::Test {
  protected:
    fs::path dir = fs::temp_directory_path() / ("zax-kit-" + std::to_string(::getpid()));
    recording_output output;

    void SetUp() override {
        fs::create_directories(dir);
        timer_start(clock_kind::simulated);
        tick_count = 0;
        sound_set_output(&output);
        ASSERT_TRUE(sound_init());
    }
    void TearDown() override {
        sound_close();
        sound_set_output(nullptr);
        timer_shutdown();
        fs::remove_all(dir);
    }
    std::string write_bytes(const std::string& name, const std::vector<uint8_t>& bytes) {
        fs::path path = dir / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path.string();
    }
    // Three 16-row patterns, order 0 1 2, a note at the start of each: 1.92 s each.
    std::vector<uint8_t> three_pattern_song() {
        xm::module_data m = xm::minimal_module({16, 16, 16}, {0, 1, 2}, 2);
        for (int p = 0; p < 3; ++p)
            m.patterns[size_t(p)].at(0, 0) = {xm::note_name("C-4"), 1, xm::vol(64), 0, 0};
        return xm::serialise(m);
    }
    void run_ticks(int n) {
        for (int i = 0; i < n; ++i) {
            int32_t t = tick_count;
            timer_idle(tick_count, t);
        }
    }
};

TEST_F(SoundKit, MissingFileFailsWithItsOwnText) {
    EXPECT_EQ(sound_load_module((dir / "ZEDAV.XM").c_str()), nullptr);
    EXPECT_STREQ(sound_error_message(sound_last_error()), "Unable to open file");
}

TEST_F(SoundKit, RejectsWhatIsNotAModule) {
    std::vector<uint8_t> song = three_pattern_song();
    std::vector<uint8_t> noise(5000);
    uint32_t x = 12345;
    for (uint8_t& b : noise) b = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
    struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"noise", noise},
        {"header only", std::vector<uint8_t>(song.begin(), song.begin() + 100)},
    };
    for (auto& c : cases) {
        EXPECT_EQ(sound_load_module(write_bytes("bad.xm", c.bytes).c_str()), nullptr) << c.name;
        EXPECT_STREQ(sound_error_message(sound_last_error()), "Invalid module file") << c.name;
    }
    // Cut inside the sample data: the player may take or refuse it, but must not crash.
    sound_module* cut = sound_load_module(
        write_bytes("cut.xm", std::vector<uint8_t>(song.begin(), song.end() - 40)).c_str());
    if (cut) {
        EXPECT_TRUE(sound_free_module(cut));
    }
}

TEST_F(SoundKit, StatusFollowsTheSongAndTheSongPlaysOnce) {
    sound_module* module = sound_load_module(write_bytes("song.xm", three_pattern_song()).c_str());
    ASSERT_NE(module, nullptr);
    uint32_t handle = sound_play_module(module, 0);
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(sound_set_timer_callbacks(140000, 0, tick_callback, nullptr, nullptr));

    // Speed 6 at 125 BPM: a row lasts 0.12 s, a 16-row pattern 1.92 s = 268.8 ticks.
    std::vector<int> change_ticks;
    sound_play_status status{};
    int32_t last_pattern = 0;
    for (int tick = 1; tick <= 1000; ++tick) {
        run_ticks(1);
        ASSERT_TRUE(sound_get_play_status(handle, &status));
        if (status.pattern != last_pattern) change_ticks.push_back(tick);
        last_pattern = status.pattern;
        if (tick < 806) {
            EXPECT_EQ(status.loop_count, 0) << tick;
        }
    }
    ASSERT_EQ(change_ticks.size(), 2u);
    EXPECT_NEAR(change_ticks[0], 268.8, 1.0);
    EXPECT_NEAR(change_ticks[1], 537.6, 1.0);
    EXPECT_EQ(status.loop_count, 1);

    // Lock-step: exactly 315 frames per tick, and silence once the song is over.
    EXPECT_EQ(output.samples.size(), size_t(1000 * 315 * 2));
    size_t song_end = size_t(5.76 * 44100) * 2 + 2 * 2000;  // a little after the third pattern
    bool silent = true;
    for (size_t i = song_end; i < output.samples.size(); ++i)
        silent = silent && output.samples[i] == 0;
    EXPECT_TRUE(silent);
    bool sounded = false;
    for (size_t i = 0; i < size_t(44100); ++i) sounded = sounded || output.samples[i] != 0;
    EXPECT_TRUE(sounded);

    EXPECT_TRUE(sound_stop_module(handle));
    EXPECT_FALSE(sound_get_play_status(handle, &status));
    EXPECT_TRUE(sound_free_module(module));
    EXPECT_TRUE(sound_remove_timer_callbacks());
}

// A kept machine names the module playing: put back after that module was
// freed and another loaded, it plays the kept song on from where it was
// kept, its status and its sound those of the uninterrupted song.  (A
// module's handle lives in the sound arena, which the machine keeps, not on
// the heap, where the freed one's place went to the next.)
TEST_F(SoundKit, AKeptMachinePlaysItsModuleOnAfterTheModuleWasFreed) {
    const std::string song = write_bytes("song.xm", three_pattern_song());
    sound_module* module = sound_load_module(song.c_str());
    ASSERT_NE(module, nullptr);
    const uint32_t handle = sound_play_module(module, 0);
    ASSERT_NE(handle, 0u);
    run_ticks(300);
    const kept_machine kept = machine_keep(nullptr);
    const size_t kept_at = output.samples.size();
    run_ticks(300);  // the uninterrupted song, ticks 300 to 600
    const std::vector<int16_t> uninterrupted(output.samples.begin() + ptrdiff_t(kept_at),
                                             output.samples.end());
    sound_play_status status{};
    ASSERT_TRUE(sound_get_play_status(handle, &status));
    const int32_t pattern_at_600 = status.pattern;

    EXPECT_TRUE(sound_stop_module(handle));
    EXPECT_TRUE(sound_free_module(module));
    std::vector<uint8_t> other = three_pattern_song();
    sound_module* next = sound_load_module(write_bytes("other.xm", other).c_str());
    ASSERT_NE(next, nullptr);
    ASSERT_NE(sound_play_module(next, 0), 0u);
    run_ticks(10);

    machine_restore(kept);
    const size_t restored_at = output.samples.size();
    run_ticks(300);
    ASSERT_TRUE(sound_get_play_status(handle, &status));
    EXPECT_EQ(status.pattern, pattern_at_600);
    const std::vector<int16_t> again(output.samples.begin() + ptrdiff_t(restored_at),
                                     output.samples.end());
    EXPECT_TRUE(again == uninterrupted);
    EXPECT_TRUE(sound_stop_module(handle));
    EXPECT_TRUE(sound_free_module(module));
}

TEST_F(SoundKit, CallbacksRunAtTheRequestedRateUntilRemoved) {
    ASSERT_TRUE(sound_set_timer_callbacks(70000, 0, tick_callback, nullptr, nullptr));
    while (timer_now_ns() < 1'000'000'000) run_ticks(1);
    EXPECT_EQ(tick_count.load(), 70);
    EXPECT_TRUE(sound_remove_timer_callbacks());
    int64_t before = timer_now_ns();
    timer_idle(tick_count, tick_count);  // the kit's timer still runs, calls nobody
    EXPECT_GT(timer_now_ns(), before);
    EXPECT_EQ(tick_count.load(), 70);
    EXPECT_FALSE(sound_set_timer_callbacks(0, 0, tick_callback, nullptr, nullptr));
}

// On the real clock the kit's timer runs on its own thread, and a call that
// has fallen due waits for the interrupt lock.  A restart at a new rate made
// meanwhile (here inside the lock, where the handler cannot run) replaces the
// timer: the old timer's waiting call must then do nothing, neither hand out
// sound counted against the new rate nor call the new callbacks.
TEST_F(SoundKit, ACallOfTheReplacedTimerDoesNothing) {
    counting_audio_output counter;
    static std::atomic<int> new_timer_calls{0};
    new_timer_calls = 0;
    sound_close();
    timer_start(clock_kind::real);
    sound_set_output(&counter);
    ASSERT_TRUE(sound_init());
    ASSERT_TRUE(sound_set_timer_callbacks(1000000, 0, nullptr, nullptr, nullptr));  // 1000 Hz
    sound_module* module = sound_load_module(write_bytes("song.xm", three_pattern_song()).c_str());
    ASSERT_NE(module, nullptr);
    ASSERT_NE(sound_play_module(module, 0), 0u);
    int64_t frames_at_restart;
    {
        interrupt_guard guard;
        // A millisecond on, the timer thread holds a call that fell due.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        frames_at_restart = counter.frames;
        // 1 Hz: the new timer's first call is a second away.
        ASSERT_TRUE(sound_set_timer_callbacks(
            1000, 0, [] { ++new_timer_calls; }, nullptr, nullptr));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(new_timer_calls.load(), 0);
    EXPECT_EQ(counter.frames.load(), frames_at_restart);
    EXPECT_TRUE(sound_free_module(module));
    sound_close();
    sound_set_output(&output);
    ASSERT_TRUE(sound_init());  // as SetUp left it, for TearDown
}

TEST(SoundKitClosed, OperationsFailBeforeInit) {
    EXPECT_EQ(sound_load_module("x.xm"), nullptr);
    EXPECT_STREQ(sound_error_message(sound_last_error()), "Sound system not initialised");
    sound_play_status status{};
    EXPECT_FALSE(sound_get_play_status(1, &status));
    EXPECT_FALSE(sound_close());
}

}  // namespace
