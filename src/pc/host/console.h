// The text console, the host's side: the terminal's state on the way out,
// and a scripted console for tests.
#pragma once

#include <cstddef>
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

// A host with a text screen of its own (a page) takes the console's text and
// hands it keys; read_key waits for one (27 when the viewer has gone).
struct console_screen {
    virtual ~console_screen() = default;
    virtual void write(const char* text, size_t length) = 0;
    virtual int read_key() = 0;
    virtual void clear() = 0;
};
void console_set_screen(console_screen* screen);  // null: the terminal

// The host's own line beside the program's text: called once, when the
// console first waits for a key (the video-mode menu), after the program's
// text so far has gone out.  Not for keys fed by a test or replayed by a
// seek.  Null: none.
void console_set_first_wait_note(void (*note)());

// ---- for tests: script the keys and catch what is printed ----
void console_feed_input(const std::string& keys);  // getch reads these, then Esc
void console_capture_output(bool on);
std::string console_take_output();
void console_reset();  // back to standard input and output
