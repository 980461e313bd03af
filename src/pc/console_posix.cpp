// The console's keys and screen on a POSIX system: standard input and
// output.  (Everything else of the console is in console.cpp.)
//
// On a terminal, keys are read in raw mode (no line buffering, no echo), as
// the BIOS keyboard services delivered them; from a pipe they are plain
// bytes.  The terminal's settings are restored on every way out.
#include "pc/console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include "pc/host/console.h"
#include "pc/host/fatal_signals.h"
#include "pc/internal/console_platform.h"
#include "pc/internal/devices.h"

namespace {

termios saved_terminal{};
termios raw_terminal{};
volatile std::sig_atomic_t terminal_is_raw = 0;
std::atomic<void (*)(bool)> screen_leave{nullptr};
std::atomic<void (*)()> screen_resume{nullptr};
// Raw mode was entered and not yet given up for good: a stop (Ctrl-Z) puts
// the terminal back for the shell, the continue takes raw mode again.
volatile std::sig_atomic_t raw_wanted = 0;

void enter_raw_mode() {
    if (terminal_is_raw || !isatty(STDIN_FILENO)) return;
    if (tcgetattr(STDIN_FILENO, &saved_terminal) != 0) return;
    raw_terminal = saved_terminal;
    raw_terminal.c_lflag &= tcflag_t(~(ICANON | ECHO));  // keep ISIG: Ctrl-C still interrupts
    raw_terminal.c_cc[VMIN] = 1;
    raw_terminal.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw_terminal) == 0) {
        terminal_is_raw = 1;
        raw_wanted = 1;
    }
}

int read_byte() {
    unsigned char c;
    for (;;) {
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n == 1) return c;
        if (n < 0 && errno == EINTR) continue;
        return -1;
    }
}

bool byte_waiting(int milliseconds) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    return poll(&p, 1, milliseconds) > 0;
}

// ---- signals (POSIX) ----

void on_fatal_signal(int sig) {
    console_restore();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Ctrl-Z: the terminal goes back to the shell as it was, then the program
// stops as it would have without this handler.
void on_stop_signal(int sig) {
    int saved_errno = errno;
    if (void (*leave)(bool) = screen_leave.load()) leave(false);  // the shell gets its screen
    if (terminal_is_raw) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
        terminal_is_raw = 0;
    }
    signal(sig, SIG_DFL);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, sig);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    raise(sig);  // stops here until SIGCONT
    struct sigaction again {};
    again.sa_handler = on_stop_signal;
    sigemptyset(&again.sa_mask);
    again.sa_flags = SA_RESTART;
    sigaction(sig, &again, nullptr);
    errno = saved_errno;
}

// The terminal the program is in the foreground of or not: standard input's
// where it is one, else the one the picture goes to (the menu may be
// answered through a pipe).
int terminal_descriptor() {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (isatty(fd)) return fd;
    return -1;
}

// `fg` (or any continue): raw mode again if the program had it, but only in
// the foreground, where the terminal is the program's (a background job
// setting it would be stopped again).
void on_continue_signal(int) {
    int saved_errno = errno;
    const int terminal = terminal_descriptor();
    const bool foreground = terminal >= 0 && tcgetpgrp(terminal) == getpgrp();
    if (raw_wanted && !terminal_is_raw && foreground &&
        tcsetattr(STDIN_FILENO, TCSANOW, &raw_terminal) == 0)
        terminal_is_raw = 1;
    if (void (*resume)() = screen_resume.load(); resume && foreground) resume();
    errno = saved_errno;
}

void install_handler(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, nullptr);
}

}  // namespace

int platform_read_key() {
    enter_raw_mode();
    int c = read_byte();
    if (c < 0) return 27;  // end of input: the viewer has gone, take it as Esc
    if (c == 27 && terminal_is_raw && byte_waiting(30)) {
        // A cursor or function key sends ESC followed by more bytes at once:
        // swallow the whole sequence, it is not the Esc key.
        while (byte_waiting(5)) read_byte();
        return 0;
    }
    return c;
}

void platform_clear_screen() {
    if (!isatty(STDOUT_FILENO)) return;
    std::fputs("\x1b[H\x1b[2J", stdout);
    std::fflush(stdout);
}

void console_restore() {
    raw_wanted = 0;
    if (void (*leave)(bool) = screen_leave.load()) leave(true);
    if (terminal_is_raw) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
        terminal_is_raw = 0;
    }
}

void console_set_screen_hooks(void (*leave)(bool for_good), void (*resume)()) {
    screen_leave = leave;
    screen_resume = resume;
}

// Every signal whose default action ends the program (pc/host/fatal_signals.h)
// ends it as before, but with the terminal restored.  A file size limit is
// not a reason to die: with SIGXFSZ ignored, a write past it fails like one
// to a full disk, and the file's writer says so.
void console_install_signal_handlers() {
    for (int sig : fatal_signals) std::signal(sig, on_fatal_signal);
    std::signal(SIGXFSZ, SIG_IGN);
    install_handler(SIGTSTP, on_stop_signal);
    install_handler(SIGCONT, on_continue_signal);
}
