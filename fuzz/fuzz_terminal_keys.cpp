// Fuzzes the terminal's reading of what the keyboard sends: the input is
// split at the first 0xFF byte into what one read gives and what arrives
// while an Esc at its end waits (in pieces of up to 7 bytes a call).  Every
// byte sequence decodes to some Esc presses, never more than it holds Esc
// bytes, and a lone Esc read alone is one press.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/terminal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t split = input.find('\xff');
    std::string bytes = input.substr(0, split);
    std::string later = split == std::string::npos ? std::string() : input.substr(split + 1);
    size_t given = 0;
    auto more = [&](std::string& into) {
        if (given >= later.size()) return false;
        size_t piece = std::min<size_t>(7, later.size() - given);
        into.append(later, given, piece);
        given += piece;
        return true;
    };
    const size_t escapes = size_t(std::count(input.begin(), input.end(), '\x1b'));
    int presses = count_escape_presses(bytes, more);
    if (presses < 0 || size_t(presses) > escapes) __builtin_trap();
    std::string lone = "\x1b";
    if (count_escape_presses(lone, [](std::string&) { return false; }) != 1) __builtin_trap();
    return 0;
}
