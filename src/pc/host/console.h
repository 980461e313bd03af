// The text console, the host's side: the terminal's state on the way out,
// and a scripted console for tests.
#pragma once

#include <string>

// Puts the terminal back as it was; safe to call any number of times and from
// a signal handler.  The host calls it on every exit path.
void console_restore();
// Another part of the host that changes the terminal (the picture drawn in
// it) says here how to put it back and how to take it again:
// console_restore() calls leave(true) on every way out; a stop (Ctrl-Z)
// calls leave(false) and the continue after it resume().  Both run in signal
// handlers, so they must be async-signal-safe.  Null: nothing to call.
void console_set_screen_hooks(void (*leave)(bool for_good), void (*resume)());
// Installs the handlers that restore the terminal on Ctrl-C and on a crash.
void console_install_signal_handlers();

// ---- for tests: script the keys and catch what is printed ----
void console_feed_input(const std::string& keys);  // getch reads these, then Esc
void console_capture_output(bool on);
std::string console_take_output();
void console_reset();  // back to standard input and output
