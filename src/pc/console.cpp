// The console, the same on every platform: its text output, its keys and
// its clearing, their scripted form for tests, a host's own text screen, and
// the keys a seek replays.  The terminal or console window itself (its raw
// mode, its bytes or key events, its screen) is the platform's:
// console_posix.cpp, console_win32.cpp (see internal/console_platform.h).
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "pc/console.h"
#include "pc/host/console.h"
#include "pc/internal/console_platform.h"
#include "pc/internal/gates.h"

namespace {

bool feeding = false;
std::string fed_keys;
size_t fed_next = 0;
bool capturing = false;
std::string captured;
console_screen* screen = nullptr;  // a host's own text screen instead of the terminal
void (*first_wait_note)() = nullptr;
bool noted = false;

void write_text(const char* text, size_t length) {
    if (gate_console_muted()) return;  // a seek's replay passes the console by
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

// When keys are fed: true, with the next one in `key` (Esc once they run out).
bool fed_key(int& key) {
    if (!feeding) return false;
    key = fed_next < fed_keys.size() ? (unsigned char)fed_keys[fed_next++] : 27;
    return true;
}

int read_key() {
    if (int key; fed_key(key)) return key;
    if (first_wait_note && !noted) {
        noted = true;
        std::fflush(stdout);
        first_wait_note();
    }
    if (screen) return screen->read_key();
    std::fflush(stdout);
    return platform_read_key();
}

}  // namespace

// A seek replays the keys read at the menu; every key read is kept for it.
int console_getch() {
    int key;
    if (gate_console_replayed_key(key)) return key;
    key = read_key();
    gate_console_key_read(key);
    return key;
}

void console_clear() {
    if (gate_console_muted()) return;
    if (feeding || capturing) return;  // the real console is left alone
    if (screen) {
        screen->clear();
        return;
    }
    platform_clear_screen();
}

void console_set_screen(console_screen* host_screen) { screen = host_screen; }

void console_set_first_wait_note(void (*note)()) {
    first_wait_note = note;
    noted = false;
}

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
