/*
 * Turns the command line into host_options and builds the help text. parse_options walks argv
 * once, splitting "--name=value" forms and handing each name to a flag reader or a value reader;
 * it stops at the first error. Only after the loop are --start and --end checked against each
 * other and against the show's length. parse_tick_list serves --shots and parse_show_time serves
 * --start and --end. options_help joins the fixed text with the time keys' list once and keeps the
 * result for the rest of the run.
 */
#include "host/options.h"

#include <charconv>

#include "control/show_timeline.h"
#include "host/time_keys.h"
#include "pc/host/show_clock.h"

namespace {

// Splits at each comma, and every piece must be a whole, non-negative decimal number with nothing
// left over: "0,700,3000" gives 0, 700, 3000, while "0,,7", a trailing comma, "+5" or "-5" fail.
// Values are appended, so a second --shots adds to the first, and duplicates are kept.
bool parse_tick_list(const std::string& text, std::vector<int64_t>& ticks) {
    size_t start = 0;
    // The test is <= rather than <, so a text ending in a comma still reaches one last, empty
    // piece, which from_chars rejects.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        size_t end = comma == std::string::npos ? text.size() : comma;
        int64_t value = 0;
        auto [stop, error] = std::from_chars(text.data() + start, text.data() + end, value);
        if (error != std::errc() || stop != text.data() + end || value < 0) return false;
        ticks.push_back(value);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return !ticks.empty();
}

}  // namespace

std::string parse_options(int argc, char** argv, host_options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool has_value = false;
        // Only arguments starting with "--" split, at the first '=': "--data=x=y" gives the name
        // --data and the value x=y, while "-h=1" stays whole and is reported as unknown.
        if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            has_value = true;
        }
        // Takes the inline value, or else consumes the next argument whatever it looks like:
        // "--data --headless" makes "--headless" the folder. An empty value is refused either way.
        auto take_value = [&](std::string& out) -> std::string {
            if (has_value) {
                out = value;
            } else if (i + 1 < argc) {
                out = argv[++i];
            } else {
                return "option " + arg + " needs a value";
            }
            if (out.empty()) return "option " + arg + " needs a value";
            return {};
        };
        // Flags only ever turn on, so repeating one changes nothing; "--headless=1" is refused.
        auto flag = [&](bool& out) -> std::string {
            if (has_value) return "option " + arg + " takes no value";
            out = true;
            return {};
        };
        std::string error;
        if (arg == "--data")
            error = take_value(o.data_dir);
        else if (arg == "--headless")
            error = flag(o.headless);
        else if (arg == "--fullscreen")
            error = flag(o.fullscreen);
        else if (arg == "--virtual-clock")
            error = flag(o.virtual_clock);
        else if (arg == "--keys")
            error = take_value(o.keys);
        else if (arg == "--frame-log")
            error = take_value(o.frame_log);
        else if (arg == "--capture")
            error = take_value(o.capture);
        else if (arg == "--capture-quality") {
            error = take_value(o.capture_quality);
            // The value is stored before it is checked; a bad one still stops parsing through the
            // returned error.
            if (error.empty() && o.capture_quality != "fast" && o.capture_quality != "small")
                error = "--capture-quality is fast or small, not \"" + o.capture_quality + "\"";
        } else if (arg == "--shots") {
            std::string list;
            error = take_value(list);
            if (error.empty() && !parse_tick_list(list, o.shots))
                error = "--shots takes ticks separated by commas, e.g. --shots 0,700,3000";
        } else if (arg == "--start" || arg == "--end") {
            std::string text;
            error = take_value(text);
            // A reference to the field being set lets one parser serve both options; a later
            // --start or --end replaces an earlier one.
            int64_t& ticks = arg == "--start" ? o.start : o.end;
            if (error.empty() && !parse_show_time(text, ticks))
                error = arg + " takes a time: seconds (83.5), m:ss or m:ss.cc (1:23.50), or " +
                        "ticks of 1/140 s (11690t), not \"" + text + "\"";
        } else if (arg == "--square-pixels")
            error = flag(o.square_pixels);
        else if (arg == "--integer-scale")
            error = flag(o.integer_scale);
        else if (arg == "--card-24bit")
            error = flag(o.card_24bit);
        else if (arg == "--bios-tick")
            error = flag(o.bios_tick);
        else if (arg == "--terminal") {
#ifdef _WIN32
            // Refused on Windows whatever follows it, and the help text leaves the option out
            // there too.
            error = "--terminal: the picture in the console is not available on Windows";
#else
            error = flag(o.terminal);
#endif
        } else if (arg == "--help" || arg == "-h")
            error = flag(o.help);
        else if (arg == "--version")
            error = flag(o.version);
        else
            error = "unknown option \"" + std::string(argv[i]) + "\"";
        if (!error.empty()) return error;
    }
    // Checked after the loop, so the order of --start and --end on the line doesn't matter, and
    // the default -1 passes both tests. For example, --start 10t --end 5t fails the second test,
    // while equal times pass.
    if (o.start > show_last_frame_tick)
        return "--start " + format_show_time(o.start) + " is after the show's last frame (" +
               format_show_time(show_last_frame_tick) + ")";
    if (o.end >= 0 && o.start > o.end)
        return "--end " + format_show_time(o.end) + " comes before --start " +
               format_show_time(o.start);
    return {};
}

