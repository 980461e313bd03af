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
