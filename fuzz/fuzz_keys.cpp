// Fuzzes the --keys script: any text is either refused with a reason or
// becomes a script of Esc presses and time controls the keyboard then plays
// through.  An accepted script is made only of items the syntax names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pc/host/keyboard.h"
#include "player/show_clock.h"

namespace {

bool is_script_item(std::string_view item) {
    for (std::string_view word : {"esc@", "pause@", "resume@", "step@", "speed@", "seek@"})
        if (item.substr(0, word.size()) == word) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string error = show_set_key_script(text);
    if (error.empty()) {
        size_t start = 0;
        for (;;) {
            size_t comma = text.find(',', start);
            std::string_view item(text.data() + start,
                                  (comma == std::string::npos ? text.size() : comma) - start);
            if (!is_script_item(item)) __builtin_trap();  // accepted a non-item
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    show_reset();
    keyboard_reset();
    return 0;
}
