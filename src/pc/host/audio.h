// The sound kit, the host's side: where the sound it renders goes.
#pragma once

#include <cstdint>

inline constexpr int sound_mix_rate = 44100;

// Where rendered sound goes.  The kit calls write() from its timer with
// interleaved stereo 16-bit frames; played_frames() says how many frames the
// listener has heard so far, and queued_frames() how many written frames are
// still to be heard, so the play status can follow what is audible.
struct audio_output {
    virtual ~audio_output() = default;
    virtual bool open(int rate) = 0;  // false: no device; the kit plays silently
    virtual void write(const int16_t* frames, int count) = 0;
    virtual int64_t played_frames() = 0;
    virtual void close() = 0;
    // Frames to mix ahead of the timer so a real device never runs dry
    // between two timer calls; 0 for outputs that take sound in lock-step.
    virtual int lead_frames() const { return 0; }
    // Frames written and not yet heard (its queue, and a device's own
    // buffer); 0 for outputs that take sound in lock-step.
    virtual int64_t queued_frames() { return 0; }
    // Drop what was written and not yet heard (a seek, another speed).  A
    // device fades out what it was playing and fades in what comes next
    // (a few milliseconds each), so the cut makes no click.
    virtual void restart() {}
    // How far (ms of show time) what is heard may stray from the picture
    // before the output starts again in step, cut and faded.  A device that
    // says what it still holds only to a buffer's length needs room; one
    // that knows it to the sample keeps close.
    virtual double stray_ms() const { return 50.0; }
    // Held: the listener hears nothing and played_frames() stands (paused).
    virtual void pause(bool) {}
    // Plays `count` frames once, at once, held or not, over nothing else (a
    // grain while the viewer scrubs; its fades are in the frames).  Later
    // writes are not held up by it.
    virtual void play_grain(const int16_t*, int) {}
    // Something written is still to be heard (false: it ran dry, or nothing
    // was written since a restart).
    virtual bool sounding() { return queued_frames() > 0; }
};
void sound_set_output(audio_output* output);  // null: render for the status only

// Hears every stretch of sound the kit mixes, as it mixes it, whatever the
// gates say (a run on unseen, another speed, a pause's end): a recording
// keeps the show's own sound by its time this way, and plays it at the
// viewer's speed and way.  Called from the kit's timer (the show's thread
// on the simulated clock), when the timer's time is where the stretch ends.
struct sound_listener {
    virtual ~sound_listener() = default;
    virtual void mixed(const int16_t* frames, int count) = 0;
};
void sound_set_listener(sound_listener* listener);  // null: none

// The kit's output follows the gates (pc/host/gates.h: silent, held) at
// every call of its timer; this follows them at once (the player's pause
// or speed changed).
void sound_follow_gates();
// The kit leaves its output alone, and plays as if silent, while keyframes
// are made ahead of the viewer.
void sound_detach_output(bool on);

// How far the sound heard now is behind the show's time, in frames of the
// mix (315 a tick; negative: ahead); 0 while nothing is heard.
int64_t sound_heard_behind();

// A grain: the next few tens of milliseconds of the song from the frames
// due, faded in and out, played at once over whatever the output plays (the
// viewer scrubs: each picture shown brings the sound of its moment).  The
// song itself goes on from where it is, sample for sample.
void sound_grain();
inline constexpr int sound_grain_frames = sound_mix_rate / 20;  // 50 ms

// ---- backwards: the show's sound reversed ----
// While the show plays backwards the kit's own sound is silent (the gates);
// backward play hands the output the forward sound of each stretch of show
// it plays back (a block, as the kit mixed it running forwards over it), the
// latest first, and the output plays it reversed at the viewer's speed:
// sample for sample at -1x, time-stretched with the pitch kept at -1/4,
// -1/2, -2 and -4.  Show time here is in ticks of 1/140 s, 315 frames each.
//
// Backwards at `speed` (negative) from show tick `tick`: the output is cut
// (faded) and plays what it is given from there down.
void sound_backwards_start(double speed, double tick);
// The forward sound of `count` frames from show tick `first_tick` on: the
// next stretch back.  What lies beyond where the sound played down to is
// left out; a stretch that does not reach it is played from its own end.
void sound_backwards_give(const int16_t* frames, int64_t count, int64_t first_tick);
// The backward clock stands at show tick `tick` (a fraction of one between
// two pictures): the output is written on to its lead from what it was
// given, and started again there when what it plays strays from it.
void sound_backwards_follow(double tick);
// Backward play stops (paused, turned, a seek, the start reached): the
// output is the kit's again, as the gates say.
void sound_backwards_stop();
bool sound_backwards_playing();
