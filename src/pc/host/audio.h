// The sound kit, the host's side: where the sound it renders goes.
#pragma once

#include <cstdint>

inline constexpr int sound_mix_rate = 44100;

// Where rendered sound goes.  The kit calls write() from its timer with
// interleaved stereo 16-bit frames; played_frames() says how many frames the
// listener has heard so far, so the play status can follow what is audible.
struct audio_output {
    virtual ~audio_output() = default;
    virtual bool open(int rate) = 0;  // false: no device; the kit plays silently
    virtual void write(const int16_t* frames, int count) = 0;
    virtual int64_t played_frames() = 0;
    virtual void close() = 0;
    // Frames to mix ahead of the timer so a real device never runs dry
    // between two timer calls; 0 for outputs that take sound in lock-step.
    virtual int lead_frames() const { return 0; }
    // Drop what was written and not yet heard (a seek, another speed).
    virtual void restart() {}
    // Held: the listener hears nothing and played_frames() stands (paused).
    virtual void pause(bool) {}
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
