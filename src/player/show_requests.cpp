// The viewer's requests (player/show_clock.h): posted from any thread,
// applied on the show's at its next wait.  Pause, step, seek, speed, the
// parts, a key (backward play itself: show_backwards.cpp).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <mutex>
#include <vector>

#include "pc/host/clock.h"
#include "pc/host/keyboard.h"
#include "player/player_internal.h"
#include "player/show_clock.h"

using namespace show_state;

namespace {

// A relative move stays within the show: from its start to its last frame.
void seek_within(int64_t ticks) {
    int64_t last = INT64_MAX;
    {
        std::lock_guard lock(requests_mutex);
        if (last_frame >= 0) last = last_frame;
    }
    show_seek_to(std::clamp<int64_t>(ticks, 0, last));
}

// A step needs a held clock: playing, the first step pauses.  Paused, it is
// a seek `ticks` on, held there: the timer's own step would let through the
// next event of any source, and the sound's events fall between the ticks.
void step_by(int64_t ticks) {
    if (ending) return;
    if (!viewer_paused) {
        show_set_paused(true);
        return;
    }
    seek_within(show_position() + ticks);
}

bool is_show_speed(double times) {
    const double size = times < 0 ? -times : times;
    return std::find(std::begin(show_speeds), std::end(show_speeds), size) != std::end(show_speeds);
}

// Faster or slower the way the show goes: backwards, faster is more negative.
void change_speed(int64_t places) {
    const int count = int(std::size(show_speeds));
    const double way = viewer_speed < 0 ? -1.0 : 1.0;
    int at = -1, normal = 0;  // the viewer's speed's place; 1x's
    for (int i = 0; i < count; ++i) {
        if (show_speeds[i] * way == viewer_speed) at = i;
        if (show_speeds[i] == 1.0) normal = i;
    }
    if (at < 0) at = normal;
    show_set_speed(way * show_speeds[std::clamp<int64_t>(at + places, 0, count - 1)]);
}

// The part playing at `ticks` (0 before the first start), and the starts.
std::vector<int64_t> parts() {
    std::lock_guard lock(requests_mutex);
    return part_starts;
}

size_t part_at(const std::vector<int64_t>& starts, int64_t ticks) {
    size_t part = 0;
    for (size_t i = 1; i < starts.size(); ++i)
        if (ticks >= starts[i]) part = i;
    return part;
}

void apply(const show_request& request) {
    switch (request.kind) {
    case show_request::none:
        return;  // nor does backward play start again from here
    case show_request::pause:
        show_set_paused(true);
        break;
    case show_request::resume:
        show_set_paused(false);
        break;
    case show_request::toggle_pause:
        show_set_paused(!viewer_paused);
        break;
    case show_request::step:
        step_by(request.ticks);
        break;
    case show_request::seek:
        show_seek_to(request.ticks);
        break;
    case show_request::seek_by:
        seek_within(show_position() + request.ticks);
        break;
    case show_request::speed:
        show_set_speed(request.times);
        break;
    case show_request::speed_by:
        change_speed(request.ticks);
        break;
    case show_request::reverse:
        show_set_speed(-viewer_speed);
        break;
    case show_request::next_part: {
        std::vector<int64_t> starts = parts();
        if (starts.empty()) break;
        size_t part = part_at(starts, show_position());
        if (part + 1 < starts.size()) show_seek_to(starts[part + 1]);
        break;
    }
    case show_request::previous_part: {
        std::vector<int64_t> starts = parts();
        if (starts.empty()) break;
        size_t part = part_at(starts, show_position());
        show_seek_to(starts[part > 0 ? part - 1 : 0]);
        break;
    }
    case show_request::key:
        keyboard_scan_code(uint8_t(request.ticks));
        return;  // a key leaves the clock as it is
    }
    if (seek_wanted >= 0 && timer_played_clock() == clock_kind::real)
        quiet_until_ns = steady_ns() + std::chrono::nanoseconds(scrub_quiet).count();
    // Backward play goes on from where the request left the show, and now.
    backwards_from = show_position();
    backwards_since = steady::now();
    backwards_at = -1;
}

}  // namespace

void show_set_paused(bool on) {
    if (on && !viewer_paused) show_script_paused();
    viewer_paused = on;
    if (!fast_forward && !ending) timer_pause(show_clock_held());
    show_sound_follow();
}

// A seek beyond the last frame to be seen lands on it.
void show_seek_to(int64_t ticks) {
    blocks_viewer_seek();
    if (ticks < 0) ticks = 0;
    if (const int64_t last = show_last_frame_shown(); last >= 0 && ticks > last) ticks = last;
    seek_wanted = ticks;
}

int64_t show_last_frame_shown() {
    int64_t last;
    {
        std::lock_guard lock(requests_mutex);
        last = last_frame;
    }
    if (end_tick >= 0 && !run_ends_backwards && (last < 0 || end_tick < last)) last = end_tick;
    return last;
}

void show_set_speed(double times) {
    if (!is_show_speed(times)) return;
    viewer_speed = times;
    if (times > 0) blocks_leave();  // forwards from the frame on screen
    if (!fast_forward && !ending) {
        timer_set_speed(show_speed_size());
        timer_pause(show_clock_held());
    }
    show_sound_follow();
}

int64_t show_backward_floor() {
    return run_ends_backwards ? std::max<int64_t>(end_tick, 0) : 0;
}

bool show_backward_lead_in_frame() {
    return show_backwards() && !viewer_paused && !fast_forward && backwards_at >= 0 &&
           timer_played_clock() == clock_kind::simulated && show_ticks() > backwards_at;
}

void show_post(const show_request& request) {
    std::lock_guard lock(requests_mutex);
    if (requests.size() == most_requests) requests.pop_front();
    requests.push_back(request);
}

void show_apply_posted() {
    if (slice != slice_state::none) return;  // they wait for the viewer's machine
    std::deque<show_request> now;
    {
        std::lock_guard lock(requests_mutex);
        now.swap(requests);
    }
    for (auto request = now.begin(); request != now.end(); ++request) {
        // A key reaches the program at the frame on screen: while backward
        // play has the machine elsewhere, the machine goes back there first
        // and the key, with what came after it, waits for it.
        if (request->kind == show_request::key && blocks != block_phase::none) {
            blocks_leave();
            std::lock_guard lock(requests_mutex);
            requests.insert(requests.begin(), request, now.end());
            return;
        }
        apply(*request);
    }
}

void show_set_parts(const std::vector<int64_t>& starts, int64_t last) {
    std::lock_guard lock(requests_mutex);
    part_starts = starts;
    last_frame = last;
}
