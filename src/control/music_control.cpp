// The demo's layer over the sound kit.
#include "control/music_control.h"

#include "pc/console.h"
#include "pc/runtime.h"
#include "pc/sound_kit.h"

sound_module* music_module = nullptr;
uint32_t play_handle = 0;
sound_play_status play_status{};

int32_t current_position = 0;
int32_t current_pattern = 0;
int32_t current_row = 0;
int32_t current_sync = 0;

void poll_play_status() {
    if (!sound_get_play_status(play_handle, &play_status)) music_error_exit();
    current_position = play_status.position;
    current_pattern = play_status.pattern;
    current_row = play_status.row;
    current_sync = play_status.sync;
}

void music_error_exit() {
    console_printf("MIDAS error: %s\n", sound_error_message(sound_last_error()));
    sound_close();
    rt_exit(255);
}
