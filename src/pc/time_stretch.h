// The music at another speed with its pitch kept: a time-stretcher for the
// sound the host plays, 16-bit stereo at the mix rate in and out.
//
// SoundTouch does the stretching (overlap-add of windows matched by
// cross-correlation, as a tape-speed change would not keep the pitch).  Feed
// it with put, take what it has made with take: at tempo t, N frames in give
// about N / t frames out, some of them only after later input or a flush
// (the stretcher holds a few tens of milliseconds).  The tempo may change at
// any moment; the output follows without a step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace soundtouch {
class SoundTouch;
}

class time_stretch {
  public:
    static constexpr double slowest = 0.125;  // the tempos set_tempo takes
    static constexpr double fastest = 8.0;

    explicit time_stretch(int rate);
    ~time_stretch();
    time_stretch(const time_stretch&) = delete;
    time_stretch& operator=(const time_stretch&) = delete;

    // 1 plays at the music's own speed, 0.5 half as fast, 2 twice; outside
    // slowest..fastest (or not a number): std::invalid_argument.
    void set_tempo(double tempo);
    double tempo() const { return tempo_; }

    // Interleaved left, right; a trailing half frame is ignored.
    void put(std::span<const int16_t> samples);
    // Writes up to out.size() / 2 frames; returns how many.
    size_t take(std::span<int16_t> out);
    // Frames ready to take.
    size_t ready() const;
    // The end of the input: what the stretcher holds comes out to be taken.
    void flush();
    // Drops what is held (a seek, a turn of direction): the next frames
    // taken start from the last one taken, fading into the new sound over
    // a few milliseconds, so the output has no click.
    void reset();
    // Input frames by which what comes out runs ahead of tempo x its place
    // in the output, on average: each of the stretcher's windows plays its
    // input at the music's own speed from where the tempo puts its start,
    // so at 0.25x the sound is about 31 ms ahead, at 4x 51 ms behind
    // (measured on noise: within 3 ms of half a window times 1 - tempo).
    double content_offset() const;
    // Drops what is held, and joins nothing: the caller joins the sound
    // that follows itself (speed_sound does).
    void clear();

  private:
    std::unique_ptr<soundtouch::SoundTouch> engine_;
    double tempo_ = 1.0;
    int fade_frames_;
    int fade_left_ = 0;   // frames still to fade in after a reset
    float last_[2] = {};  // the last frame taken
    std::vector<float> scratch_;
};
