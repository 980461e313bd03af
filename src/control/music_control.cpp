// The demo's layer over the sound kit.
#include "control/music_control.h"

#include "control/demo_sequence.h"
#include "control/power_on.h"
#include "pc/console.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "pc/sound_kit.h"

sound_module* music_module = nullptr;
uint32_t play_handle = 0;
sound_play_status play_status{};

void poll_play_status() {
    if (!sound_get_play_status(play_handle, &play_status)) music_error_exit();
}

void music_error_exit() {
    console_printf("MIDAS error: %s\n", sound_error_message(sound_last_error()));
    sound_close();
    rt_exit(exit_sound_failure);
}

// The kit's cold boot freed the module itself.
void music_control_power_on() {
    music_module = nullptr;
    play_handle = 0;
    play_status = {};
    keep_in_keyframes(play_status);
}
