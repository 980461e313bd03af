// The recording's own time: the show as its viewer saw and heard it, at the
// speed and the way the viewer played it (--speed, speed@T=X in --keys).
//
// A recording runs on the simulated clock, so it can be exact.  Each frame
// the show presents is placed in the clip by the speed it came at: forwards
// a frame stays on screen for its show time over the speed (a frame held
// twice as long at 0.5x, every other one passed over by the video's frame
// rate at 2x); backwards the frames come in reverse order, each for one
// tick over the speed.  The sound is the show's own forward sound, as the
// sound kit mixes it whether anyone hears it or not, kept by its show time:
// forwards it plays on from where the clip is, backwards each frame's tick
// of it plays reversed, sample for sample, so a clip at -1x sounds as the
// clip at 1x played backwards.  At any other speed it is time-stretched
// with its pitch kept.  All of it goes through the live output's own
// speed_sound (pc/speed_sound.h), so a recording's changes of speed and
// turns are joined as the viewer hears them: each new way fades in from the
// last sample of the one before over a few milliseconds.
//
//   clip_timeline timeline(sound_mix_rate, show_ticks_per_second);
//   timeline.show_sound(frames, count, show_ns);     // as the kit mixes
//   int64_t clip_ns = timeline.frame(moment);         // a frame shown
//   timeline.take_sound(clip_sound);                  // the clip's sound so far
//   int64_t end = timeline.end(moment);  timeline.take_last_sound(clip_sound);
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class speed_sound;

// Where the show stands when the recording hears of a frame, a mode or its
// end.
struct show_moment {
    int64_t output_ns = 0;  // the outputs' clip clock (show_output_ns): it
                            // stands while nothing is shown (a seek, the end)
    int64_t show_ns = -1;   // show time (show_time_ns), -1 before the show
    double speed = 1.0;     // the viewer's, negative backwards
};

class clip_timeline {
  public:
    clip_timeline(int rate, int ticks_per_second);
    ~clip_timeline();
    clip_timeline(const clip_timeline&) = delete;
    clip_timeline& operator=(const clip_timeline&) = delete;

    // A frame shown now: its time in the clip, in ns.
    int64_t frame(const show_moment& now);
    // The clip's time now (a mode set): forwards the clock's, backwards the
    // end of the last frame's time on screen.
    int64_t at(const show_moment& now);
    // The clip's end, as at(), and the sound is made up to it.
    int64_t end(const show_moment& now);

    // The show's sound as the kit mixed it: `count` stereo frames whose
    // last ends at show time `show_ns`.
    void show_sound(const int16_t* frames, int count, int64_t show_ns);
    // The clip's sound made since the last take, appended to `out`
    // (interleaved stereo): as far as the picture has gone, less what the
    // stretcher holds.
    void take_sound(std::vector<int16_t>& out);
    // After end(): the rest, the stretcher emptied.
    void take_last_sound(std::vector<int16_t>& out);

  private:
    struct point {
        int64_t clip_ns = 0, output_ns = 0, show_ns = 0;
    };
    bool forwards() const { return speed_ > 0; }
    double size() const { return speed_ < 0 ? -speed_ : speed_; }
    bool stretched() const { return size() != 1.0; }
    int64_t sample_at(int64_t ns) const;  // show or clip ns to samples, rounded
    int64_t clip_of(const show_moment& now) const;
    void anchor(const show_moment& now);
    std::optional<int64_t> before_anchor(const show_moment& now);
    void turn_to(double speed);
    void start_reading();
    void reach(int64_t limit);
    void make_sound();
    void read_show(int64_t from, int64_t to, std::vector<int16_t>& out) const;
    int64_t newest_show_sample() const;
    void forget_far_sound();
    int64_t made() const;  // the clip's samples made, taken or not
    void pad_to(int64_t clip_sample);

    const int rate_, ticks_per_second_;
    bool anchored_ = false;
    double speed_ = 1.0;
    point segment_;  // where the present speed and way began
    point last_;     // the last frame (or the anchor)
    // The sound: show samples read from cursor_ towards limit_ (down,
    // backwards) into `sound_` at the viewer's speed; the clip's samples
    // taken from it and the silence before the picture (made_), the
    // silence not yet taken (silence_).
    int64_t cursor_ = 0, limit_ = 0;
    int64_t made_ = 0;
    std::vector<int16_t> silence_;
    std::unique_ptr<speed_sound> sound_;
    int64_t end_sample_ = -1;  // the clip's end, once end() has said it
    // The show's sound by the show sample each stretch starts at.
    std::map<int64_t, std::vector<int16_t>> show_sound_;
};
