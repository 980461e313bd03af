// Inside the sound kit: its two halves.  sound_kit.cpp mixes the song a
// tick at a time (the kit's state, kept in keyframes); sound_output.cpp
// hands what it mixes to the host's output as the viewer hears it: at the
// viewer's speed through the time-stretcher, a lead ahead of the timer for
// a real device, silent or held as the gates say, and a grain while the
// viewer scrubs.  While the show plays backwards sound_output_backwards.cpp
// has the output, for stretches of the song reversed.  The output's side is
// the host's, never kept in a keyframe.
//
// The kit's timer calls both under interrupt_guard.
#pragma once

#include <cstdint>

struct audio_output;

// ---- the mixing half, for the output ----
// Kit frames are counted from the kit's start (sound_init).  The frames due
// are those the show's time has reached: the timer hands them out.
int64_t kit_frames_due();
// `count` stereo frames of the song from kit frame `first` (at or after the
// frames due) on, mixed ahead as needed: valid until the next call.
const int16_t* kit_frames_ahead(int64_t first, int64_t count);
// A song is playing that has not ended.
bool kit_song_playing();

// ---- the output half, for the mixing ----
// sound_init: the host's output opened once (a cold boot leaves it open),
// and ready to play from the frames due.  False: none, the kit plays for
// the status only.
bool sound_output_open(int rate);
bool sound_output_present();
// Keyframes are made ahead of the viewer: the output is left alone.
bool sound_output_detached();
void sound_output_close();
// A song starts, or the frames from kit frame `first` on became due (the
// timer; still to be had from kit_frames_ahead): the output is written on to
// its lead.
void sound_output_song_started();
void sound_output_frames_due(int64_t first);
// The kit's state was put back (a keyframe): what the output is written
// from now on follows on from the frames due there.
void sound_output_restored();
// The kit frame the listener hears now (the frames due when nobody hears).
int64_t sound_output_audible_frame();

// ---- the forward output, for the backward one ----
// The host's output while it is open (null: none).
audio_output* sound_output_host();
// Paused or not, as the gates say (backwards plays on unless paused).
void sound_output_follow_hold();
// Backward play takes the output: the kit's own sound stops being written.
void sound_output_leave_to_backwards();
// Backward play stopped: the output is cut and the kit's again, as the gates say.
void sound_output_back_from_backwards();

// ---- the backward output, for the forward one ----
// How far the reversed sound heard now is behind the backward clock.
int64_t backwards_heard_behind();
