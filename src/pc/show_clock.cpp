// The show's time in the viewer's hands: see pc/host/show_clock.h.
//
// One file, over 400 lines: the clock's state (the position, pause, speed,
// fast-forward, the keys a seek replays) is read and changed by every part
// of it: the viewer's requests, the devices' side, the key script, the cold
// boot; the time syntax it reads and writes is here beside them.
//
// Threads: everything that changes the state runs on the show's own thread
// (its waits, the devices, the cold boot).  Other threads only post
// requests and read the atomics (where the show is, paused, the speed).
#include "pc/host/show_clock.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <mutex>
#include <vector>

#include "pc/host/clock.h"
#include "pc/host/keyboard.h"
#include "pc/host/quoted_text.h"
#include "pc/host/video.h"
#include "pc/internal/devices.h"
#include "pc/internal/show_clock.h"

namespace {

constexpr int64_t ns_per_second = 1'000'000'000;

// Show time 0: when the program first set a graphics mode, on the platform
// clock; -1 before.
std::atomic<int64_t> mark_ns{-1};

// Running on unseen to `target` (a start or a seek), on the simulated clock.
std::atomic<bool> fast_forward{false};
std::atomic<int64_t> target{0};
// The latest show tick at which a frame the program was told nobody would
// see could still be presented (-1: none): a seek must land after it.
int64_t unseen_until = -1;
// A frame is presented at the end of the program's next wait, which on the
// simulated clock runs the timer's events up to the next tick of the
// program's clock: one tick of show time on, with one more for rounding.
// One beyond that to spare; a frame drawn that needs not be costs little.
constexpr int64_t frame_lookahead = 3;
// A seek's replay: the console is muted and answered from the record.
bool console_replay = false;
// When the outputs had heard of the first graphics mode in the first run,
// on the platform clock (-1: not yet).  The host may take its time over it
// (a window opens) while the clock runs on; a replay, which tells the
// outputs nothing, lets the same time pass, so that the show stands where it
// stood on the platform clock and the key script's keys land as they did.
int64_t first_told_ns = -1;
bool first_mode_telling = false;
// --end: after the frame at end_tick, nothing more is seen or heard.
int64_t end_tick = -1;
std::atomic<bool> ending{false};

// The viewer's wishes, kept over seeks (the clock forgets them at a cold boot).
std::atomic<bool> viewer_paused{false};
std::atomic<double> viewer_speed{1.0};
std::atomic<int64_t> seek_wanted{-1};

// The viewer's requests, posted from any thread, applied by the show's.
// A flood (a key held on a show that is slow to wait) is bounded: beyond
// this many waiting the oldest go, so the viewer's last wish always counts.
std::mutex requests_mutex;
std::deque<show_request> requests;
constexpr size_t most_requests = 256;
// The show's parts and last frame (show_set_parts), under requests_mutex.
std::vector<int64_t> part_starts;
int64_t last_frame = -1;

// The console's keys with when they came; a replay feeds them back in order.
struct console_key {
    int64_t ns;
    int key;
};
std::vector<console_key> console_keys;
size_t console_next = 0;

// The outputs' clip time: shown_since_ns is where the clock stood when
// frames were last let through, clip_ns what the clip had reached then.
std::mutex clip_mutex;
bool clip_running = true;
int64_t clip_ns = 0;
int64_t shown_since_ns = 0;

void (*idle_hook)() = nullptr;
int64_t forget_keys_from = INT64_MAX;  // platform tick from which viewer's keys are dropped

// The key script's time controls.
std::mutex script_mutex;
std::vector<show_control_event> controls;
size_t controls_next = 0;
int64_t paused_at_tick = 0;  // platform tick when the script's clock stopped
std::chrono::steady_clock::time_point paused_since;

int64_t ticks_to_ns(int64_t ticks) {
    return int64_t(std::llround(double(ticks) * double(ns_per_second) / show_ticks_per_second));
}

void clip_stop() {
    std::lock_guard lock(clip_mutex);
    if (!clip_running) return;
    clip_ns += timer_now_ns() - shown_since_ns;
    clip_running = false;
}

void clip_go() {
    std::lock_guard lock(clip_mutex);
    if (clip_running) return;
    shown_since_ns = timer_now_ns();
    clip_running = true;
}

// The target is reached: play goes on as the host chose, as the viewer wishes.
void end_fast_forward() {
    fast_forward = false;
    console_replay = false;
    // Pause and speed first: the real clock must not run a tick before them.
    timer_set_speed(viewer_speed);
    timer_pause(viewer_paused);
    timer_pace(timer_played_clock());
    clip_go();
    sound_follow_show();
}

void begin_fast_forward(int64_t ticks) {
    target = ticks < 0 ? 0 : ticks;
    fast_forward = true;
    clip_stop();
    timer_pace(clock_kind::simulated);
    timer_pause(false);
    timer_set_speed(1.0);
}

// The time the key script's controls are measured on.
int64_t script_now() {
    if (!timer_paused()) return platform_ticks();
    if (timer_clock() == clock_kind::simulated) return INT64_MAX;  // nothing else will move
    auto waited = std::chrono::steady_clock::now() - paused_since;
    return paused_at_tick + std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() *
                                show_ticks_per_second / 1000;
}

// ---- the requests, applied on the show's thread ----

void set_paused(bool on) {
    if (on && !viewer_paused) {
        std::lock_guard lock(script_mutex);
        paused_at_tick = platform_ticks();
        paused_since = std::chrono::steady_clock::now();
    }
    viewer_paused = on;
    if (!fast_forward && !ending) timer_pause(on);
    sound_follow_show();
}

void seek_to(int64_t ticks) {
    if (ticks < 0) ticks = 0;
    // Nothing after --end's frame is seen: a seek beyond it lands on it.
    if (end_tick >= 0 && ticks > end_tick) ticks = end_tick;
    seek_wanted = ticks;
}

// A relative move stays within the show: from its start to its last frame.
void seek_within(int64_t ticks) {
    int64_t last = INT64_MAX;
    {
        std::lock_guard lock(requests_mutex);
        if (last_frame >= 0) last = last_frame;
    }
    seek_to(std::clamp<int64_t>(ticks, 0, last));
}

// A step needs a held clock: playing, the first step pauses.  Paused, it is
// a seek `ticks` on, held there: the timer's own step would let through the
// next event of any source, and the sound's events fall between the ticks.
void step_by(int64_t ticks) {
    if (ending) return;
    if (!viewer_paused) {
        set_paused(true);
        return;
    }
    seek_within(show_position() + ticks);
}

void set_speed(double times) {
    if (times <= 0) return;
    viewer_speed = times;
    if (!fast_forward && !ending) timer_set_speed(times);
    sound_follow_show();
}

void change_speed(int64_t places) {
    const int count = int(std::size(show_speeds));
    int at = 2;
    for (int i = 0; i < count; ++i)
        if (show_speeds[i] == viewer_speed) at = i;
    set_speed(show_speeds[std::clamp<int64_t>(at + places, 0, count - 1)]);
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
    case show_request::pause:
        set_paused(true);
        break;
    case show_request::resume:
        set_paused(false);
        break;
    case show_request::toggle_pause:
        set_paused(!viewer_paused);
        break;
    case show_request::step:
        step_by(request.ticks);
        break;
    case show_request::seek:
        seek_to(request.ticks);
        break;
    case show_request::seek_by:
        seek_within(show_position() + request.ticks);
        break;
    case show_request::speed:
        set_speed(request.times);
        break;
    case show_request::speed_by:
        change_speed(request.ticks);
        break;
    case show_request::next_part: {
        std::vector<int64_t> starts = parts();
        if (starts.empty()) break;
        size_t part = part_at(starts, show_position());
        if (part + 1 < starts.size()) seek_to(starts[part + 1]);
        break;
    }
    case show_request::previous_part: {
        std::vector<int64_t> starts = parts();
        if (starts.empty()) break;
        size_t part = part_at(starts, show_position());
        seek_to(starts[part > 0 ? part - 1 : 0]);
        break;
    }
    }
}

