// The command line.  Only the host reads it: the show itself takes no options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct host_options {
    std::string data_dir;        // --data
    bool headless = false;       // --headless
    bool fullscreen = false;     // --fullscreen
    bool virtual_clock = false;  // --virtual-clock
    std::string keys;            // --keys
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
    bool help = false;
    bool version = false;

    // --capture-quality: "fast" or "small"
    std::string capture_quality = "fast";
};

// Fills `options` from argv.  Returns an empty string, or what is wrong.
std::string parse_options(int argc, char** argv, host_options& options);
const char* options_help();
