// The sound kit's output at the viewer's speeds, on a device of the test's
// own that plays in a time the test gives it: what it plays at 1x is the
// song exactly, its lead included; after every change of speed what it plays
// is the song where the picture is (the show's time), within 20 ms; a grain
// is the song's next 50 ms, faded, and the song goes on untouched by it.
//
// The song is noise (one long sample at the mix rate), so that any few
// milliseconds of it say where in the song they are.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "control/tick_clock.h"
#include "pc/host/audio.h"
#include "pc/host/clock.h"
#include "pc/host/gates.h"
#include "pc/sound_kit.h"
#include "pc/speed_sound.h"
#include "support/noise_song.h"

namespace fs = std::filesystem;

namespace {

using namespace noise_song_test;
constexpr int chunk = 256;  // the device plays this many frames at a time
constexpr int64_t tick = rate / 140;  // the song's frames in a tick of the show's clock
constexpr int64_t block_ticks = 140;  // backward play makes a second of show at a time

double speed_now = 1.0;
double speed_gate() { return speed_now; }
bool silent_now = false;  // backwards the kit's own sound is off
bool silent_gate() { return silent_now; }

class SoundSpeeds : public ::testing::Test {
  protected:
    fs::path song = fs::temp_directory_path() / ("zax-speeds-" + std::to_string(::getpid()) + ".xm");
    test_device device;
    double show_ns = 0;

