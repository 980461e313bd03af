// The keyboard controller, the host's side.  Port 60h is one data latch
// holding the last scan code the keyboard sent.  The host feeds key events;
// a script can hold Esc at given platform ticks (for tests and captures).
#pragma once

#include <cstdint>
#include <string>

// A scan code arriving from the keyboard (make or break).
void keyboard_scan_code(uint8_t code);
// From now on the latch reads Esc held for good (the window was closed).
void keyboard_hold_escape_forever();
bool keyboard_escape_held_for_good();
// How often the program has read port 60h so far: a host that must know a
// make code was seen (before it sends the break) waits for this to move.
uint64_t keyboard_port_reads();

// "esc@T", "esc@T1-T2", "esc@T-", comma separated; T in platform ticks
// (the key script's keys: its time controls are the player's).  Returns
// an empty string when accepted, else what is wrong.
std::string keyboard_set_script(const std::string& text);
// The same reading without setting anything: what keyboard_set_script would say.
std::string keyboard_check_script(const std::string& text);
void keyboard_reset();
// No scripted key (a key script of time controls alone).
void keyboard_clear_script();

// The viewer's keys from platform tick `from_tick` on are forgotten (a seek
// back to before them): the tick of the first one forgotten that could
// change what the program does (Esc, or a key after one), or INT64_MAX.
int64_t keyboard_forget_keys(int64_t from_tick);
// Esc, scripted or pressed, comes before platform tick `tick` (or is held
// for good): the only key the program acts on.
bool keyboard_keys_before(int64_t tick);
