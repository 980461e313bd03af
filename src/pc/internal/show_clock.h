// Inside the stand-in PC: how the devices follow the show's clock (see
// pc/host/show_clock.h): what they let through to the host's outputs while
// the show runs on unseen to a target, and the record of the console's keys.
#pragma once

#include <cstdint>
#include <string_view>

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

// ---- within the show's clock: the files that hold its parts ----
// Digits only, a count of 0 or more (show_time_syntax.cpp; the key script
// reads its ticks with it too).
bool parse_show_count(std::string_view text, int64_t& value);
// The key script (show_script.cpp): its controls that are due, posted;
// the viewer paused (the script's clock goes on in wall time on the real
// clock); whether every control has been posted.
void show_script_run();
void show_script_paused();
bool show_script_done();
// The outputs' clip time (show_clip_clock.cpp): it stands while frames are
// held from the outputs, goes on when they are let through, ends one tick
// after the frame at --end, and starts at 0 for a fresh run.
void show_clip_stop();
void show_clip_go();
void show_clip_end_after_tick();
void show_clip_reset();
// The cold boot (machine_power_on.cpp): the tick from which the viewer's
// keys are forgotten, for the keyboard; the clock's own power-on (show
// time starts again at the next graphics mode).
int64_t show_keys_forgotten_from();
void show_clock_power_on();

// Power-on of the devices that keep state, each in its own file.
void pit_power_on();
void pic_power_on();
void sound_power_on();
void video_power_on();
void keyboard_power_on(int64_t forget_from_tick);
// The viewer's keys from platform tick `from_tick` on are forgotten (a seek
// back to before them): the tick of the first one forgotten that could
// change what the program does (Esc, or a key after one), or INT64_MAX.
int64_t keyboard_forget_keys(int64_t from_tick);
// Esc, scripted or pressed, comes before platform tick `tick` (or is held
// for --end): the only key the program acts on.
bool keyboard_keys_before(int64_t tick);
void rt_power_on();
// The viewer pressed Esc, which ends the show: it goes forwards (played
// backwards, each frame's seek back would forget the key).  Any thread.
void show_escape_pressed();
// The sound kit's output follows the show's pause and silence.
void sound_follow_show();
// The kit leaves its output alone, and plays as if silent, while keyframes
// are made ahead of the viewer.
void sound_detach_output(bool on);
