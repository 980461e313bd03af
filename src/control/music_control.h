// The demo's thin layer over the sound kit: the handles it keeps, the play
// status the title waits on, and the one exit for every failure of the kit.
#pragma once

#include <cstdint>

#include "pc/sound_kit.h"

extern sound_module* music_module;
extern uint32_t play_handle;
extern sound_play_status play_status;

// Copies kept by poll_play_status: position, pattern, row, sync value.
extern int32_t current_position;
extern int32_t current_pattern;
extern int32_t current_row;
extern int32_t current_sync;

void poll_play_status();
[[noreturn]] void music_error_exit();
