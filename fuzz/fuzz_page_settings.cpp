// Fuzzes the page's address settings: the input is an address's query
// ("a&b=c"), turned into arguments as the page turns it (each setting
// --name or --name=value, %-escapes and + decoded, a broken escape kept as
// written) and parsed by the program's one parser for the page.  What it
// accepts must be what the page can act on.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "viewer/options.h"
#include "pc/host/keyboard.h"
#include "player/show_clock.h"

namespace {

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// decodeURIComponent after + becomes a space; false for a broken escape.
// (The page's decoder also refuses escapes that are not UTF-8; the parser
// takes any bytes, so that difference is left out.)
bool decode(const std::string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%') {
            int high = i + 1 < text.size() ? hex(text[i + 1]) : -1;
            int low = i + 2 < text.size() ? hex(text[i + 2]) : -1;
            if (high < 0 || low < 0) return false;
            out += char(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string query(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args{"zaxamator"};
    size_t start = 0;
    while (start <= query.size() && args.size() < 64) {
        size_t amp = query.find('&', start);
        std::string setting = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        start = amp == std::string::npos ? query.size() + 1 : amp + 1;
        if (setting.empty()) continue;
        size_t eq = setting.find('=');
        std::string name, value;
        if (eq == std::string::npos ? decode(setting, name)
                                    : decode(setting.substr(0, eq), name) &&
                                          decode(setting.substr(eq + 1), value))
            args.push_back("--" + name + (eq == std::string::npos ? "" : "=" + value));
        else
            args.push_back("--" + setting);
    }
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    host_options options;
    std::string error = parse_options(int(args.size()), argv.data(), options, on_page);
    if (error.empty()) {
        // Only the page's own settings can have been taken.
        if (!options.capture.empty() || !options.data_dir.empty() || options.headless ||
            options.terminal || !options.shots.empty())
            __builtin_trap();
        if (!options.frame_log.empty() && options.frame_log != "/frame-log.txt") __builtin_trap();
        const int key = options.menu_key;
        if (key != -1 && key != '0' && key != '1' && key != '2' && key != '4' && key != 27)
            __builtin_trap();
        if (!options.keys.empty() && !show_set_key_script(options.keys).empty())
            __builtin_trap();  // the parser took a script the keyboard refuses
    } else if (error.size() > 4096 + query.size()) {
        __builtin_trap();  // a message that grows beyond what it quotes
    }
    show_reset();
    keyboard_reset();
    return 0;
}
