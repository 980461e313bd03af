// The console's keys on Windows.
//
// In a console window, keys are read as key events with line input and
// echo switched off, as the BIOS keyboard services delivered them; from a
// pipe or a file they are plain bytes, and their end reads as Esc.  The
// console's mode is restored on every way out, Ctrl-C and crashes included.
#include <windows.h>

#include <cstdio>

#include "pc/console.h"
#include "pc/host/console.h"
#include "pc/internal/console_platform.h"

namespace {

DWORD saved_mode = 0;
volatile LONG console_is_raw = 0;
void (*screen_leave)(bool) =
    nullptr;  // a picture drawn in the console, see console_set_screen_hooks

HANDLE input_handle() { return GetStdHandle(STD_INPUT_HANDLE); }

bool is_console(HANDLE handle) {
    DWORD mode;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

void enter_raw_mode() {
    HANDLE in = input_handle();
    if (console_is_raw || !GetConsoleMode(in, &saved_mode)) return;
    // Keep processed input: Ctrl-C still interrupts.
    DWORD raw = saved_mode & ~DWORD(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT);
    if (SetConsoleMode(in, raw)) console_is_raw = 1;
}

// The next key pressed in the console: its character, or 0 for a key that
// has none (cursor and function keys).  Shift, Ctrl and Alt alone are no key.
int read_console_key(HANDLE in) {
    for (;;) {
        INPUT_RECORD record;
        DWORD count = 0;
        if (!ReadConsoleInputA(in, &record, 1, &count)) return -1;
        if (count != 1 || record.EventType != KEY_EVENT) continue;
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        if (!key.bKeyDown) continue;
        switch (key.wVirtualKeyCode) {
        case VK_SHIFT:
        case VK_CONTROL:
        case VK_MENU:
        case VK_CAPITAL:
        case VK_NUMLOCK:
        case VK_SCROLL:
            continue;
        default:
            return (unsigned char)key.uChar.AsciiChar;
        }
    }
}

int read_byte(HANDLE in) {
    unsigned char c;
    DWORD count = 0;
    if (ReadFile(in, &c, 1, &count, nullptr) && count == 1) return c;
    return -1;  // end of the pipe or file, or a broken one
}

BOOL WINAPI on_console_event(DWORD) {
    console_restore();
    return FALSE;  // the default handler ends the program
}

LONG WINAPI on_crash(EXCEPTION_POINTERS*) {
    console_restore();
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

int platform_read_key() {
    HANDLE in = input_handle();
    int c;
    if (is_console(in)) {
        enter_raw_mode();
        c = read_console_key(in);
    } else {
        c = read_byte(in);
    }
    return c < 0 ? 27 : c;  // end of input: the viewer has gone, take it as Esc
}

void platform_clear_screen() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO screen;
    if (!GetConsoleScreenBufferInfo(out, &screen)) return;
    std::fflush(stdout);
    DWORD cells = DWORD(screen.dwSize.X) * DWORD(screen.dwSize.Y), written = 0;
    COORD home{0, 0};
    FillConsoleOutputCharacterA(out, ' ', cells, home, &written);
    FillConsoleOutputAttribute(out, screen.wAttributes, cells, home, &written);
    SetConsoleCursorPosition(out, home);
}

void console_restore() {
    if (void (*leave)(bool) = screen_leave) leave(true);
    if (InterlockedExchange(&console_is_raw, 0)) SetConsoleMode(input_handle(), saved_mode);
}

// Windows has no stop and continue (Ctrl-Z) for a console program: only the
// way out is called.
void console_set_screen_hooks(void (*leave)(bool for_good), void (*)()) { screen_leave = leave; }

void console_install_signal_handlers() {
    SetConsoleCtrlHandler(on_console_event, TRUE);
    SetUnhandledExceptionFilter(on_crash);
}
