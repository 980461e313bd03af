// The general-flash rule of the web's accessibility guidelines (WCAG 2.3.1),
// counted the way broadcast checking tools count it, on a picture's mean
// relative luminance (picture_light.h):
// - a transition is a swing of the mean light by a tenth of the maximum
//   (0.1) or more from the last turning point, the darker side below 0.8,
//   and changing more than a quarter of the picture (cells of the grid that
//   moved that far the same way);
// - a flash is a pair of opposing transitions: n transitions within one
//   second are n / 2 flashes (rounded down);
// - no second may hold more than three flashes.
//
// light_swings follows the mean light and says where it turns, for the
// dimmer (flash_dimmer.h) as for the count; flash_count runs the whole rule
// over a series of frames (a run's, or a recording's).
#pragma once

#include <cstdint>
#include <vector>

#include "viewer/picture_light.h"

inline constexpr double flash_swing = 0.1;          // a transition's least change
inline constexpr double flash_darker_below = 0.8;   // its darker side is darker than this
inline constexpr double flash_least_area = 0.25;    // it changes more than this share of the picture
inline constexpr int flashes_per_second_allowed = 3;
inline constexpr int64_t flash_window_ns = 1'000'000'000;

// Where a picture's mean light turns: a zig-zag with a step of flash_swing.
// After a turn up it follows the highest light since, and turns down once
// the light is flash_swing under it; after a turn down the lowest, likewise.
class light_swings {
  public:
    enum class turn { none, up, down };
    struct step {
        turn turned = turn::none;
        bool new_low = false;   // this frame is the lowest since the last turn
        bool new_high = false;  // this frame is the highest since the last turn
    };
    step feed(double light);
    // Whether `light` next would turn up.
    bool would_turn_up(double light) const;
    // The lowest light since the last turn (where a turn up is measured from).
    double low() const { return low_; }
    double high() const { return high_; }

  private:
    int way_ = 0;  // +1 after a turn up, -1 after a turn down, 0 before any
    bool started_ = false;
    double low_ = 0, high_ = 0;
};

// One frame of a series: when it was shown and its light.
struct light_sample {
    int64_t time_ns = 0;
    picture_light light;
};

struct flash_transition {
    int64_t time_ns = 0;
    bool up = false;
};

// The transitions of a series of frames, in order, by the rule above.
std::vector<flash_transition> flash_transitions(const std::vector<light_sample>& frames);

// The most flashes in any one second that starts at or after `from_ns` and
// before `to_ns`, and where it starts.
struct flash_peak {
    int flashes = 0;
    int64_t at_ns = 0;
};
flash_peak most_flashes_in_a_second(const std::vector<flash_transition>& transitions,
                                    int64_t from_ns, int64_t to_ns);

// The stretches where some second holds more than the allowed flashes: from
// the first transition of such a second to its last, overlapping ones joined.
struct flash_stretch {
    int64_t from_ns = 0, to_ns = 0;
};
std::vector<flash_stretch> flashing_stretches(const std::vector<flash_transition>& transitions);
