// The demo's thin layer over the sound kit: the handles it keeps, the play
// status the title waits on, and the one exit for every failure of the kit.
#pragma once

#include <cstdint>

#include "pc/sound_kit.h"

extern sound_module* music_module;
extern uint32_t play_handle;
extern sound_play_status play_status;

// Reads the kit's play status of the song into play_status.
void poll_play_status();
[[noreturn]] void music_error_exit();
