// The scripted console that tests use, seen from the platform's console
// code: keys fed in place of the keyboard, text caught in place of the screen.
#pragma once

// When keys are fed: true, with the next one in `key` (Esc once they run out).
bool console_fed_key(int& key);
// Keys are fed or output is caught: the real console is left alone.
bool console_scripted();

struct console_screen;
// The host's own text screen (console_set_screen), or null for the terminal.
console_screen* console_host_screen();
