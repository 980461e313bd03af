// The keyboard controller, the host's side.  Port 60h is one data latch
// holding the last scan code the keyboard sent.  The host feeds key events;
// a script can hold Esc at given platform ticks (for tests and captures).
#pragma once

#include <cstdint>
#include <string>

// A scan code arriving from the keyboard (make or break).
void keyboard_scan_code(uint8_t code);
// One press of Esc from a keyboard that reports no releases (a terminal):
// the next read of the port sees the make code, later reads the break code,
// so the press is seen exactly once.
void keyboard_tap_escape();
// From now on the latch reads Esc held for good (the window was closed).
void keyboard_hold_escape_forever();

// "esc@T", "esc@T1-T2", "esc@T-", comma separated; T in platform ticks.
// Returns an empty string when accepted, else what is wrong.
std::string keyboard_set_script(const std::string& text);
// The same reading without setting anything: what keyboard_set_script would say.
std::string keyboard_check_script(const std::string& text);
void keyboard_reset();
