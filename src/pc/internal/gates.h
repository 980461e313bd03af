// Inside the stand-in PC: the gates whoever holds the viewer's transport
// set (pc/host/gates.h), asked by the devices, each with its default for a
// machine with no player.
#pragma once

#include <cstdint>

struct presented_frame;

bool gate_mode_set(int mode);  // true
void gate_mode_told();
bool gate_frame_wanted();  // true
void gate_frame_complete(const presented_frame& frame);
bool gate_frame_shown();   // true
void gate_frame_done();
bool gate_sound_silent();  // false
bool gate_sound_held();    // false
double gate_sound_speed();  // 1
void gate_sound_mixed(const int16_t* frames, int count);
bool gate_console_muted();  // false
bool gate_console_replayed_key(int& key);  // false
void gate_console_key_read(int key);
void gate_key_pressed(uint8_t code, int64_t tick, bool program_sees_it);
void gate_keyframe_point(bool resumed);
