// Fuzzes the --keys script: any text is either refused with a reason or
// becomes a script of Esc presses the keyboard then plays through.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pc/host/keyboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string error = keyboard_set_script(text);
    if (error.empty() && text.rfind("esc@", 0) != 0) __builtin_trap();  // accepted a non-key
    keyboard_reset();
    return 0;
}
