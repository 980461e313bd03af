// The show's sound as the viewer hears it at a speed: its forward sound
// time-stretched with the pitch kept (0.25x .. 4x), or stretches of it played
// backwards, reversed sample for sample (-1x) and stretched the same way at
// the other negative speeds.  At 1x and -1x nothing is stretched: the frames
// come out exactly as they went in (forward) or exactly reversed.
//
// The live sound path (the sound kit's output) and a recording both feed it
// 16-bit stereo frames at the mix rate and take what it makes; it knows no
// device and no clock.  Forward: put() the show's sound in show order.
// Backwards: put() each stretch of forward sound (a block of the show, as
// it was mixed) in the order the stretches are played, each earlier in the
// show than the one before; every one comes out reversed, so the seams
// between them join as the forward sound does, sample for sample.
//
// A change of speed joins without a step: the stretcher follows a new tempo
// on its own, and a change into or out of the exact 1x passage fades from the
// last frame taken into the new sound over a few milliseconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "pc/time_stretch.h"

class speed_sound {
  public:
    explicit speed_sound(int rate);

    // One of the viewer's speeds (0.25 .. 4, or one of them negated).  The
    // direction is the way put() is read: a change of direction starts a
    // fresh stream (clear() is implied).
    void set_speed(double speed);
    double speed() const { return speed_; }

    // Forward: the next frames of the show.  Backwards: a stretch of the
    // show's forward sound (interleaved left, right), played from its end to
    // its start after what was put before.
    void put(std::span<const int16_t> frames);
    // Writes up to out.size() / 2 frames; returns how many.
    size_t take(std::span<int16_t> out);
    size_t ready() const;
    // The end of the input: what the stretcher holds comes out to be taken.
    void flush();
    // Everything held goes (a seek, a cut in the output): what is put next
    // starts afresh, as it comes (the output fades its cut itself).
    void clear();
    // The last `frames` made and not yet taken go (at most ready()): a
    // recording cuts what the stretcher made past its picture's time.  What
    // comes next fades in from the last frame left, as at a change of speed.
    void drop_last(size_t frames);

    // Input frames by which what is taken runs ahead of |speed| x its place
    // in the output, on average (0 at 1x and -1x): to have the sound sit on
    // the picture, begin putting this much earlier in the show (backwards:
    // later).  See time_stretch::content_offset.
    double content_offset() const { return exact() ? 0.0 : stretch_.content_offset(); }

    // Reverses interleaved stereo frames in place, sample for sample.
    static void reverse_frames(std::span<int16_t> frames);

  private:
    bool exact() const { return speed_ == 1.0 || speed_ == -1.0; }
    void pull();  // what the stretcher has made, to the queue
    void append(std::span<const int16_t> frames);
    void join();  // the frames appended next fade in from the last one

    double speed_ = 1.0;
    time_stretch stretch_;
    std::vector<int16_t> queue_;  // frames made and not yet taken
    size_t queue_read_ = 0;       // samples of queue_ already taken
    std::vector<int16_t> scratch_, made_;
    float last_[2] = {};  // the last frame appended
    float last_taken_[2] = {};  // the last frame taken (the queue's end once emptied)
    bool made_any_ = false;  // frames appended since the start or a clear
    int fade_frames_;
    int fade_left_ = 0;     // frames still to fade in from fade_from_
    float fade_from_[2] = {};
};
