// Inside the stand-in PC: how the devices follow the show's clock (see
// pc/host/show_clock.h): what they let through to the host's outputs while
// the show runs on unseen to a target, and the record of the console's keys.
#pragma once

#include <cstdint>

// The adapter set a mode: the first graphics mode starts show time.  False
// when the outputs are not to hear of it (the show is running on unseen).
bool show_mode_set(int mode);
// The outputs have heard of the mode (a window may have opened meanwhile).
void show_mode_told();
// A frame is complete: whether the outputs see it.
bool show_frame_shown();
// The frame being drawn now: false when it surely will not be shown (the
// show runs on unseen to a target further on than its presentation can
// fall, or has ended).
bool show_frame_wanted();
// After the outputs have had a frame: where --end takes effect.
void show_frame_done();
// The sound kit mixes but hands nothing to its output.
bool show_sound_silent();
// The console writes nothing (a seek's replay runs through the menu again).
bool show_console_muted();
// The console's next key: true with `key` set while a replay feeds back the
// recorded ones (the clock first runs on to when the key came).
bool show_replayed_console_key(int& key);
// A key the console read from the viewer, kept for replays.
void show_record_console_key(int key);

// Power-on of the devices that keep state, each in its own file.
void pit_power_on();
void pic_power_on();
void sound_power_on();
void video_power_on();
void keyboard_power_on(int64_t forget_from_tick);
void rt_power_on();
// The sound kit's output follows the show's pause and silence.
void sound_follow_show();
