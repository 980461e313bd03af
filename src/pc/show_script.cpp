// The key script's time controls (--keys pause@T, resume@T, step@T,
// speed@T=X, seek@T=TIME): their syntax, and posting each as the viewer's
// request of the same name when the platform clock reaches its tick.  See
// pc/host/show_clock.h.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "pc/host/clock.h"
#include "pc/host/quoted_text.h"
#include "pc/host/show_clock.h"
#include "pc/internal/show_clock.h"

namespace {

std::mutex script_mutex;
std::vector<show_control_event> controls;
size_t controls_next = 0;
int64_t paused_at_tick = 0;  // platform tick when the script's clock stopped
std::chrono::steady_clock::time_point paused_since;

// The time the key script's controls are measured on.
int64_t script_now() {
    // While the timer runs, the script's clock is simply the platform clock.
    if (!timer_paused()) return platform_ticks();
    // Under the simulated clock nothing advances while paused, so every remaining event counts as
    // due; a scripted resume can then still fire.
    if (timer_clock() == clock_kind::simulated) return INT64_MAX;  // nothing else will move
    // Under a real clock a pause leaves the platform tick standing, so the script's clock goes on
    // by wall time: 1500 ms waited adds 1.5 seconds' worth of ticks to paused_at_tick.
    auto waited = std::chrono::steady_clock::now() - paused_since;
    return paused_at_tick + std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() *
                                show_ticks_per_second / 1000;
}

// A speed as the key script writes it: one of show_speed_names, or one of
// them with a minus for the same speed backwards ("-0.25" .. "-4").
bool parse_script_speed(std::string_view text, double& times) {
    // "-2" sets backwards and leaves "2" to match a name; a lone "-" leaves an empty string to
    // match.
    const bool backwards = !text.empty() && text.front() == '-';
    if (backwards) text.remove_prefix(1);
    for (size_t i = 0; i < std::size(show_speeds); ++i)
        if (text == show_speed_names[i]) {
            times = backwards ? -show_speeds[i] : show_speeds[i];
            return true;
        }
    return false;
}

}  // namespace

// Returns true whenever the item starts with a control's prefix, with error empty on success or
// set to the complaint; false means the item is no control at all, so the caller can try it as
// something else.
bool parse_show_control(std::string_view item, show_control_event& event, std::string& error) {
    struct name {
        std::string_view text;
        show_control_event::kind_t kind;
    };
    static constexpr name names[] = {{"pause@", show_control_event::pause},
                                     {"resume@", show_control_event::resume},
                                     {"step@", show_control_event::step},
                                     {"speed@", show_control_event::speed},
                                     {"seek@", show_control_event::seek}};
    for (const name& n : names) {
        if (item.substr(0, n.text.size()) != n.text) continue;
        std::string_view rest = item.substr(n.text.size());
        // With no '=', eq is npos and the whole rest is read as the tick.
        size_t eq = rest.find('=');
        const bool wants_value =
            n.kind == show_control_event::seek || n.kind == show_control_event::speed;
        event = {};
        event.kind = n.kind;
        // Ticks above 2^40 are refused along with unparsable ones.
        if (!parse_show_count(rest.substr(0, eq), event.tick) || event.tick > (int64_t(1) << 40)) {
            error = "bad tick in " + quoted_text(item);
            return true;
        }
        // A value must appear exactly when the kind takes one: "pause@10=3" and "seek@10" are both
        // rejected.
        if (wants_value != (eq != std::string_view::npos)) {
            error = quoted_text(item) + ": " +
                    (wants_value ? std::string(n.text.substr(0, n.text.size() - 1)) +
                                       "@T=VALUE takes a value"
                                 : "takes no value");
            return true;
        }
        if (n.kind == show_control_event::seek &&
            !parse_show_time(rest.substr(eq + 1), event.target)) {
            error = "bad time in " + quoted_text(item) +
                    " (seconds 83.5, m:ss or m:ss.cc, or ticks 11690t)";
            return true;
        }
        if (n.kind == show_control_event::speed &&
            !parse_script_speed(rest.substr(eq + 1), event.times)) {
            error = quoted_text(item) + ": the speed is " + show_speed_list() +
                    ", or one of them negated to play backwards (-1)";
            return true;
        }
        error.clear();
        return true;
    }
    return false;
}

// Replaces the whole script and starts again from its first event.
void show_set_control_script(const std::vector<show_control_event>& events) {
    std::lock_guard lock(script_mutex);
    controls = events;
    controls_next = 0;
}

// Records the moment of the pause so script_now can go on measuring from it.
void show_script_paused() {
    std::lock_guard lock(script_mutex);
    paused_at_tick = platform_ticks();
    paused_since = std::chrono::steady_clock::now();
}

// True once every event has been posted, and at once for an empty script.
bool show_script_done() {
    std::lock_guard lock(script_mutex);
    return controls_next >= controls.size();
}

// Posts at most one event per call, so several events due at once go out over consecutive calls.
void show_script_run() {
    show_control_event event;
    {
        std::lock_guard lock(script_mutex);
        if (controls_next >= controls.size()) return;
        // Events are taken in list order, so one not yet due holds back every later one, even one
        // with an earlier tick.
        if (controls[controls_next].tick > script_now()) return;
        // The event is copied under the lock and posted after it is released, so show_post never
        // runs while script_mutex is held.
        event = controls[controls_next++];
    }
    switch (event.kind) {
    case show_control_event::pause:
        show_post({show_request::pause});
        break;
    case show_control_event::resume:
        show_post({show_request::resume});
        break;
    case show_control_event::step:
        // A scripted step always asks for exactly one step.
        show_post({show_request::step, 1});
        break;
    case show_control_event::speed:
        show_post({show_request::speed, 0, event.times});
        break;
    case show_control_event::seek:
        show_post({show_request::seek, event.target});
        break;
    }
}
