// A value someone typed, quoted in a message: whole when it is short, else
// its start and its length, so that a message stays a line or two (the
// page's console is 80 columns by 25 lines, and a value of a megabyte would
// scroll the message itself away).
#pragma once

#include <string>
#include <string_view>

inline std::string quoted_text(std::string_view text) {
    constexpr size_t shown = 32;
    if (text.size() <= shown + 8) return "\"" + std::string(text) + "\"";
    size_t end = shown;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;  // UTF-8
    return "\"" + std::string(text.substr(0, end)) + "...\" (" + std::to_string(text.size()) +
           " characters)";
}
