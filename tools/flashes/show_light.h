// The light of every frame a viewer is shown, for the flash count: of the
// show itself, run here on the simulated clock (plain or dimmed), or of a
// recording, decoded by ffmpeg.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "viewer/flash_rule.h"

struct show_light {
    std::vector<light_sample> frames;  // time from the menu's answer
    std::string error;                 // empty when the frames were read
    int64_t dimmed_frames = 0;         // frames --dim-flashes dimmed
};

// The whole show from `data_dir`, the menu answered at once, every frame's
// screen as the outputs see it (with `dim_flashes` as --dim-flashes dims it).
show_light measure_show(const std::string& data_dir, bool dim_flashes);

// A recording's frames at 60 a second, scaled to 320x200 by ffmpeg.
show_light measure_recording(const std::string& file);
