// The sound kit: loads an XM module, plays it from its own timer and calls
// the program back at a rate it chooses.  Every operation from sound_init on
// returns non-zero (or non-null) on success and 0 on failure; the code and a
// text for the last failure come from sound_last_error/sound_error_message.
//
// Mixing is libxmp's.  The kit's timer renders the audio, 1/rate of a second
// per call (315 samples at 44100 Hz and 140 Hz), hands it to the audio
// output the host plugged in (pc/host/audio.h), then calls the program's
// callbacks.
#pragma once

#include <cstdint>

struct sound_module;  // opaque

struct sound_play_status {
    int32_t position;  // index in the order list
    int32_t pattern;   // pattern number being played
    int32_t row;
    int32_t sync;        // last sync value (not used by XM; 0)
    int32_t loop_count;  // times the song has looped; playing stops at 1
};

enum sound_error : int32_t {
    sound_ok = 0,
    sound_error_not_initialised = 1,
    sound_error_already_initialised,
    sound_error_out_of_memory,
    sound_error_file_open,
    sound_error_file_read,
    sound_error_bad_module,
    sound_error_bad_handle,
    sound_error_bad_rate,
};

using sound_callback = void (*)();

int sound_startup();
int sound_init();
sound_module* sound_load_module(const char* file_name);
// loop 0: the song plays once and then falls silent.  Returns a play handle.
uint32_t sound_play_module(sound_module* module, int loop);
// Callbacks run at interrupt time, `rate` in milli-hertz.  display_sync 0:
// not tied to the vertical retrace (the only mode this kit has).
int sound_set_timer_callbacks(uint32_t rate, int display_sync, sound_callback pre_frame,
                              sound_callback immediate, sound_callback in_frame);
int sound_get_play_status(uint32_t handle, sound_play_status* status);
int sound_stop_module(uint32_t handle);
int sound_free_module(sound_module* module);
int sound_remove_timer_callbacks();
int sound_close();
int32_t sound_last_error();
const char* sound_error_message(int32_t code);
