// The text console: the terminal this program runs in.  Lines go to standard
// output; keys come from standard input without echo (raw mode on a terminal,
// plain bytes from a pipe).
#pragma once

#include <cstdarg>

// puts(): the text and a line break.  Returns a non-negative value.
int console_puts(const char* text);
// printf(): returns the number of characters written.
int console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// getch(): one key without echo.  End of input reads as Esc (27).
int console_getch();
// Clears the screen when standard output is a terminal (a text-mode switch).
void console_clear();

// Puts the terminal back as it was; safe to call any number of times and from
// a signal handler.  The host calls it on every exit path.
void console_restore();
// Installs the handlers that restore the terminal on Ctrl-C and on a crash.
void console_install_signal_handlers();

// ---- for tests: script the keys and catch what is printed ----
#include <string>
void console_feed_input(const std::string& keys);  // getch reads these, then Esc
void console_capture_output(bool on);
std::string console_take_output();
void console_reset();  // back to standard input and output
