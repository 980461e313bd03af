/*
 * Reads the command line into host_options through one table of options, and builds the --help
 * text and the manual page's option, exit-status and key sections from that same table and the
 * exit-status list. Each option's store function checks its value, keeps it, and returns an error
 * message that is empty when the value is accepted. parse_options stops at the first message. Once
 * every argument is read, it checks the options against each other: the start within the show, the
 * end on the right side of the start for the speed's direction, and a recording's keys, size and
 * look. An entry's hosts mask decides both where the option is accepted and where its help is
 * printed.
 */
#include "viewer/options.h"

#include <cctype>
#include <charconv>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <utility>

#include "viewer/capture_format.h"
#include "control/demo_sequence.h"
#include "viewer/time_keys.h"
#include "pc/host/keyboard.h"
#include "pc/host/quoted_text.h"
#include "player/show_clock.h"

namespace {

// Stores for the common kinds of option.
template <bool host_options::*field>
std::string set_switch(host_options& options, const std::string&) {
    // Switches take no value, since parse_options rejects "=value" on them, so the text is
    // ignored.
    options.*field = true;
    return {};
}

// Stores the text as given. parse_options has already rejected an empty value.
template <std::string host_options::*field>
std::string set_text(host_options& options, const std::string& value) {
    options.*field = value;
    return {};
}

// An output named twice would leave one of the two unwritten.
std::string set_frame_log(host_options& options, const std::string& value) {
    // An empty frame_log counts as not yet given. parse_options never passes an empty value, so a
    // real name always leaves it non-empty.
    if (!options.frame_log.empty()) return "option --frame-log given twice";
    options.frame_log = value;
    return {};
}

std::string set_capture(host_options& options, const std::string& value) {
    if (!options.capture.empty()) return "option --capture given twice";
    // The extension decides the kind of file: capture_name_accepted asks capture_format_for for a
    // format.
    if (!capture_name_accepted(value))
        return "--capture " + quoted_text(value) + ": the file name must end in " +
               capture_extensions();
    options.capture = value;
    return {};
}

std::string set_keys(host_options& options, const std::string& value) {
    // The script is kept only when show_check_key_script returns no error.
    if (std::string error = show_check_key_script(value); !error.empty())
        return "--keys: " + error;
    options.keys = value;
    return {};
}

// parse_show_time writes the ticks directly into the option's field, so the caller's field holds
// the parsed time on success.
std::string set_show_time(int64_t& ticks, const char* option, const std::string& value) {
    if (!parse_show_time(value, ticks))
        return std::string("--") + option +
               " takes a time: seconds (83.5), m:ss or m:ss.cc (1:23.50), or ticks of 1/140 s "
               "(11690t), not " +
               quoted_text(value);
    return {};
}

// Given twice, one of the two times would be dropped without a word.
std::string set_start(host_options& options, const std::string& value) {
    // A start of 0 or more counts as already given.
    if (options.start >= 0) return "option --start given twice";
    return set_show_time(options.start, "start", value);
}

std::string set_end(host_options& options, const std::string& value) {
    if (options.end >= 0) return "option --end given twice";
    return set_show_time(options.end, "end", value);
}

// A speed as the key script writes it: "0.25" .. "4", "-0.25" .. "-4".
std::string speed_name(double times) {
    // Looks up the magnitude in show_speeds and puts a "-" before the name for negatives. A speed
    // outside the table falls back to std::to_string, for example "1.500000".
    for (size_t i = 0; i < std::size(show_speeds); ++i)
        if (show_speeds[i] == (times < 0 ? -times : times))
            return (times < 0 ? "-" : "") + std::string(show_speed_names[i]);
    return std::to_string(times);
}

std::string set_speed(host_options& options, const std::string& value) {
    const size_t count = std::size(show_speeds);
    std::string all;
    for (double way : {-1.0, 1.0})
        for (size_t i = 0; i < count; ++i) {
            // Negatives are listed in reverse table order and positives in table order, so the
            // list in the message mirrors around zero. The value must equal a name exactly: "1.0"
            // matches nothing.
            const double times = way * show_speeds[way < 0 ? count - 1 - i : i];
            if (value == speed_name(times)) {
                options.speed = times;
                return {};
            }
            all += " " + speed_name(times);
        }
    return "--speed is one of" + all + ", not " + quoted_text(value);
}

// The page's t= (one after # takes the place of the query's own).
std::string set_page_start(host_options& options, const std::string& value) {
    // Shares the start field with --start, so either one given before counts as a second start.
    if (options.start >= 0) return "option --t given twice";
    return set_show_time(options.start, "start", value);
}

// A time in a message as it can be typed back: read as this very tick.
std::string time_in_message(int64_t ticks) { return exact_show_time(ticks); }

// The first item of a checked key script that a recording cannot follow:
// a time control but a speed (pause, resume, step, seek), or an empty string.
std::string first_control_not_recorded(const std::string& keys) {
    // Splits on commas and takes each item from its start to the comma. Items beginning "esc@" or
    // "speed@" pass. An empty script returns an empty string, which reads as nothing to refuse.
    size_t start = 0;
    while (start < keys.size()) {
        size_t comma = keys.find(',', start);
        std::string item = keys.substr(start, comma == std::string::npos ? comma : comma - start);
        if (item.rfind("esc@", 0) != 0 && item.rfind("speed@", 0) != 0) return item;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return {};
}

// --end after --start, or before it for a run played backwards.
std::string check_run_times(const host_options& options) {
    const std::string speed = "--speed " + speed_name(options.speed);
    // Played forwards, the end is checked only when it was given (0 or more).
    if (options.speed > 0 && options.end >= 0 && options.start > options.end)
        return "--end " + time_in_message(options.end) + " comes before --start " +
               time_in_message(options.start);
    if (options.speed > 0) return {};
    // Backwards (a speed of 0 or less) needs a start after 0:00 to play down from. With --speed -1
    // --start 1:00 --end 1:30, the next check refuses the end, since it lies after the start.
    if (options.start <= 0)
        return speed + " plays the show backwards from --start: give --start, a time after 0:00";
    if (options.end > options.start)
        return "--end " + time_in_message(options.end) + " comes after --start " +
               time_in_message(options.start) + ": " + speed +
               " plays backwards, from --start down to --end";
    return {};
}

std::string add_shots(host_options& options, const std::string& value) {
    std::vector<int64_t> ticks;
    size_t start = 0;
    // `<=` makes a trailing comma yield one empty item, on which from_chars fails, so "0,700," is
    // refused as a whole.
    while (start <= value.size()) {
        size_t comma = value.find(',', start);
        size_t end = comma == std::string::npos ? value.size() : comma;
        int64_t tick = 0;
        auto [stop, error] = std::from_chars(value.data() + start, value.data() + end, tick);
        // The item must be entirely digits and not negative: "70x" stops early and fails the stop
        // check.
        if (error != std::errc() || stop != value.data() + end || tick < 0)
            return "--shots takes ticks separated by commas, e.g. --shots 0,700,3000";
        ticks.push_back(tick);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // Ticks are appended only once the whole list parses, and repeated --shots options add up.
    options.shots.insert(options.shots.end(), ticks.begin(), ticks.end());
    return {};
}

std::string set_capture_quality(host_options& options, const std::string& value) {
    if (value != "fast" && value != "small" && value != "share" && value != "lossless")
        return "--capture-quality is fast, small, share or lossless, not " + quoted_text(value);
    options.capture_quality = value;
    return {};
}

std::string set_capture_size(host_options& options, const std::string& value) {
    capture_size size;
    // Parsed here only to refuse a bad size at once. The text is kept and parsed again with the
    // file's defaults after all options are read.
    if (std::string error = parse_capture_size(value, size); !error.empty()) return error;
    options.capture_size = value;
    return {};
}

// The page keeps its frame log in its own file system, where frameLog() reads it.
std::string keep_page_frame_log(host_options& options, const std::string&) {
    // The page's host reads the log back from this fixed path in its own file system.
    options.frame_log = "/frame-log.txt";
    return {};
}

std::string set_menu_key(host_options& options, const std::string& value) {
    if (value == "0" || value == "1" || value == "2" || value == "4")
        options.menu_key = value[0];
    else if (value == "esc" || value == "Esc" || value == "ESC")
        options.menu_key = 27;
    else
        return "--key is 0, 1, 2, 4 or esc, not " + quoted_text(value);
    return {};
}

std::string set_look(host_options& options, const std::string& value) {
    if (!parse_picture_look(value, options.look))
        return "--look is sharp or crt, not " + quoted_text(value);
    return {};
}

std::string no_mmx(host_options& options, const std::string&) {
    options.mmx = false;
    return {};
}

// Order matters: parse_options takes the first entry whose name matches and whose hosts include
// the running host, and --help lists entries in this order. The two "frame-log" entries split by
// host, a file on the desktops and a fixed log in the page. A null argument makes an option a
// switch.
constexpr option_entry table[] = {
    {"data", "DIR", "run in DIR, where ZEDAV.XM and the pictures are", on_desktops,
     in_every_show, set_text<&host_options::data_dir>},
    {"headless", nullptr, "no window and no sound device", on_desktops, in_headless,
     set_switch<&host_options::headless>},
    {"terminal", nullptr,
     "the picture in this terminal instead of a window (the default where there is no "
     "display and this is a terminal)",
     on_linux, in_terminal, set_switch<&host_options::terminal>},
    {"fullscreen", nullptr, "start in desktop fullscreen (Alt+Enter toggles)", on_desktops,
     in_window, set_switch<&host_options::fullscreen>},
    {"square-pixels", nullptr, "show 320x200 with square pixels instead of 4:3", on_desktops,
     in_window, set_switch<&host_options::square_pixels>},
    {"integer-scale", nullptr, "scale the picture by whole numbers only", on_desktops, in_window,
     set_switch<&host_options::integer_scale>},
    {"look", "LOOK",
     "sharp (square pixels, the default) or crt: as a VGA monitor showed it (scanlines, "
     "grille, glow), drawn at the window's size, or the recording's (1080p or more); F2 "
     "switches",
     on_every_host, in_window | in_capture, set_look},
    {"dim-flashes", nullptr,
     "dim the show's flashing lights: where the picture's light would swing up more than "
     "twice in a second the frame is dimmed, so no second holds more than three flashes (the "
     "general-flash rule of the web's accessibility guidelines); what is shown, recorded "
     "and saved is dimmed, the frame log keeps the show's own frames",
     on_every_host, in_every_show, set_switch<&host_options::dim_flashes>},
    {"card-24bit", nullptr, "a video card that stores mode 10Fh as 24-bit pixels",
     on_every_host, in_every_show, set_switch<&host_options::card_24bit>},
    {"virtual-clock", nullptr,
     "simulated, deterministic time, as fast as the machine draws (no sound device: the same "
     "frames on every run)",
     on_every_host, in_every_show, set_switch<&host_options::virtual_clock>},
    {"bios-tick", nullptr, "also raise the BIOS user tick (INT 1Ch, 18.2 Hz)", on_every_host,
     in_every_show, set_switch<&host_options::bios_tick>},
    {"no-mmx", nullptr, "a processor without MMX (the page models a Pentium MMX)", on_page,
     in_window, no_mmx},
    {"key", "K", "answer the video-mode menu with K: 0, 1, 2, 4 or esc", on_page, in_window,
     set_menu_key},
    {"start", "TIME", "begin the show at TIME (the show before it runs unseen and unheard)",
     on_desktops, in_every_show, set_start},
    {"end", "TIME", "end the show after its frame at TIME, with the normal shut-down",
     on_every_host, in_every_show, set_end},
    {"speed", "X",
     "play at X times the show's speed from --start: @SPEEDS@, or one of them negated to play "
     "backwards from --start down to --end (or 0:00), where the show ends; a recording "
     "(--capture) follows it: at 0.5 twice as long, the music time-stretched at its own pitch, "
     "backwards the picture and the music reversed",
     on_desktops, in_every_show, set_speed},
    {"t", "TIME",
     "begin the show at TIME, as --start (also after # in the address: #t=1:23, as the "
     "page's links to a moment are written)",
     on_page, in_window, set_page_start},
    {"keys", "SCRIPT",
     "scripted keys, comma-separated, T in 1/140 s ticks of the platform clock (see "
     "below): esc@T (a tap), esc@T1-T2, esc@T- (Esc held), pause@T, resume@T, step@T, "
     "speed@T=X (@SPEEDS@; -X plays backwards), seek@T=TIME",
     on_every_host, in_every_show, set_keys},
    {"frame-log", "FILE", "one line per presented frame: platform tick, show tick, hash",
     on_desktops, in_every_show, set_frame_log},
    {"frame-log", nullptr, "keep the frame log, read with window.zaxamator.frameLog()", on_page,
     in_window, keep_page_frame_log},
    {"shots", "T1,T2,...", "save the screen at those ticks as shot-T.png", on_desktops,
     in_every_show, add_shots},
    {"capture", "FILE",
     "record the show to FILE, the kind of file by its extension: .mp4 (H.264 + AAC), .mkv "
     "(H.264 + FLAC), .webm (VP9 + Opus), or an animated .gif or .webp (picture only, 50 "
     "frames a second)",
     on_desktops, in_capture, set_capture},
    {"capture-size", "SIZE",
     "the recording's picture: 400p (640x400 with 5:6 pixels, the videos' default but to "
     "share), 1200p "
     "(1600x1200, each pixel a 5x6 block), 1080p (1440x1080), 1440p (1920x1440), 2160p "
     "(2880x2160) or WxH (the 4:3 picture centred, black around it; a .gif or .webp, and a video "
     "to share, is 640x480 by default); sharp pixels, or the monitor's look with --look crt",
     on_desktops, in_capture, set_capture_size},
    {"capture-quality", "Q",
     "fast (the default), small (a slower encoding, half the file), share (a file a chat takes "
     "whole: at most 8 MB for 10 s of video, or 5 s of GIF) or lossless (exact RGB in .mkv or "
     ".webp)",
     on_desktops, in_capture, set_capture_quality},
    {"quiet", nullptr, "no progress line while recording", on_desktops, in_capture,
     set_switch<&host_options::quiet>},
    {"help", nullptr, "this help", on_desktops, in_every_show, set_switch<&host_options::help>},
    {"version", nullptr, "the program's version", on_desktops, in_every_show,
     set_switch<&host_options::version>},
};

struct exit_status_entry {
    int status;
    const char* meaning;
};

// Listed in this order by both --help and the manual page.
constexpr exit_status_entry exit_statuses[] = {
    {exit_complete, "the whole show ran (the length of its closing line)"},
    {exit_sound_failure, "the music could not be loaded or played (\"MIDAS error: ...\")"},
    {exit_user_break, "Esc, or the end of standard input, at the menu"},
    {exit_missing_data, "the tunnel's textures could not be loaded"},
    {exit_bad_usage, "bad options or data folder"},
    {exit_failure, "any other failure"},
};

const char* host_name(option_host host) {
    // Any host other than Windows and the page is named as Linux.
    switch (host) {
        case on_windows: return "on Windows";
        case on_page: return "in the page";
        default: return "on Linux";
    }
}

// The words of `text` in lines of at most `width` characters, the first
// starting at `column`, the others indented by `indent`.
std::string wrapped(std::string_view text, size_t column, size_t indent, size_t width) {
    // Greedy wrapping: a word goes to a new line only when the line already holds a word, so a
    // word longer than the width stays whole on its own line.
    std::string out;
    bool line_start = true;
    while (!text.empty()) {
        size_t space = text.find(' ');
        std::string_view word = text.substr(0, space);
        text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
        // The test counts the space before the word: at column 70 a nine-letter word ends at 80 >
        // 79 and moves down.
        if (!line_start && column + 1 + word.size() > width) {
            out += '\n' + std::string(indent, ' ');
            column = indent;
            line_start = true;
        }
        if (!line_start) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        line_start = false;
    }
    return out;
}

std::string capitalised(std::string text) {
    // Only the first byte is raised. The cast to unsigned char keeps a byte above 127 out of
    // toupper's undefined negative range.
    if (!text.empty()) text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

// An option's help as --help and the manual page print it: the speeds the
// key script takes written in from show_speed_names ("0.25 0.5 1 2 4").
std::string help_text(const option_entry& entry) {
    std::string help = entry.help;
    // Only the first speeds mark in a help text is replaced.
    if (size_t at = help.find(speeds_mark); at != std::string::npos) {
        std::string speeds;
        for (const char* name : show_speed_names)
            speeds += (speeds.empty() ? "" : " ") + std::string(name);
        help.replace(at, speeds_mark.size(), speeds);
    }
    return help;
}

// roff text: a minus sign is \- (a plain - may print as a hyphen).
std::string roff(std::string_view text) {
    std::string out;
    for (char c : text) {
        // A backslash is doubled too, so text cannot start a roff escape.
        if (c == '-' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

std::span<const option_entry> option_table() { return table; }

bool capture_name_accepted(const std::string& name) { return capture_format_for(name) != nullptr; }

std::string parse_options(int argc, char** argv, host_options& options, option_host host) {
    const option_entry* for_capture = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // "-h" is the one short form, read as --help from here on.
        if (arg == "-h") arg = "--help";
        std::string value;
        bool has_value = false;
        // Splits "--name=value" only for arguments that begin with "--"; "--start=1:00" gives the
        // name "--start" and the value "1:00".
        if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
            has_value = true;
        }
        const option_entry* entry = nullptr;
        bool elsewhere = false;
        if (arg.rfind("--", 0) == 0) {
            for (const option_entry& candidate : table) {
                // Compares the name after the two dashes. A name that matches but whose hosts
                // leave out this one is only remembered, and the search goes on, since a later
                // entry may match for this host.
                if (arg.compare(2, std::string::npos, candidate.name) != 0) continue;
                if (candidate.hosts & host) {
                    entry = &candidate;
                    break;
                }
                elsewhere = true;
            }
        }
        // A bare word without "--" never matches and is reported as an unknown option.
        if (!entry) {
            if (elsewhere) return "option " + arg + " is not available " + host_name(host);
            return "unknown option " + quoted_text(argv[i]);
        }
        if (entry->argument) {
            if (!has_value) {
                if (i + 1 >= argc) return "option " + arg + " needs a value";
                value = argv[++i];
            }
            // An empty value is refused whether it came after "=" or as the next argument.
            if (value.empty()) return "option " + arg + " needs a value";
        } else if (has_value) {
            return "option " + arg + " takes no value";
        }
        // The first store error ends parsing, and later arguments are not read.
        if (std::string error = entry->store(options, value); !error.empty()) return error;
        // Only options for a recording alone count: --look also serves windows (in_window |
        // in_capture), so it is not remembered here. The last such option given is the one named
        // in the message.
        if (entry->shows == in_capture && std::string_view(entry->name) != "capture")
            for_capture = entry;
    }
    // An unset start (below 0) always passes this check.
    if (options.start > demo_last_frame())
        return "--start " + time_in_message(options.start) + " is after the show's last frame (" +
               time_in_message(demo_last_frame()) + ")";
    if (std::string error = check_run_times(options); !error.empty()) return error;
    // A recording is made on the simulated clock, frame by frame, in the
    // viewer's time: it follows the speed and the way (speed@T=X), but a
    // pause would only hold its picture, a step or a seek splice the show.
    if (!options.capture.empty())
        if (std::string control = first_control_not_recorded(options.keys); !control.empty())
            return "--keys " + quoted_text(control) +
                   ": a recording follows speed@T=X (backwards too), not pause, resume, step or "
                   "seek: use --start, --end and --speed for a clip";
    // An option that shapes a recording alone means nothing without one.
    if (for_capture && options.capture.empty())
        return std::string("option --") + for_capture->name + " is for a recording: give --capture too";
    if (!options.capture.empty()) {
        if (std::string error = check_capture_options(options.capture, options.capture_quality,
                                                      options.capture_size);
            !error.empty())
            return error;
        // The look is checked against the size the recording will really have, with the default
        // for the file and quality filled in when no size was given.
        capture_size size;
        parse_capture_size(capture_size_or_default(options.capture, options.capture_quality,
                                                   options.capture_size),
                           size);
        return check_capture_look(options.look, size);
    }
    return {};
}

std::string options_help(option_host host) {
    std::string text =
        "Usage: zaxamator [options]\n"
        "Plays the show: a title, a tunnel, a rotozoomer, a dot spiral and an end\n"
        "scroller, in step with its music.  Pick the video mode at the menu with\n"
        "0, 1, 2 or 4.  Esc ends the show: the program reads the key once a frame\n"
        "and nothing waits between parts, so any press runs through every part\n"
        "still to come to the closing line.\n"
        "\n";
    // The left column is padded to 21 characters and help text starts at column 22: "  --data DIR"
    // (12) is padded, while "  --capture-quality Q" (21) is not, and its help starts right after
    // one space.
    constexpr size_t help_column = 22, width = 79;
    for (const option_entry& entry : table) {
        // The help lists only the options this host accepts.
        if (!(entry.hosts & host)) continue;
        std::string left = std::string("  --") + entry.name;
        if (entry.argument) left += std::string(" ") + entry.argument;
        if (left.size() < help_column - 1) left.resize(help_column - 1, ' ');
        text += left + ' ' + wrapped(help_text(entry), left.size() + 1, help_column, width);
        text += '\n';
    }
    text += "\nTIME is seconds (83.5), minutes and seconds (1:23 or 1:23.50) or ticks of\n"
            "1/140 s (11690t), counted from the moment the video mode is chosen (in a\n"
            "window, from when it has opened).\n";
    text += "\nT in --keys is a tick of the platform clock, the frame log's first column:\n"
            "the show time under --virtual-clock with the menu answered at once, ahead\n"
            "of it by the time before the first picture otherwise.  It stands while\n"
            "paused, and a seek moves it with the show: keys after a seek are timed\n"
            "from its target on.  --keys seek@700=1:10,esc@10220- plays 5 s, goes to\n"
            "1:10 (9800t) and ends the show 3 s later.  An Esc a seek passes over is\n"
            "pressed on the way, unseen; esc@T is a tap, which ends the part playing,\n"
            "and esc@T- ends the show.\n";
    text += "\nKeys during the show (the window, the terminal and the page):\n" + time_keys_text("  ");
    text += "\nExit status:\n";
    for (const exit_status_entry& exit : exit_statuses) {
        std::string left = "  " + std::to_string(exit.status);
        left.resize(7, ' ');
        text += left + wrapped(exit.meaning, left.size(), 7, width) + '\n';
    }
    return text;
}

std::string options_man_page(std::string page) {
    std::string options = ".SH OPTIONS\n";
    for (const option_entry& entry : table) {
        // The manual page is the Linux one: only entries available on Linux.
        if (!(entry.hosts & on_linux)) continue;
        options += ".TP\n";
        if (entry.argument)
            options += ".BI " + roff(std::string("--") + entry.name) + " \" " + roff(entry.argument) + "\"\n";
        else
            options += ".B " + roff(std::string("--") + entry.name) + "\n";
        options += roff(capitalised(help_text(entry))) + ".\n";
    }
    std::string statuses = ".SH EXIT STATUS\n";
    for (const exit_status_entry& exit : exit_statuses)
        statuses += ".TP\n.B " + std::to_string(exit.status) + "\n" + roff(capitalised(exit.meaning)) + ".\n";
    std::string keys;
    // The Esc line of the time keys is left out here.
    for (const time_key_text& key : time_key_lines(every_host)) {
        if (key.keys == "Esc") continue;  // the page says it with the menu's keys
        keys += ".TP\n.B " + roff(key.keys) + "\n" + roff(capitalised(key.meaning)) + ".\n";
    }
    // Each mark is replaced at its first occurrence along with its newline. A page without a mark
    // keeps it unchanged.
    for (auto [mark, section] : {std::pair{"@OPTIONS@\n", &options}, {"@EXIT STATUS@\n", &statuses},
                                 {"@TIME KEYS@\n", &keys}})
        if (size_t at = page.find(mark); at != std::string::npos)
            page.replace(at, std::string_view(mark).size(), *section);
    return page;
}
