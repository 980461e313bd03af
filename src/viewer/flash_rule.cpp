// The general-flash rule: see flash_rule.h.
#include "viewer/flash_rule.h"

#include <algorithm>

light_swings::step light_swings::feed(double light) {
    step s;
    // The first sample sets both the low and the high to itself and marks both as new, with no
    // turn.
    if (!started_) {
        started_ = true;
        low_ = high_ = light;
        s.new_low = s.new_high = true;
        return s;
    }
    // way_ is 0 before any turn, so both branches run then. A turn up returns at once, so that
    // frame is never also checked for a drop.
    if (way_ <= 0) {
        if (light < low_) {
            low_ = light;
            s.new_low = true;
        }
        if (light - low_ >= flash_swing) {
            way_ = 1;
            high_ = light;
            s.turned = turn::up;
            s.new_high = true;
            return s;
        }
    }
    if (way_ >= 0) {
        if (light > high_) {
            high_ = light;
            s.new_high = true;
        }
        // From 0.5, feeding 0.55 raises the high to 0.55. Then 0.44 lowers the low and lies 0.11
        // under the high, so it turns down and becomes the low.
        if (high_ - light >= flash_swing) {
            way_ = -1;
            low_ = light;
            s.turned = turn::down;
            s.new_low = true;
        }
    }
    return s;
}

bool light_swings::would_turn_up(double light) const {
    // The min mirrors feed: a light under the low first becomes the low itself, so its rise is 0
    // and it never turns up.
    return started_ && way_ <= 0 && light - std::min(low_, light) >= flash_swing;
}

namespace {

// The share of the picture whose cells moved by flash_swing or more from
// `from` towards `to` (up or down), the darker side below the limit.
double changed_area(const picture_light& from, const picture_light& to, bool up) {
    int changed = 0;
    for (int i = 0; i < picture_light::cell_count; ++i) {
        const double before = from.cells[size_t(i)], after = to.cells[size_t(i)];
        const double change = up ? after - before : before - after;
        if (change >= flash_swing && std::min(before, after) < flash_darker_below) ++changed;
    }
    return double(changed) / picture_light::cell_count;
}

}  // namespace

std::vector<flash_transition> flash_transitions(const std::vector<light_sample>& frames) {
    std::vector<flash_transition> transitions;
    light_swings swings;
    picture_light lowest, highest;  // the frames at the turning points being followed
    for (const light_sample& frame : frames) {
        // Copies taken before feed moves the turning points. A turn up compares the lowest frame
        // before it with this one, whose side is the darker, and a turn down uses the highest
        // frame, with this frame as the darker side.
        const picture_light before_low = lowest, before_high = highest;
        const light_swings::step s = swings.feed(frame.light.mean);
        if (s.turned == light_swings::turn::up) {
            const bool darker = before_low.mean < flash_darker_below;
            if (darker && changed_area(before_low, frame.light, true) > flash_least_area)
                transitions.push_back({frame.time_ns, true});
        } else if (s.turned == light_swings::turn::down) {
            const bool darker = frame.light.mean < flash_darker_below;
            if (darker && changed_area(before_high, frame.light, false) > flash_least_area)
                transitions.push_back({frame.time_ns, false});
        }
        // Updated after the check, so a turning frame becomes the extreme that the next turn is
        // measured from. The first frame sets both.
        if (s.new_low) lowest = frame.light;
        if (s.new_high) highest = frame.light;
    }
    return transitions;
}

namespace {

// For each transition i, how many transitions fall in the second from it.
std::vector<int> transitions_in_second_from_each(const std::vector<flash_transition>& t) {
    // Two pointers over transitions in time order: end never moves back, so the whole pass is
    // linear. Times 0, 0.3, 0.9 and 1.2 s give the counts 3, 3, 2, 1.
    std::vector<int> counts(t.size());
    size_t end = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        end = std::max(end, i);
        while (end < t.size() && t[end].time_ns < t[i].time_ns + flash_window_ns) ++end;
        counts[i] = int(end - i);
    }
    return counts;
}

}  // namespace

// A second's count is greatest when it starts at one of its transitions.
flash_peak most_flashes_in_a_second(const std::vector<flash_transition>& transitions,
                                    int64_t from_ns, int64_t to_ns) {
    flash_peak peak;
    const std::vector<int> counts = transitions_in_second_from_each(transitions);
    for (size_t i = 0; i < transitions.size(); ++i) {
        if (transitions[i].time_ns < from_ns || transitions[i].time_ns >= to_ns) continue;
        // Only starts within [from_ns, to_ns) count. A strictly greater count replaces the peak,
        // so the earliest second with the most flashes is kept, and no transitions give {0, 0}.
        if (counts[i] / 2 > peak.flashes) peak = {counts[i] / 2, transitions[i].time_ns};
    }
    return peak;
}

std::vector<flash_stretch> flashing_stretches(const std::vector<flash_transition>& transitions) {
    std::vector<flash_stretch> stretches;
    const std::vector<int> counts = transitions_in_second_from_each(transitions);
    for (size_t i = 0; i < transitions.size(); ++i) {
        // More than three flashes means eight transitions or more in that second.
        if (counts[i] / 2 <= flashes_per_second_allowed) continue;
        // The stretch runs to the last transition inside that second, the count minus one after i.
        const flash_stretch s{transitions[i].time_ns,
                              transitions[i + size_t(counts[i]) - 1].time_ns};
        // A stretch that starts at or before the previous one's end is joined to it.
        if (!stretches.empty() && s.from_ns <= stretches.back().to_ns)
            stretches.back().to_ns = std::max(stretches.back().to_ns, s.to_ns);
        else
            stretches.push_back(s);
    }
    return stretches;
}
