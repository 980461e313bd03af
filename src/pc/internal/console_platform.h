// The console's platform side (console_posix.cpp, console_win32.cpp): the
// keyboard and the screen of the terminal or console window the program
// was started from.  console.cpp does the rest, the same everywhere: the
// keys fed and the text caught for tests, a host's own text screen, the
// keys a seek replays.
#pragma once

// The next key from standard input: its character, 0 for a key that has
// none (cursor and function keys), Esc (27) when the input has ended.  On a
// terminal or console window, read without line editing or echo.
int platform_read_key();
// Clears the terminal or console window standard output shows, if it is one.
void platform_clear_screen();
