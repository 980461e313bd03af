// The sound kit's output through an SDL2 audio device.
//
// The kit's timer writes each slice of mixed sound into a ring; the device's
// callback drains it.  played_frames() counts what has gone out of the
// device's buffer, so the play status follows what is heard.
//
// The device runs on its own crystal, the timer on the system clock: over a
// three-minute show they drift apart by a few milliseconds on good hardware
// and by much more on poor hardware.  The callback keeps the ring near its
// target level by reading the song a hair faster or slower (at most 0.5 %,
// linearly interpolated), so the ring neither runs dry nor grows.
//
// How far ahead the kit writes adapts to the machine: six ticks (43 ms) on a
// machine that keeps up; each time the device runs dry (the kit's thread was
// held off longer than that, by a busy system) the lead doubles, up to 24
// ticks, and it comes back a tick every two seconds the device does not run
// dry.  The lead is sound mixed ahead, not latency: what is heard is still
// the frame the picture is at.
//
// The device never stops: held, it plays silence and takes nothing from the
// ring (a grain still plays over it), and every edge is faded over 5 ms: a
// hold fades out the frames it will play again on release, a restart fades
// out what was about to play and fades in what is written next.
#pragma once

#include <SDL.h>

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "pc/host/audio.h"

class sdl_audio_output : public audio_output {
  public:
    bool open(int rate) override;
    void write(const int16_t* frames, int count) override;
    int64_t played_frames() override;
    void close() override;
    int lead_frames() const override { return lead.load(std::memory_order_relaxed); }
    int64_t queued_frames() override;
    bool sounding() override;
    void restart() override;
    void pause(bool on) override;
    void play_grain(const int16_t* frames, int count) override;
    ~sdl_audio_output() override { close(); }

    // The device's side: fills `frames` stereo frames.  Public so that a test
    // can play the device at a clock of its choosing.
    void fill(int16_t* out, int frames);
    // Empties the ring, sized for `rate`; open() does this for a real device.
    void reset_ring(int rate);
    int64_t underruns() const { return underrun_count; }
    // The line saying there is no device: printed at once, or with
    // hold_notice held for take_notice() (the terminal says it as its
    // picture starts, after the console's text).
    bool hold_notice = false;
    std::string take_notice() { return std::exchange(notice, std::string()); }
    size_t ring_level();

  private:
    static void callback(void* self, Uint8* stream, int bytes);
    std::string open_device(int rate);  // empty, or why not
    void read_frames(int16_t* out, int frames, int take);
    void fill_held(int16_t* out, int frames);
    int play_grain_into(int16_t* out, int frames);
    void fade_written(int16_t* frames, int count);
    void lead_after_dry();
    void lead_after_play(int frames);

    static constexpr int tick_frames = 315;  // one tick of the kit at 44100 Hz
    static constexpr int least_lead = 6 * tick_frames, most_lead = 24 * tick_frames;

    SDL_AudioDeviceID device = 0;
    int device_rate = 0;
    bool refused = false;  // no device: said once
    std::string notice;
    int device_buffer_frames = 0;
    std::mutex ring_mutex;
    std::vector<int16_t> ring;  // stereo frames
    size_t ring_read = 0, ring_fill = 0;
    int64_t frames_consumed = 0;
    int64_t frames_written = 0;
    int64_t underrun_count = 0;
    std::atomic<int> lead{least_lead};  // written by the device's side, read by the kit's
    int64_t played_since_dry = 0;       // frames played since the last dry or lead step
    int ring_rate = 44100;
    double level_average = -1;  // smoothed ring level seen by the callback
    double take_carry = 0;      // fraction of a frame owed to the next callback
    // The edges' fades, under ring_mutex.
    int fade_frames = 220;       // 5 ms at the device's rate
    bool held = false;
    int hold_faded = 0;          // frames of the fade-out played since the hold
    int release_fade_left = 0;   // frames still to fade in after a release
    int write_fade_left = 0;     // frames written after a restart still to fade in
    std::vector<int16_t> grain;  // a grain playing, and how far
    size_t grain_at = 0;
};
