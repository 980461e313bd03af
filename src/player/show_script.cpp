// The key script (--keys): its items split between the keyboard (Esc held
// at platform ticks, which the keyboard device replays by their ticks) and
// the time controls (pause@T, resume@T, step@T, speed@T=X, seek@T=TIME),
// each posted as the viewer's request when the platform clock reaches its
// tick.  See player/show_clock.h.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "pc/host/clock.h"
#include "pc/host/keyboard.h"
#include "pc/host/quoted_text.h"
#include "player/player_internal.h"
#include "player/show_clock.h"

namespace {

std::mutex script_mutex;
std::vector<show_control_event> controls;
size_t controls_next = 0;
int64_t paused_at_tick = 0;  // platform tick when the script's clock stopped
std::chrono::steady_clock::time_point paused_since;

// The script's clock at its highest since the show last turned backwards
// (-1: it plays forwards).
int64_t backwards_top = -1;

// The script's clock while the show plays backwards: the frame on screen's
// tick, as when each backward frame was a seek to its tick.  The machine
// runs each block forwards unseen and stands while its frames are shown;
// -1 while such a run, or a seek, has the machine elsewhere, and before
// the show's first picture.
int64_t backwards_now() {
    using namespace show_state;
    if (mark_ns < 0 || (fast_forward && !blocks_making_ahead())) return -1;
    return viewer_frame >= 0 ? viewer_platform_tick.load() : platform_ticks();
}

// Whether the script's clock has reached `tick`.  The clock runs with the
// show: forwards a tick is reached at it or once passed (a seek may pass
// it); backwards at it or below, down from where the show turned or a seek
// took it.  A tick above that waits for the show to come forwards again.
bool script_reached(int64_t tick) {
    using namespace show_state;
    const bool backwards = show_backwards();
    if (!backwards) backwards_top = -1;
    if (backwards && !viewer_paused) {
        const int64_t now = backwards_now();
        if (now < 0) return false;
        backwards_top = std::max(backwards_top, now);
        return tick >= now && tick <= backwards_top;
    }
    if (!timer_paused()) return tick <= platform_ticks();
    if (timer_clock() == clock_kind::simulated) {
        if (!viewer_paused && blocks_hold_viewer()) return tick <= show_platform_ticks();
        return true;  // nothing else will move
    }
    auto waited = std::chrono::steady_clock::now() - paused_since;
    const int64_t ticks = std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() *
                          show_ticks_per_second / 1000;
    if (backwards) return tick >= paused_at_tick - ticks && tick <= std::max(backwards_top, paused_at_tick);
    return tick <= paused_at_tick + ticks;
}

// A speed as the key script writes it: one of show_speed_names, or one of
// them with a minus for the same speed backwards ("-0.25" .. "-4").
bool parse_script_speed(std::string_view text, double& times) {
    const bool backwards = !text.empty() && text.front() == '-';
    if (backwards) text.remove_prefix(1);
    for (size_t i = 0; i < std::size(show_speeds); ++i)
        if (text == show_speed_names[i]) {
            times = backwards ? -show_speeds[i] : show_speeds[i];
            return true;
        }
    return false;
}

// Reads a script into its time controls, in the order written, and the
// keyboard's items, joined.  Returns an empty string, or what is wrong
// with the first item that is.
std::string split_script(const std::string& text, std::vector<show_control_event>& found,
                         std::string& keys) {
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        std::string_view item(text.data() + start,
                              (comma == std::string::npos ? text.size() : comma) - start);
        show_control_event control;
        std::string error;
        if (parse_show_control(item, control, error)) {
            if (!error.empty()) return error;
            found.push_back(control);
        } else if (item.substr(0, 4) == "esc@") {
            if (error = keyboard_check_script(std::string(item)); !error.empty()) return error;
            keys += (keys.empty() ? "" : ",") + std::string(item);
        } else {
            return "key " + quoted_text(item) +
                   " is not of the form esc@T, esc@T1-T2, esc@T-, pause@T, resume@T, "
                   "step@T, speed@T=X or seek@T=TIME";
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return {};
}

void set_controls(std::vector<show_control_event> events) {
    std::lock_guard lock(script_mutex);
    controls = std::move(events);
    controls_next = 0;
    backwards_top = -1;
}

}  // namespace

bool parse_show_control(std::string_view item, show_control_event& event, std::string& error) {
    struct name {
        std::string_view text;
        show_request::kind_t kind;
    };
    static constexpr name names[] = {{"pause@", show_request::pause},
                                     {"resume@", show_request::resume},
                                     {"step@", show_request::step},
                                     {"speed@", show_request::speed},
                                     {"seek@", show_request::seek}};
    for (const name& n : names) {
        if (item.substr(0, n.text.size()) != n.text) continue;
        std::string_view rest = item.substr(n.text.size());
        size_t eq = rest.find('=');
        const bool wants_value = n.kind == show_request::seek || n.kind == show_request::speed;
        event = {};
        event.request.kind = n.kind;
        if (n.kind == show_request::step) event.request.ticks = 1;  // one tick, as the "." key
        if (!parse_show_count(rest.substr(0, eq), event.tick) || event.tick > (int64_t(1) << 40)) {
            error = "bad tick in " + quoted_text(item);
            return true;
        }
        if (wants_value != (eq != std::string_view::npos)) {
            error = quoted_text(item) + ": " +
                    (wants_value ? std::string(n.text.substr(0, n.text.size() - 1)) +
                                       "@T=VALUE takes a value"
                                 : "takes no value");
            return true;
        }
        if (n.kind == show_request::seek &&
            !parse_show_time(rest.substr(eq + 1), event.request.ticks)) {
            error = "bad time in " + quoted_text(item) +
                    " (seconds 83.5, m:ss or m:ss.cc, or ticks 11690t)";
            return true;
        }
        if (n.kind == show_request::speed &&
            !parse_script_speed(rest.substr(eq + 1), event.request.times)) {
            error = quoted_text(item) + ": the speed is " + show_speed_list() +
                    ", or one of them negated to play backwards (-1)";
            return true;
        }
        error.clear();
        return true;
    }
    return false;
}

std::string show_check_key_script(const std::string& text) {
    std::vector<show_control_event> found;
    std::string keys;
    return split_script(text, found, keys);
}

std::string show_set_key_script(const std::string& text) {
    std::vector<show_control_event> found;
    std::string keys;
    if (std::string error = split_script(text, found, keys); !error.empty()) return error;
    if (keys.empty())
        keyboard_clear_script();
    else if (std::string error = keyboard_set_script(keys); !error.empty())
        return error;
    set_controls(std::move(found));
    return {};
}

void show_script_reset() { set_controls({}); }

void show_script_paused() {
    std::lock_guard lock(script_mutex);
    paused_at_tick = show_platform_ticks();
    paused_since = std::chrono::steady_clock::now();
}

bool show_script_done() {
    std::lock_guard lock(script_mutex);
    return controls_next >= controls.size();
}

void show_script_run() {
    show_request request{show_request::pause};
    {
        std::lock_guard lock(script_mutex);
        if (controls_next >= controls.size()) return;
        if (!script_reached(controls[controls_next].tick)) return;
        request = controls[controls_next++].request;
    }
    show_post(request);
}
