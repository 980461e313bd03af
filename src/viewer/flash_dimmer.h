// --dim-flashes: keeps the picture the viewer sees (the window, the
// terminal, recordings, screenshots, the page) within the general-flash
// rule (flash_rule.h), as the dimming of video players does: where the
// picture's light would swing up more often than the rule allows, the frame
// is scaled down toward the light it had, and the swing is left out.
//
// How: the light may turn up (a transition of the rule) at most
// `rises_per_second` times in any second.  Turns down cannot be held back
// by dimming, but each follows a turn up, so any second holds at most one
// more of them: 2 + 3 transitions, two flashes, under the rule's three.
// A frame whose light would make a turn up beyond that is scaled to a
// little less than a swing above the lowest light since the last turn.
// Everything else, the plain show's steady light, its cuts, its slow fades,
// passes untouched: most of the show is never dimmed.
//
// It is a filter on the screen (pc/host/video.h), applied as the screen is
// scanned out for the outputs, so every one of them shows the same dimmed
// picture and the program's own frames (the frame log) stay as drawn.
//
//   flash_dimmer dimmer;
//   video_set_screen_filter(&dimmer);   // ... the show ...
//   video_set_screen_filter(nullptr);
#pragma once

#include <cstdint>
#include <deque>

#include "viewer/flash_rule.h"
#include "pc/host/video.h"

class flash_dimmer : public screen_filter {
  public:
    static constexpr int rises_per_second = 2;
    // How far above the low a held-back swing may go: under flash_swing with
    // room for a recording's rounding.
    static constexpr double held_swing = 0.075;

    // Off, the picture passes untouched and nothing is followed; turned on
    // again it starts afresh.
    void set_on(bool on);
    bool on() const { return on_; }

    void filter(uint32_t* pixels, int64_t time_ns) override;

    // Frames dimmed so far (for the tests and the tool).
    int64_t dimmed_frames() const { return dimmed_; }

  private:
    bool on_ = true;
    light_swings swings_;
    std::deque<int64_t> rises_;  // when the light turned up, within the last second
    int64_t last_ns_ = 0;        // the last frame's time (a clock started again goes back)
    int64_t dimmed_ = 0;
};