void run_script_controls() {
    show_control_event event;
    {
        std::lock_guard lock(script_mutex);
        if (controls_next >= controls.size()) return;
        if (controls[controls_next].tick > script_now()) return;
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

// At every wait of the program (the show's thread): the script's controls,
// the viewer's requests, then a seek, which leaves the program.
void service() {
    if (!ending) run_script_controls();
    show_apply_posted();
    if (ending) return;
    int64_t wanted = seek_wanted.exchange(-1);
    if (wanted < 0 || mark_ns < 0) return;
    // Forward: the show runs on from here, unseen, as it would have; no
    // input lies beyond now, so nothing is to be forgotten.  A frame on its
    // way to the screen undrawn (told unseen, bound for an earlier target)
    // must not become the target's: then it is the way back instead.
    if (wanted > show_ticks() && wanted > unseen_until) {
        begin_fast_forward(wanted);
        return;
    }
    // Keys the viewer pressed from the target on are forgotten.
    forget_keys_from = platform_ticks() - show_ticks() + wanted;
    begin_fast_forward(wanted);
    console_replay = true;
    throw machine_reboot();
}

// Held paused on a script with no viewer to resume: nothing could ever
// lift the pause, so it is lifted.
void idle() {
    if (idle_hook) {
        idle_hook();
        return;
    }
    std::lock_guard lock(script_mutex);
    if (controls_next >= controls.size() && timer_clock() == clock_kind::simulated)
        timer_pause(false), viewer_paused = false;
}

struct hooks_installed {
    hooks_installed() {
        timer_set_service_hook(service);
        timer_set_idle_hook(idle);
    }
} install_hooks;

// Digits only: no sign ("-0" is no time, as "-1" is none).
bool parse_count(std::string_view text, int64_t& value) {
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

// Digits with an optional fraction: a value in hundred-thousandths, exact.
bool parse_decimal(std::string_view text, int64_t& scaled) {
    constexpr int fraction_digits = 5;
    size_t dot = text.find('.');
    std::string_view whole = text.substr(0, dot);
    std::string_view fraction = dot == std::string_view::npos ? "" : text.substr(dot + 1);
    if (whole.empty() && fraction.empty()) return false;
    if (dot != std::string_view::npos && fraction.empty()) return false;
    if (fraction.size() > fraction_digits) return false;
    int64_t w = 0, f = 0;
    if (!whole.empty() && (!parse_count(whole, w) || w > 1'000'000'000)) return false;
    if (!fraction.empty() && !parse_count(fraction, f)) return false;
    for (size_t i = fraction.size(); i < fraction_digits; ++i) f *= 10;
    scaled = w * 100000 + f;
    return true;
}

}  // namespace

// ---- TIME ----

bool parse_show_time(std::string_view text, int64_t& ticks) {
    constexpr int64_t largest = int64_t(1) << 40;
    if (text.empty()) return false;
    if (text.back() == 't') {
        int64_t value = 0;
        if (!parse_count(text.substr(0, text.size() - 1), value) || value > largest) return false;
        ticks = value;
        return true;
    }
    int64_t minutes = 0;
    std::string_view seconds = text;
    if (size_t colon = text.find(':'); colon != std::string_view::npos) {
        if (!parse_count(text.substr(0, colon), minutes) || minutes > 1'000'000) return false;
        seconds = text.substr(colon + 1);
        // m:ss: two digits of seconds, below 60.
        size_t digits = seconds.find('.');
        if ((digits == std::string_view::npos ? seconds.size() : digits) != 2) return false;
    }
    int64_t scaled = 0;  // seconds in hundred-thousandths
    if (!parse_decimal(seconds, scaled)) return false;
    if (text.find(':') != std::string_view::npos && scaled >= 60 * 100000) return false;
    scaled += minutes * 60 * 100000;
    // Whole ticks: the tick the time falls in.
    ticks = scaled * show_ticks_per_second / 100000;
    return ticks <= largest;
}

std::string format_show_time(int64_t ticks) {
    if (ticks < 0) ticks = 0;
    int64_t hundredths = ticks * 100 / show_ticks_per_second;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%02lld", (long long)(hundredths / 6000),
                  (long long)(hundredths / 100 % 60), (long long)(hundredths % 100));
    return text;
}

// ---- the run ----

void show_set_start(int64_t ticks) {
    if (ticks > 0) begin_fast_forward(ticks);
}

void show_set_end(int64_t ticks) { end_tick = ticks; }

bool show_started() { return mark_ns >= 0; }

int64_t show_ticks() {
    int64_t mark = mark_ns;
    if (mark < 0) return 0;
    int64_t since = timer_now_ns() - mark;
    // As the platform tick: event k of the 140 Hz source is tick k.
    return since <= 0 ? 0 : (since * show_ticks_per_second + 999) / ns_per_second;
}

bool show_fast_forwarding() { return fast_forward; }

int64_t show_position() {
    if (int64_t wanted = seek_wanted; wanted >= 0) return wanted;
    if (fast_forward) return target;
    return show_ticks();
}

// ---- the viewer's requests ----

void show_post(const show_request& request) {
    std::lock_guard lock(requests_mutex);
    if (requests.size() == most_requests) requests.pop_front();
    requests.push_back(request);
}

void show_apply_posted() {
    std::deque<show_request> now;
    {
        std::lock_guard lock(requests_mutex);
        now.swap(requests);
    }
    for (const show_request& request : now) apply(request);
}

void show_set_parts(const std::vector<int64_t>& starts, int64_t last) {
    std::lock_guard lock(requests_mutex);
    part_starts = starts;
    last_frame = last;
}

bool show_paused() { return viewer_paused; }

std::string show_speed_list() {
    std::string list;
    const size_t count = std::size(show_speed_names);
    for (size_t i = 0; i < count; ++i)
        list += std::string(i == 0 ? "" : i + 1 == count ? " or " : ", ") + show_speed_names[i];
    return list;
}

double show_speed() { return viewer_speed; }

int64_t show_output_ns() {
    std::lock_guard lock(clip_mutex);
    return clip_running ? clip_ns + timer_now_ns() - shown_since_ns : clip_ns;
}

void show_set_idle_hook(void (*hook)()) { idle_hook = hook; }

// ---- the devices' side ----

bool show_mode_set(int mode) {
    const bool graphics = video_mode_is_graphics(mode);
    // On the grid of the timer's ticks, so that a tick of show time is a
    // timer tick in every run, whenever the viewer answered the menu.
    if (graphics && mark_ns < 0) {
        mark_ns = timer_grid_ns();
        if (console_replay && first_told_ns > timer_now_ns()) timer_advance_to(first_told_ns);
        first_mode_telling = first_told_ns < 0 && !fast_forward;
    }
    // Back in text mode before the target: the show ended on the way (Esc
    // held); its closing line is for the viewer to see.
    if (!graphics && fast_forward && mark_ns >= 0) end_fast_forward();
    return !fast_forward;
}

void show_mode_told() {
    if (!first_mode_telling) return;
    first_mode_telling = false;
    first_told_ns = timer_now_ns();
}

bool show_frame_wanted() {
    if (ending) return false;
    if (!fast_forward || mark_ns < 0) return true;
    const int64_t now = show_ticks();
    if (now + frame_lookahead >= target) return true;
    unseen_until = now + frame_lookahead;
    return false;
}

bool show_frame_shown() {
    if (ending) return false;
    if (fast_forward) {
        if (mark_ns < 0 || show_ticks() < target) return false;
        end_fast_forward();
    }
    return true;
}

void show_frame_done() {
    if (end_tick < 0 || ending || fast_forward || show_ticks() < end_tick) return;
    // The clip ends when this frame's tick does.
    {
        std::lock_guard lock(clip_mutex);
        if (clip_running) clip_ns += timer_now_ns() - shown_since_ns;
        clip_ns += ticks_to_ns(1);
        clip_running = false;
    }
    ending = true;
    keyboard_hold_escape_forever();
    timer_pace(clock_kind::simulated);  // nothing left to see: no need to wait
    timer_pause(false);
    sound_follow_show();
}

bool show_sound_silent() { return fast_forward || ending || viewer_speed != 1.0; }

bool show_console_muted() { return console_replay; }

bool show_replayed_console_key(int& key) {
    if (!console_replay || console_next >= console_keys.size()) return false;
    const console_key& k = console_keys[console_next++];
    timer_advance_to(k.ns);
    key = k.key;
    return true;
}

void show_record_console_key(int key) {
    console_keys.push_back({timer_now_ns(), key});
    console_next = console_keys.size();
}

// ---- the key script ----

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
        size_t eq = rest.find('=');
        const bool wants_value =
            n.kind == show_control_event::seek || n.kind == show_control_event::speed;
        event = {};
        event.kind = n.kind;
        if (!parse_count(rest.substr(0, eq), event.tick) || event.tick > (int64_t(1) << 40)) {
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
        if (n.kind == show_control_event::seek &&
            !parse_show_time(rest.substr(eq + 1), event.target)) {
            error = "bad time in " + quoted_text(item) +
                    " (seconds 83.5, m:ss or m:ss.cc, or ticks 11690t)";
            return true;
        }
        if (n.kind == show_control_event::speed) {
            std::string_view x = rest.substr(eq + 1);
            bool known = false;
            for (size_t i = 0; i < std::size(show_speeds); ++i)
                if (x == show_speed_names[i]) event.times = show_speeds[i], known = true;
            if (!known) {
                error = quoted_text(item) + ": the speed is " + show_speed_list();
                return true;
            }
        }
        error.clear();
        return true;
    }
    return false;
}

void show_set_control_script(const std::vector<show_control_event>& events) {
    std::lock_guard lock(script_mutex);
    controls = events;
    controls_next = 0;
}

void show_reset() {
    fast_forward = false;
    console_replay = false;
    target = 0;
    unseen_until = -1;
    end_tick = -1;
    ending = false;
    viewer_paused = false;
    viewer_speed = 1.0;
    seek_wanted = -1;
    {
        std::lock_guard lock(requests_mutex);
        requests.clear();
    }
    console_keys.clear();
    console_next = 0;
    first_told_ns = -1;
    first_mode_telling = false;
    {
        std::lock_guard lock(clip_mutex);
        clip_running = true;
        clip_ns = shown_since_ns = 0;
    }
    show_set_control_script({});
    mark_ns = -1;
    forget_keys_from = INT64_MAX;
    timer_pause(false);
    timer_set_speed(1.0);
}

// ---- the cold boot ----

// Every device with state is listed here, and each puts itself back.  A new
// device (or new state in one) gets its power-on routine called from here.
void machine_power_on() {
    timer_power_on(clock_kind::simulated);
    pit_power_on();
    pic_power_on();
    sound_power_on();
    video_power_on();
    dos_memory_reset();
    console_next = 0;  // the console's keys are fed back from the first
    keyboard_power_on(forget_keys_from);
    forget_keys_from = INT64_MAX;
    rt_power_on();
    mark_ns = -1;
    unseen_until = -1;
}
