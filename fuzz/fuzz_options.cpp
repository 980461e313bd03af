// Fuzzes the command line: the input is split at NUL bytes into arguments
// and parsed as the program parses its own (--shots lists included); a
// --keys value that parses is then read as a key script, as main does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "viewer/options.h"
#include "pc/host/keyboard.h"
#include "player/show_clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args{"zaxamator"};
    std::string current;
    for (size_t i = 0; i < size && args.size() < 64; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += char(data[i]);
        }
    }
    args.push_back(current);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    host_options options;
    std::string error = parse_options(int(args.size()), argv.data(), options, on_linux);
    if (error.empty() && !options.keys.empty() && !show_set_key_script(options.keys).empty())
        __builtin_trap();  // the parser took a script the keyboard refuses
    for (int64_t tick : options.shots)
        if (tick < 0) __builtin_trap();  // the parser promises ticks from 0 on
    show_reset();
    keyboard_reset();
    return 0;
}
