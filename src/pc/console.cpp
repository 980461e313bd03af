// The console: standard output for text, standard input for keys.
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
#include <cstdlib>
#include <vector>

#include "pc/host/console.h"
#include "pc/internal/devices.h"

namespace {

termios saved_terminal{};
volatile std::sig_atomic_t terminal_is_raw = 0;
std::atomic<void (*)(bool)> screen_leave{nullptr};
std::atomic<void (*)()> screen_resume{nullptr};

bool feeding = false;
std::string fed_keys;
size_t fed_next = 0;
bool capturing = false;
std::string captured;
console_screen* screen = nullptr;  // a host's own text screen instead of the terminal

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

void write_text(const char* text, size_t length) {
    if (capturing) {
        captured.append(text, length);
        return;
    }
    if (screen) {
        screen->write(text, length);
        return;
    }
    std::fwrite(text, 1, length, stdout);
    std::fflush(stdout);
}

}  // namespace

int console_puts(const char* text) {
    std::string line = text;
    line += '\n';
    write_text(line.data(), line.size());
    return 1;
}

int console_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length < 0) {
        va_end(args);
        return length;
    }
    std::vector<char> text(size_t(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    write_text(text.data(), size_t(length));
    return length;
}

int console_getch() {
    if (feeding) return fed_next < fed_keys.size() ? (unsigned char)fed_keys[fed_next++] : 27;
    if (screen) return screen->read_key();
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
    if (capturing || feeding) return;
    if (screen) {
        screen->clear();
        return;
    }
    if (!isatty(STDOUT_FILENO)) return;
    write_text("\x1b[H\x1b[2J", 7);
}

void console_restore() {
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

void console_install_signal_handlers() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        std::signal(sig, on_fatal_signal);
}

void console_set_screen(console_screen* host_screen) { screen = host_screen; }

void console_feed_input(const std::string& keys) {
    feeding = true;
    fed_keys = keys;
    fed_next = 0;
}

void console_capture_output(bool on) { capturing = on; }

std::string console_take_output() {
    std::string text;
    text.swap(captured);
    return text;
}

void console_reset() {
    feeding = false;
    fed_keys.clear();
    fed_next = 0;
    capturing = false;
    captured.clear();
}