namespace {
// Adjacent literals join into one text at compile time; the --terminal lines are there only where
// the parser accepts the option.
const char options_help_text[] =
    "Usage: zaxamator [options]\n"
    "Plays the show: a title, a tunnel, a rotozoomer, a dot spiral and an end\n"
    "scroller, in step with its music.  Pick the video mode at the menu with\n"
    "0, 1, 2 or 4.  Esc ends the show: the program reads the key once a frame\n"
    "and nothing waits between parts, so any press runs through every part\n"
    "still to come to the closing line.\n"
    "\n"
    "  --data DIR          run in DIR, where ZEDAV.XM and the pictures are\n"
    "  --headless          no window and no sound device\n"
#ifndef _WIN32
    "  --terminal          the picture in this terminal instead of a window (the\n"
    "                      default where there is no display and this is a terminal)\n"
#endif
    "  --fullscreen        start in desktop fullscreen (Alt+Enter toggles)\n"
    "  --square-pixels     show 320x200 with square pixels instead of 4:3\n"
    "  --integer-scale     scale the picture by whole numbers only\n"
    "  --card-24bit        a video card that stores mode 10Fh as 24-bit pixels\n"
    "  --virtual-clock     simulated, deterministic time, as fast as the machine draws\n"
    "                      (no sound device: the same frames on every run)\n"
    "  --bios-tick         also raise the BIOS user tick (INT 1Ch, 18.2 Hz)\n"
    "  --start TIME        begin the show at TIME (the part before runs unseen)\n"
    "  --end TIME          end the show after its frame at TIME\n"
    "  --keys SCRIPT       scripted keys, comma-separated, T in ticks of the platform\n"
    "                      clock: esc@T, esc@T1-T2, esc@T- (Esc held), pause@T,\n"
    "                      resume@T, step@T, speed@T=X (0.25 0.5 1 2 4), seek@T=TIME\n"
    "  --frame-log FILE    one line per presented frame: platform tick, tick_count, hash\n"
    "  --shots T1,T2,...   save the screen at those ticks as shot-T.png\n"
    "  --capture FILE      record picture and sound to a video (.mp4 or .mkv)\n"
    "  --capture-quality Q fast (the default) or small: a slower encoding, half the file\n"
    "  --help, --version\n"
    "\n"
    "TIME is seconds (83.5), minutes and seconds (1:23 or 1:23.50) or ticks of\n"
    "1/140 s (11690t), counted from the moment the video mode is chosen.\n"
    "\n"
    "Exit status: 51 after the whole show (the closing line's length), 255 after a\n"
    "sound failure, 3 for Esc at the menu, 4 without tunnel textures, 2 for bad\n"
    "options or data folder, 1 for other failures.\n";
}  // namespace

// Built on the first call and kept in a static, so the returned pointer stays valid for the rest
// of the run.
const char* options_help() {
    static const std::string text = std::string(options_help_text) +
                                    "\nKeys during the show (window, terminal, page):\n" +
                                    time_keys_text("  ");
    return text.c_str();
}
