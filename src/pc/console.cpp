// The console's keys on a POSIX system: standard input.  (Text output and
// the scripted console for tests are in console_text.cpp.)
//
// On a terminal, keys are read in raw mode (no line buffering, no echo), as
// the BIOS keyboard services delivered them; from a pipe they are plain
// bytes.  The terminal's settings are restored on every way out.
#include "pc/console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "pc/host/console.h"
#include "pc/internal/console_script.h"
#include "pc/internal/devices.h"

namespace {

termios saved_terminal{};
volatile std::sig_atomic_t terminal_is_raw = 0;

void enter_raw_mode() {
    if (terminal_is_raw || !isatty(STDIN_FILENO)) return;
    if (tcgetattr(STDIN_FILENO, &saved_terminal) != 0) return;
    termios raw = saved_terminal;
    raw.c_lflag &= tcflag_t(~(ICANON | ECHO));  // keep ISIG: Ctrl-C still interrupts
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) terminal_is_raw = 1;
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

void on_fatal_signal(int sig) {
    console_restore();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

int console_getch() {
    if (int key; console_fed_key(key)) return key;
    std::fflush(stdout);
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

void console_clear() {
    if (console_scripted() || !isatty(STDOUT_FILENO)) return;
    std::fputs("\x1b[H\x1b[2J", stdout);
    std::fflush(stdout);
}

void console_restore() {
    if (terminal_is_raw) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
        terminal_is_raw = 0;
    }
}

void console_install_signal_handlers() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        std::signal(sig, on_fatal_signal);
}
