// Fuzzes the terminal's reading of what the keyboard sends: the input is
// split at the first 0xFF byte into what one read gives and what arrives
// while an Esc at its end waits (in pieces of up to 7 bytes a call).  Every
// byte sequence splits into keys that are pieces of it, in order: each
// non-empty, a single byte or starting with Esc, together no longer than
// what was sent; a lone Esc read alone is the Esc key.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/terminal/terminal.h"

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
    size_t total = 0;
    std::string joined;
    split_terminal_keys(bytes, more, [&](std::string_view key) {
        if (key.empty() || (key.size() > 1 && key[0] != '\x1b')) __builtin_trap();
        total += key.size();
        joined += key;
    });
    if (total > input.size() || joined != bytes) __builtin_trap();  // every byte in one key
    std::string lone = "\x1b";
    bool esc_key = false;
    split_terminal_keys(
        lone, [](std::string&) { return false; },
        [&](std::string_view key) { esc_key = key == "\x1b"; });
    if (!esc_key) __builtin_trap();
    return 0;
}
