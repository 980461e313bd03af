// The stand-in PC's gates: what its devices let through to the host's
// outputs and where they hand over, as whoever holds the viewer's transport
// (src/player) sets them.  The PC never calls the transport by name: it
// asks these, and with none set (a machine with no player) every mode and
// frame is told, every sound heard, every key the console reads is live.
//
// All of them are asked on the show's own thread, but the sound gates,
// which the kit's timer asks (the timer's thread on the real clock).
#pragma once

#include <cstdint>

#include "pc/host/video.h"

struct machine_gates {
    // ---- the adapter ----
    // A mode was set: false when the outputs are not to hear of it (the
    // show runs on unseen).  Then, once they have, mode_told.
    bool (*mode_set)(int mode) = nullptr;
    void (*mode_told)() = nullptr;
    // The frame being drawn: false when it surely will not be shown
    // (video_frame_will_be_seen answers it).
    bool (*frame_wanted)() = nullptr;
    // A frame is complete, as it would be handed to the outputs (its screen:
    // video_scan_out), told before frame_shown is asked, whether it is
    // shown or not: the player keeps the frames of a stretch it shows later
    // (backwards play).
    void (*frame_complete)(const presented_frame& frame) = nullptr;
    // A frame is complete: whether the outputs see it; after they have,
    // frame_done.
    bool (*frame_shown)() = nullptr;
    void (*frame_done)() = nullptr;

    // ---- the sound kit's output ----
    // Silent: the kit mixes but hands nothing to its output.  Held: the
    // output stands (paused), nothing lost.
    bool (*sound_silent)() = nullptr;
    bool (*sound_held)() = nullptr;
    // The speed the output plays the kit's sound at (1: as mixed; 0.5 half
    // as fast, its pitch kept; 0.25 .. 4).
    double (*sound_speed)() = nullptr;
    // Every stretch of sound the kit mixes, heard or not, as it hands it on
    // (`count` interleaved stereo frames at sound_mix_rate): the player
    // keeps the sound of a stretch it plays later (backwards play).
    void (*sound_mixed)(const int16_t* frames, int count) = nullptr;

    // ---- the console ----
    // Writes nothing (a replay runs through the menu again).
    bool (*console_muted)() = nullptr;
    // The console's next key: true with `key` set while a replay feeds
    // back the keys recorded; else the key read is passed to key_read.
    bool (*console_replayed_key)(int& key) = nullptr;
    void (*console_key_read)(int key) = nullptr;

    // ---- the keyboard ----
    // A key reached port 60h at platform tick `tick`; `program_sees_it`:
    // it can change what the program does (Esc, or a key that takes Esc's
    // place in the latch).
    void (*key_pressed)(uint8_t code, int64_t tick, bool program_sees_it) = nullptr;

    // ---- the program's keyframe points (machine.h) ----
    // `resumed`: the program has just come back to this point from a
    // restored machine (machine_restore).
    void (*keyframe_point)(bool resumed) = nullptr;
};
// Sets every gate at once (a field left null: the default above).
void machine_set_gates(const machine_gates& gates);
