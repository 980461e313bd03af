// The stand-in PC's gates (pc/host/gates.h): what the devices ask, with the
// defaults of a machine with no player.
#include "pc/host/gates.h"

#include "pc/internal/gates.h"

namespace {
// The gates last set by machine_set_gates; all null until then, so each gate below answers its
// default.
machine_gates gates;
}  // namespace

// Copies every field at once: a field left null in `set` falls back to its default, even if an
// earlier call had set it.
void machine_set_gates(const machine_gates& set) { gates = set; }

// With no gate, true: every mode set is told to the outputs.
bool gate_mode_set(int mode) { return gates.mode_set ? gates.mode_set(mode) : true; }

void gate_mode_told() {
    if (gates.mode_told) gates.mode_told();
}

bool gate_frame_wanted() { return gates.frame_wanted ? gates.frame_wanted() : true; }

void gate_frame_complete(const presented_frame& frame) {
    if (gates.frame_complete) gates.frame_complete(frame);
}

bool gate_frame_shown() { return gates.frame_shown ? gates.frame_shown() : true; }

void gate_frame_done() {
    if (gates.frame_done) gates.frame_done();
}

// The default here is false: with no gate the kit's sound is heard, never silent.
bool gate_sound_silent() { return gates.sound_silent && gates.sound_silent(); }

bool gate_sound_held() { return gates.sound_held && gates.sound_held(); }

// With no gate, 1.0: the sound plays as mixed.
double gate_sound_speed() { return gates.sound_speed ? gates.sound_speed() : 1.0; }

void gate_sound_mixed(const int16_t* frames, int count) {
    if (gates.sound_mixed) gates.sound_mixed(frames, count);
}

bool gate_console_muted() { return gates.console_muted && gates.console_muted(); }

// With no gate, false: the key is read live and `key` is left untouched.
bool gate_console_replayed_key(int& key) {
    return gates.console_replayed_key && gates.console_replayed_key(key);
}

void gate_console_key_read(int key) {
    if (gates.console_key_read) gates.console_key_read(key);
}

void gate_key_pressed(uint8_t code, int64_t tick, bool program_sees_it) {
    if (gates.key_pressed) gates.key_pressed(code, tick, program_sees_it);
}

void gate_keyframe_point(bool resumed) {
    if (gates.keyframe_point) gates.keyframe_point(resumed);
}
