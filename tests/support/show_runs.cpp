#include "support/show_runs.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "control/demo_sequence.h"
#include "control/power_on.h"
#include "pc/host/audio.h"
#include "pc/host/clock.h"
#include "pc/host/console.h"
#include "pc/host/keyboard.h"
#include "pc/host/machine_state.h"
#include "pc/host/runtime.h"
#include "pc/host/video.h"
#include "pc/keyboard.h"
#include "player/show_clock.h"

#include <gtest/gtest.h>

namespace {

// The frame buffer's hash, a word at a time (the tests compare runs with
// each other, not with the frame log's FNV-1a).
uint64_t frame_hash(const uint32_t* frame) {
    uint64_t h = 0x9E3779B97F4A7C15ull;
    const uint64_t* words = reinterpret_cast<const uint64_t*>(frame);
    for (size_t i = 0; i < screen_width * screen_height / 2; ++i)
        h = (h ^ words[i]) * 0x100000001B3ull;
    return h;
}

// The screen (32-bit mode) holds the frame the program drew.
bool screen_holds(const presented_frame& f) {
    const uint32_t* screen = f.screen();
    for (int i = 0; i < screen_pixels; ++i)
        if (screen[i] != (f.drawn[i] & 0x00FFFFFF)) return false;
    return true;
}

struct frame_recorder : picture_output {
    std::vector<frame_line> lines;
    std::function<void(int64_t)> at_frame;  // called after each frame with its platform tick
    // Platform ticks of the first frames after a jump (the start, a seek)
    // whose screen did not hold the program's frame.
    std::vector<int64_t> screens_behind;
    // A window opening at the first graphics mode: the clock runs on meanwhile.
    int64_t window_opens_ns = 0;
    void mode_set(int mode) override {
        if (mode == 0x03 || window_opens_ns == 0) return;
        timer_advance_to(timer_now_ns() + window_opens_ns);
        window_opens_ns = 0;
    }
    bool reads_drawn() const override { return true; }
    void frame(const presented_frame& f) override {
        if (!f.drawn) return;
        if ((lines.empty() || f.platform_tick != lines.back().platform_tick + 1) &&
            !screen_holds(f))
            screens_behind.push_back(f.platform_tick);
        lines.push_back({f.platform_tick, f.show_tick, frame_hash(f.drawn)});
        if (at_frame) at_frame(lines.back().platform_tick);
    }
};

struct sound_recorder : audio_output {
    std::vector<int16_t> samples;  // stereo frames as the listener hears them
    std::vector<size_t> restarts;  // samples.size() at each restart (a seek, silence, sound again)
    std::function<void(const int16_t*, int)> at_sound;
    void restart() override { restarts.push_back(samples.size()); }
    bool open(int) override { return true; }
    void write(const int16_t* frames, int count) override {
        samples.insert(samples.end(), frames, frames + 2 * count);
        if (at_sound) at_sound(frames, count);
    }
    int64_t played_frames() override { return int64_t(samples.size() / 2); }
    void close() override {}
};

}  // namespace

run_settings run_with(int64_t start, int64_t end, std::string keys, bool sound) {
    run_settings s;
    s.start = start;
    s.end = end;
    s.keys = std::move(keys);
    s.sound = sound;
    return s;
}

run_outcome play(const run_settings& settings) {
    std::error_code ignored;
    std::filesystem::current_path(ZAX_DATA_DIR, ignored);
    keyboard_reset();
    console_reset();
    console_capture_output(true);
    console_feed_input("0");
    show_reset();
    frame_recorder frames;
    frames.at_frame = settings.at_frame;
    sound_recorder sound;
    sound.at_sound = settings.at_sound;
    frames.window_opens_ns = settings.window_opens_ns;
    video_set_output(&frames);
    sound_set_output(settings.sound ? &sound : nullptr);
    timer_start(settings.real_clock ? clock_kind::real : clock_kind::simulated);
    machine_power_on();  // on the simulated clock, as a cold boot
    if (settings.real_clock) timer_pace(clock_kind::real);
    demo_power_on();
    EXPECT_EQ(show_set_key_script(settings.keys.empty() ? "esc@999999999" : settings.keys), "");
    show_set_idle_hook(settings.idle);
    show_set_viewer(settings.viewer);
    show_set_start(settings.start);
    show_set_end(settings.end);

    run_outcome outcome;
    outcome.status = show_run(demo_main, demo_power_on);
    timer_shutdown();
    sound_set_output(nullptr);
    video_set_output(nullptr);
    show_set_idle_hook(nullptr);
    show_reset();
    keyboard_reset();
    console_reset();
    outcome.lines = std::move(frames.lines);
    outcome.screens_behind = std::move(frames.screens_behind);
    outcome.sound = std::move(sound.samples);
    outcome.sound_restarts = std::move(sound.restarts);
    return outcome;
}

const run_outcome& whole_show() {
    static const run_outcome show = play({});
    return show;
}

std::vector<frame_line> lines_from(const std::vector<frame_line>& reference, int64_t from,
                                   int64_t count) {
    std::vector<frame_line> out;
    for (const frame_line& line : reference)
        if (line.platform_tick >= from && (count < 0 || int64_t(out.size()) < count))
            out.push_back(line);
    return out;
}

std::vector<std::vector<frame_line>> stretches(const std::vector<frame_line>& lines) {
    std::vector<std::vector<frame_line>> out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i == 0 || lines[i].platform_tick != lines[i - 1].platform_tick + 1) out.emplace_back();
        out.back().push_back(lines[i]);
    }
    return out;
}