    void SetUp() override {
        const std::vector<uint8_t> bytes = noise_song();
        std::ofstream(song, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        speed_now = 1.0;
        silent_now = false;
        machine_gates gates;
        gates.sound_speed = speed_gate;
        gates.sound_silent = silent_gate;
        machine_set_gates(gates);
        timer_start(clock_kind::simulated);
        tick_count = 0;
    }
    void TearDown() override {
        sound_close();
        sound_set_output(nullptr);
        timer_shutdown();
        machine_set_gates({});
        fs::remove(song);
    }
    void start(audio_output& output) {
        sound_set_output(&output);
        ASSERT_TRUE(sound_init());
        sound_module* module = sound_load_module(song.c_str());
        ASSERT_NE(module, nullptr);
        ASSERT_NE(sound_play_module(module, 0), 0u);
    }
    // The song played forwards on `dev` to 5.2 s, then the show turns
    // backwards at `speed` (the kit's own sound silent, as the gates say).
    void play_then_turn_backwards(test_device& dev, double speed) {
        show_ns = 0;
        start(dev);
        while (show_ns < 5.2e9) {
            dev.play(chunk);
            show_ns += 1e9 * chunk / rate;
            timer_advance_to(int64_t(show_ns));
        }
        silent_now = true;
        speed_now = speed;
        sound_follow_gates();
    }
    // The kit closed, the clock started again and the gates at 1x, as the
    // test began: ready for the next speed of a loop.
    void close_and_start_afresh() {
        sound_close();
        sound_set_output(nullptr);
        timer_shutdown();
        timer_start(clock_kind::simulated);
        silent_now = false;
        speed_now = 1.0;
    }
    // The show ticks [first, last) of the song given to backward play's
    // sound, as the player gives a block it made.
    static void give(const std::vector<int16_t>& song_frames, int64_t first, int64_t last) {
        sound_backwards_give(song_frames.data() + first * tick * 2, (last - first) * tick, first);
    }
    // The second of show below the one given last, as backward play makes
    // them: `given_down_to`, the first tick given, moves down to its first.
    static void give_block_below(const std::vector<int16_t>& song_frames, int64_t& given_down_to) {
        const int64_t first = std::max<int64_t>(1, given_down_to - block_ticks);
        give(song_frames, first, given_down_to);
        given_down_to = first;
    }
    // Each chunk `device` played from `heard_from` on, reversed and looked
    // for in `song_frames` just below where the clock stood as it began
    // (`clock_at`, show frames): how many are the song there, and how many
    // are sound of another moment (silent chunks are neither).
    struct chunks_heard {
        int there = 0, elsewhere = 0;
    };
    chunks_heard heard_where_the_clock_is(const std::vector<int16_t>& song_frames, size_t heard_from,
                                          const std::vector<double>& clock_at) const {
        const std::vector<int16_t> heard(device.heard.begin() + long(heard_from), device.heard.end());
        chunks_heard counts;
        for (size_t c = 0; c + 1 < clock_at.size(); ++c) {
            std::vector<int16_t> window(heard.begin() + long(c * chunk * 2), heard.begin() + long((c + 1) * chunk * 2));
            if (std::all_of(window.begin(), window.end(), [](int16_t v) { return v == 0; })) continue;
            speed_sound::reverse_frames(window);
            const found f = locate(song_frames, window, 0, chunk, int64_t(clock_at[c]) - chunk, rate / 50);
            if (f.correlation > 0.8) ++counts.there;
            else ++counts.elsewhere;
        }
        return counts;
    }
    // Wall time goes on by a chunk: the device plays it, the show's clock
    // runs the chunk's time at the speed.
    void play_chunk() {
        device.play(chunk);
        show_ns += 1e9 * chunk / rate * speed_now;
        timer_advance_to(int64_t(show_ns));
    }
};

TEST_F(SoundSpeeds, OneTimesWithALeadIsTheSongExactly) {
    const std::vector<int16_t> song_frames = song_mixed(song, 3);
    start(device);
    while (show_ns < 2e9) play_chunk();
    EXPECT_EQ(device.dry, 0);
    ASSERT_LE(device.heard.size(), song_frames.size());
    EXPECT_TRUE(std::equal(device.heard.begin(), device.heard.end(), song_frames.begin()));
}

// Changes of speed at wall times, each held a while; after each, the
// song heard is where the show's time is, on average over a quarter of a
// second (a stretcher plays its windows a little early or late), within
// 20 ms of show time, and the device never runs dry.
TEST_F(SoundSpeeds, AfterEachChangeOfSpeedTheSongHeardIsWhereThePictureIs) {
    const std::vector<int16_t> song_frames = song_mixed(song, 6);
    start(device);
    const struct { double speed, wall_seconds; } plan[] = {
        {1, 0.5}, {2, 0.75}, {0.25, 1}, {4, 0.25}, {0.5, 1}, {1, 0.5}};
    std::vector<double> show_at;  // the show's time (frames) as each chunk begins
    std::vector<size_t> change_at;  // the chunk where each speed begins
    for (const auto& step : plan) {
        speed_now = step.speed;
        sound_follow_gates();
        change_at.push_back(show_at.size());
        for (int n = 0; n < int(step.wall_seconds * rate / chunk); ++n) {
            show_at.push_back(show_ns * rate / 1e9);
            play_chunk();
        }
    }
    change_at.push_back(show_at.size());
    EXPECT_EQ(device.dry, 0);
    constexpr int window = 256;
    const double allowed = 0.020 * rate;
    for (size_t k = 1; k + 1 < change_at.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "at " << plan[k].speed << "x");
        const size_t bin_chunks = size_t(0.25 * rate / chunk);
        for (size_t bin = change_at[k]; bin + bin_chunks <= change_at[k + 1]; bin += bin_chunks) {
            double sum = 0;
            int counted = 0;
            for (size_t c = bin; c < bin + bin_chunks; c += 2) {
                const found f = locate(song_frames, device.heard, c * chunk, window,
                                       int64_t(show_at[c]), rate / 8);
                if (f.correlation < 0.8) continue;  // a window across two of the stretcher's
                sum += double(f.frame) - show_at[c];
                ++counted;
            }
            ASSERT_GT(counted, int(bin_chunks / 4)) << "the song is not found in what is heard";
            std::printf("# at %gx, %4.0f ms after the change: heard %+5.1f ms of show from the picture\n",
                        plan[k].speed, double(bin - change_at[k]) * chunk * 1000 / rate, sum / counted / rate * 1000);
            EXPECT_LT(std::abs(sum / counted), allowed)
                << "heard " << sum / counted / rate * 1000 << " ms of show from the picture, "
                << (bin - change_at[k]) * chunk * 1000 / rate << " ms after the change";
        }
    }
}

// Played on the real clock at 4x, with keyframes made in the viewer's
// waits: in each piece the viewer's clock stands (on the simulated clock)
// while the device plays on, and then catches up the piece's time at once,
// its events run one after the other.  The sound is where the clock is once
// they are through, and none of them may cut it: compared with each on the
// way it was ahead, and a cut there started it again that far behind.
TEST_F(SoundSpeeds, TheClockCatchingUpAfterAPieceOfKeyframesLeavesTheSoundAlone) {
    const std::vector<int16_t> song_frames = song_mixed(song, 6);
    timer_start(clock_kind::real);      // the host plays on the real clock,
    timer_pace(clock_kind::simulated);  // its events run here, as in a piece
    device.stray = 15;                  // a page's, with an output timestamp
    speed_now = 4;
    start(device);
    play_chunk();
    const int restarts = device.restarts;  // the start's
    std::vector<double> show_at;  // where the clock is (or will be, caught up) as each chunk begins
    while (show_ns < 4.5e9) {
        for (int n = 0; n < 8; ++n) {
            show_at.push_back(show_ns * rate / 1e9);
            play_chunk();
        }
        for (int n = 0; n < 2; ++n) {  // a piece: the clock stands
            show_at.push_back(show_ns * rate / 1e9);
            device.play(chunk);
            show_ns += 1e9 * chunk / rate * speed_now;
        }
        timer_advance_to(int64_t(show_ns));
    }
    EXPECT_EQ(device.restarts - restarts, 0) << "the sound was cut in the clock's catch-ups";
    EXPECT_EQ(device.dry, 0);
    double sum = 0;
    int counted = 0;
    for (size_t c = 20; c < show_at.size(); c += 3) {
        const found f = locate(song_frames, device.heard, (c + 1) * chunk, 256, int64_t(show_at[c]), rate / 8);
        if (f.correlation < 0.8) continue;  // a window across two of the stretcher's
        sum += double(f.frame) - show_at[c];
        ++counted;
    }
    ASSERT_GT(counted, int(show_at.size() / 12)) << "the song is not found in what is heard";
    EXPECT_LT(std::abs(sum / counted), 0.020 * rate)
        << "heard " << sum / counted / rate * 1000 << " ms of show from the clock";
}

// Paused mid-song, a grain: the next 50 ms of the song faded in and out; the
// song then goes on where it stood, sample for sample.
TEST_F(SoundSpeeds, AGrainIsTheSongsNextMomentsAndLeavesTheSongAlone) {
    const std::vector<int16_t> song_frames = song_mixed(song, 3);
    start(device);
    while (show_ns < 1e9) play_chunk();
    // The frames due: a tick's 315 for each tick of the show's clock so far.
    const size_t due = size_t(show_ns / (1e9 / 140)) * 315;
    sound_grain();
    ASSERT_EQ(device.grain.size(), size_t(sound_grain_frames) * 2);
    EXPECT_LT(std::abs(device.grain[0]), 2000) << "faded in";
    EXPECT_LT(std::abs(device.grain.back()), 2000) << "faded out";
    // Between the fades, the song itself.
    const size_t from = size_t(sound_mix_rate / 200) * 2, to = device.grain.size() - size_t(sound_mix_rate / 50) * 2;
    EXPECT_TRUE(std::equal(device.grain.begin() + long(from), device.grain.begin() + long(to),
                           song_frames.begin() + long(due * 2 + from)));
    while (show_ns < 2e9) play_chunk();
    EXPECT_EQ(device.dry, 0);
    EXPECT_TRUE(std::equal(device.heard.begin(), device.heard.end(), song_frames.begin()));
}

// Backwards, blocks of a second of show given the latest first, as backward
// play makes them: at -1x what is heard is the song reversed sample for
// sample, no step at the blocks' seams; at -1x, -2x and -4x it is where the
// picture is, within 20 ms.
TEST_F(SoundSpeeds, BackwardsTheBlocksPlayReversedWhereThePictureIs) {
    const std::vector<int16_t> song_frames = song_mixed(song, 6);
    for (double speed : {-1.0, -2.0, -4.0}) {
        SCOPED_TRACE(testing::Message() << speed << "x");
        test_device dev;
        play_then_turn_backwards(dev, speed);
        const int64_t from = 5 * 140;
        int64_t given_down_to = from;
        give_block_below(song_frames, given_down_to);
        sound_backwards_start(speed, from);
        const size_t heard_from = dev.heard.size();
        std::vector<double> picture_at;  // the picture's show frame as each chunk begins
        double picture = double(from * tick);
        while (picture > 1.5 * rate) {
            if (picture < double(given_down_to * tick) + rate / 2)
                give_block_below(song_frames, given_down_to);
            sound_backwards_follow(picture / double(tick));
            picture_at.push_back(picture);
            dev.play(chunk);
            picture += double(chunk) * speed;
        }
        sound_backwards_stop();
        EXPECT_EQ(dev.dry, 0);
        const std::vector<int16_t> heard(dev.heard.begin() + long(heard_from), dev.heard.end());
        if (speed == -1.0) {
            // After the start's fade, the song itself reversed, seams and all.
            const size_t fade = 2 * 2 * 220;
            std::vector<int16_t> reversed(heard.begin() + long(fade), heard.end());
            speed_sound::reverse_frames(reversed);
            const found f = locate(song_frames, reversed, 0, 256, int64_t(picture_at.back()), rate / 4);
            ASSERT_GT(f.correlation, 0.999);
            const int64_t first = f.frame;
            EXPECT_TRUE(std::equal(reversed.begin(), reversed.end(), song_frames.begin() + first * 2));
        }
        // Where the picture is: the window's last frame heard first.
        double sum = 0;
        int counted = 0;
        for (size_t c = 8; c + 1 < picture_at.size(); c += 4) {
            std::vector<int16_t> window(heard.begin() + long(c * chunk * 2), heard.begin() + long((c * chunk + 256) * 2));
            speed_sound::reverse_frames(window);
            const found f = locate(song_frames, window, 0, 256, int64_t(picture_at[c]) - 256, rate / 8);
            if (f.correlation < 0.8) continue;
            sum += double(f.frame + 255) - picture_at[c];
            ++counted;
        }
        ASSERT_GT(counted, 20);
        std::printf("# backwards at %gx: heard %+5.1f ms of show from the picture\n", speed, sum / counted / rate * 1000);
        EXPECT_LT(std::abs(sum / counted), 0.020 * rate)
            << "heard " << sum / counted / rate * 1000 << " ms of show from the picture";
        close_and_start_afresh();
    }
}

// Backwards as a busy page plays it: a block is made only when the clock
// reaches the end of the one before, and its making takes a tenth of a
// second, while the picture stands and the device plays on, dry.  Whatever
// is heard is where the clock is, within 20 ms of show (the median of every
// window heard), and after each seam the sound comes again: the output
// starts afresh where the clock stands rather than going on late by the
// time the block took.
TEST_F(SoundSpeeds, BackwardsABlockMadeLateIsHeardWhereTheClockIs) {
    const std::vector<int16_t> song_frames = song_mixed(song, 6);
    constexpr int making_chunks = rate / 10 / chunk;
    for (double speed : {-1.0, -4.0}) {
        SCOPED_TRACE(testing::Message() << speed << "x");
        test_device dev;
        play_then_turn_backwards(dev, speed);
        int64_t given_down_to = 5 * 140;
        give_block_below(song_frames, given_down_to);
        sound_backwards_start(speed, double(5 * 140));
        const size_t heard_from = dev.heard.size();
        std::vector<double> clock_at;  // the clock's show frame as each chunk begins
        double clock = double(5 * 140 * tick);
        int making = 0;
        while (clock > 1.2 * rate) {
            if (making == 0 && clock <= double(given_down_to * tick)) making = making_chunks;
            if (making > 0 && --making == 0)  // the picture stood meanwhile
                give_block_below(song_frames, given_down_to);
            sound_backwards_follow(clock / double(tick));
            clock_at.push_back(clock);
            dev.play(chunk);
            if (making == 0) clock = std::max(clock + double(chunk) * speed, double(given_down_to * tick));
        }
        sound_backwards_stop();
        const std::vector<int16_t> heard(dev.heard.begin() + long(heard_from), dev.heard.end());
        std::vector<double> off;  // heard against the clock, show frames, each window heard
        std::vector<int> blocks_heard(8, 0);
        const size_t stride = size_t(16 / -speed);  // about 90 ms apart
        for (size_t c = 0; c + 1 < clock_at.size(); c += stride) {
            std::vector<int16_t> window(heard.begin() + long(c * chunk * 2), heard.begin() + long((c * chunk + 256) * 2));
            if (std::all_of(window.begin(), window.end(), [](int16_t v) { return v == 0; })) continue;
            speed_sound::reverse_frames(window);
            const found f = locate(song_frames, window, 0, 256, int64_t(clock_at[c]) - 256, rate / 2);
            if (f.correlation < 0.8) continue;
            off.push_back(double(f.frame + 255) - clock_at[c]);
            ++blocks_heard[size_t(std::clamp<int64_t>(int64_t(clock_at[c]) / (block_ticks * tick), 0, 7))];
        }
        ASSERT_GT(off.size(), 15u) << "hardly anything heard";
        std::sort(off.begin(), off.end());
        const double median = off[off.size() / 2];
        std::printf("# a late block at %gx: %zu windows heard, median %+5.1f ms of show from the clock\n", speed,
                    off.size(), median / rate * 1000);
        EXPECT_LT(std::abs(median), 0.020 * rate) << "heard " << median / rate * 1000 << " ms of show from the clock";
        for (int second = 2; second <= 4; ++second)  // each block after the first has its sound
            EXPECT_GT(blocks_heard[size_t(second)], 0) << "nothing heard of the block at " << second << " s";
        close_and_start_afresh();
    }
}

// Backwards a second time, from elsewhere: the output starts, as backward
// play starts it, before the first block there is made (the clock stands
// on the frame on screen meanwhile), and plays nothing of the block the
// first time left behind; once the block comes, every window heard is the
// song where the clock is.
TEST_F(SoundSpeeds, BackwardsAgainFromElsewhereHearsNothingOfTheBlockBefore) {
    const std::vector<int16_t> song_frames = song_mixed(song, 6);
    play_then_turn_backwards(device, -1.0);
    give(song_frames, 210, 350);  // the first time: from 2.5 s down
    sound_backwards_start(-1.0, 350);
    for (double clock = 350 * tick; clock > 300 * tick; clock -= chunk) {
        sound_backwards_follow(clock / double(tick));
        device.play(chunk);
    }
    sound_backwards_stop();

    sound_backwards_start(-1.0, 700);  // from 5 s, its block still to come
    const size_t heard_from = device.heard.size();
    std::vector<double> clock_at;  // the clock's show frame as each chunk begins
    double clock = 700 * tick;
    for (int c = 0; c < 120; ++c) {
        if (c == 10) give(song_frames, 560, 700);  // made while the picture stood
        sound_backwards_follow(clock / double(tick));
        clock_at.push_back(clock);
        device.play(chunk);
        if (c >= 10) clock -= chunk;
    }
    sound_backwards_stop();
    const chunks_heard heard = heard_where_the_clock_is(song_frames, heard_from, clock_at);
    EXPECT_GT(heard.there, 80) << "the block's own sound, where the clock is";
    EXPECT_LE(heard.elsewhere, 2) << "windows heard of another moment (a fade may blur one or two)";
}

// A block made ahead is given when it is made and again when its first
// frame is shown; the output keeps the block above it below the one
// playing all the same.  A cut then, with the clock still above the new
// block (the device dropped what it held), starts where the clock is: it
// started from the new block's top and stayed that far below the clock.
TEST_F(SoundSpeeds, BackwardsABlockGivenAgainKeepsTheBlockAbove) {
    const std::vector<int16_t> song_frames = song_mixed(song, 6);
    play_then_turn_backwards(device, -1.0);
    give(song_frames, 350, 490);
    sound_backwards_start(-1.0, 490);
    std::vector<double> clock_at;  // the clock's show frame as each chunk begins, after the cut
    size_t heard_from = 0;
    bool made = false, cut = false;
    for (double clock = 490 * tick; clock > 300 * tick; clock -= chunk) {
        if (!made && clock <= 420 * tick) {
            give(song_frames, 210, 350);  // made ahead
            made = true;
        }
        if (!cut && clock <= 360 * tick) {
            give(song_frames, 210, 350);  // its first frame is shown
            device.restart();  // and the device drops what it held
            heard_from = device.heard.size();
            cut = true;
        }
        sound_backwards_follow(clock / double(tick));
        if (cut) clock_at.push_back(clock);
        device.play(chunk);
    }
    sound_backwards_stop();
    const chunks_heard heard = heard_where_the_clock_is(song_frames, heard_from, clock_at);
    EXPECT_GT(heard.there, 60) << "the song where the clock is, after the cut";
    EXPECT_LE(heard.elsewhere, 2) << "windows heard of another moment (a fade may blur one or two)";
}

}  // namespace
