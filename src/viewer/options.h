// The command line, and the page's address settings, which are the same
// options.  Only the hosts read them: the show itself takes no options.
//
// Every option is one entry of the table in options.cpp: its name, its
// argument, its help text, where it applies and the routine that stores it.
// The parser, --help, the manual page (tools/man) and the page's settings
// all come from that table.  To add an option: a field below, an entry in the
// table, and its handling in the hosts that offer it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "viewer/crt_look.h"

// The host's own exit statuses, beside the show's (control/demo_sequence.h).
inline constexpr int exit_failure = 1;    // any other failure
inline constexpr int exit_bad_usage = 2;  // bad options or data folder

struct host_options {
    std::string data_dir;        // --data
    bool headless = false;       // --headless
    bool fullscreen = false;     // --fullscreen
    bool virtual_clock = false;  // --virtual-clock
    std::string keys;            // --keys (already checked by the parser)
    std::string frame_log;       // --frame-log
    std::string capture;         // --capture
    std::vector<int64_t> shots;  // --shots
    bool square_pixels = false;  // --square-pixels
    bool integer_scale = false;  // --integer-scale
    bool card_24bit = false;     // --card-24bit
    bool bios_tick = false;      // --bios-tick
    bool terminal = false;       // --terminal
    int64_t start = -1;          // --start, show ticks (-1: from the beginning)
    int64_t end = -1;            // --end, show ticks (-1: to the end)
    double speed = 1.0;          // --speed: one of show_speeds, or negated (backwards)
    picture_look look = picture_look::sharp;  // --look sharp|crt
    bool dim_flashes = false;    // --dim-flashes (viewer/flash_dimmer.h)
    bool help = false;
    bool version = false;
    // --capture-quality: "fast", "small", "share" or "lossless"
    std::string capture_quality = "fast";
    std::string capture_size;  // --capture-size; empty: the kind of file's own (400p, 640x480)
    bool quiet = false;                    // --quiet: no progress line while capturing

    // The page's own settings.
    int menu_key = -1;  // key=: the menu's answer as the console reads it ('0', ..., 27 for Esc)
    bool mmx = true;    // no-mmx: a processor without MMX
};

// The hosts an option exists on.
enum option_host : unsigned {
    on_linux = 1,    // the native program on Linux (and the Debian package)
    on_windows = 2,  // the Windows program
    on_page = 4,     // the browser page, as address settings (?name or ?name=value)
};
constexpr unsigned on_desktops = on_linux | on_windows;
constexpr unsigned on_every_host = on_desktops | on_page;

// What the show is played to when an option matters (documentation, and the
// check that an option for a recording alone comes with --capture).
enum option_show : unsigned {
    in_window = 1,
    in_terminal = 2,
    in_headless = 4,
    in_capture = 8,
};
constexpr unsigned in_every_show = in_window | in_terminal | in_headless | in_capture;

struct option_entry {
    const char* name;      // without the leading "--" (the page's setting has the same name)
    const char* argument;  // what it takes, as --help names it ("DIR"); nullptr for a switch
    const char* help;      // for --help and the manual page: plain text, wrapped by them;
                           // @SPEEDS@ is written in as the key script's speeds
    unsigned hosts;        // option_host bits
    unsigned shows;        // option_show bits
    // Stores the value (empty for a switch) in the options; returns an
    // empty string, or what is wrong with the value.
    std::string (*store)(host_options& options, const std::string& value);
};

// Every option of every host, in the order --help lists them.
std::span<const option_entry> option_table();

// Fills `options` from argv as the program on `host` takes them.  "--name
// value" and "--name=value" both give a value; a repeated option stores
// again (the last value holds, --shots adds its ticks), except the outputs
// and --start and --end, which are refused twice (the page's t= after #
// wins over the query's).  Values in messages are quoted short
// (pc/host/quoted_text.h).  Returns an empty
// string, or what is wrong: the host reports it with status 2.
std::string parse_options(int argc, char** argv, host_options& options, option_host host);

// Whether --capture can write this name: it ends in .mp4, .mkv, .webm, .gif or
// .webp (any case).
bool capture_name_accepted(const std::string& name);

// --help on `host`.
std::string options_help(option_host host);

// The manual page: `page` (roff) with its lines "@OPTIONS@", "@EXIT STATUS@"
// and "@TIME KEYS@" replaced by those sections for the Linux program.
std::string options_man_page(std::string page);
