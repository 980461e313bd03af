// The show's time in the viewer's hands: see pc/host/show_clock.h.  Here
// the clock's state (the position, pause, speed, a seek and its replay of
// the console's keys), the viewer's requests that change it and the
// devices' side of it.  Beside it: the time syntax (show_time_syntax.cpp),
// the key script (show_script.cpp), the outputs' clip time
// (show_clip_clock.cpp) and the cold boot's list of devices
// (machine_power_on.cpp).
//
// Threads: everything that changes the state runs on the show's own thread
// (its waits, the devices, the cold boot).  Other threads only post
// requests and read the atomics (where the show is, paused, the speed).
#include "pc/host/show_clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <mutex>
#include <vector>

#include "pc/host/clock.h"
#include "pc/host/keyboard.h"
#include "pc/host/video.h"
#include "pc/internal/devices.h"
#include "pc/internal/keyframes.h"
#include "pc/internal/scheduler.h"
#include "pc/internal/show_clock.h"
#include "pc/timer.h"

namespace {

constexpr int64_t ns_per_second = 1'000'000'000;

// Show time 0: when the program first set a graphics mode and the outputs
// had heard of it (a window open), on the platform clock; -1 before.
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

// Playing backwards: the show is held, and each frame is a seek to the tick
// before the last.  On the real clock the ticks follow wall time from where
// and when backward play last began; on the simulated clock each frame is
// the tick before.
using steady = std::chrono::steady_clock;
int64_t backwards_from = 0;        // show tick where backward play began
steady::time_point backwards_since;  // and when
int64_t backwards_at = -1;         // the tick the last backward frame went for
int64_t first_frame_shown = INT64_MAX;  // show time of the earliest frame shown, the show's first

// Keyframes made ahead of a viewer on the real clock.  A show played on the
// real clock draws a frame for whatever tick the host's timing reaches, so
// its state is not the uninterrupted show's and keeps no keyframes.  At its
// start it is booted again to where it stands on the simulated clock (a
// seek to there), which keeps the first keyframe.  Then, a slice at a time
// at the program's keyframe points, the viewer's machine is held aside, the
// latest keyframe is restored and the show runs on from it, unseen and
// unheard, to its next keyframe; the viewer's machine is put back and its
// clock catches up the time the slice took.  Slices take at most half the
// time, so the show's frames keep coming.
enum class slice_state { none, running, returning };
std::atomic<slice_state> slice{slice_state::none};
std::atomic<int64_t> slice_viewer_at{0};  // where the viewer's show stands meanwhile
int64_t slice_from = -1;   // the keyframe the slice runs on from
int64_t viewer_ns = 0;     // the viewer's clock, held
bool start_booted = false;  // the show's start was booted again on the simulated clock
steady::time_point slice_began, slice_ended;
steady::duration last_slice{};


// Seeks in quick succession (a time key held down, a drag on the page's
// timeline) are heard as silence, not as scraps of music from each place:
// the music comes back, in step, once they have stopped for this long of
// wall time (on the real clock; the simulated one has nobody's hand on it).
constexpr auto scrub_quiet = std::chrono::milliseconds(150);
std::atomic<int64_t> quiet_until_ns{0};  // steady clock, since its epoch

int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(steady::now().time_since_epoch())
        .count();
}

void (*idle_hook)() = nullptr;
int64_t forget_keys_from = INT64_MAX;  // platform tick from which viewer's keys are dropped

// The target is reached: play goes on as the host chose, as the viewer wishes.
bool backwards() { return viewer_speed < 0; }

double speed_size() {
    const double speed = viewer_speed;
    return speed < 0 ? -speed : speed;
}

// Held: paused, or going backwards on the real clock, where the clock stands
// between the seeks that are its frames.
bool clock_held() {
    return viewer_paused || (backwards() && timer_played_clock() == clock_kind::real);
}

void end_fast_forward() {
    fast_forward = false;
    console_replay = false;
    // Pause and speed first: the real clock must not run a tick before them.
    timer_set_speed(speed_size());
    timer_pause(clock_held());
    // From here the real clock draws what its timing lets it: no longer the
    // uninterrupted show, whose keyframes only the simulated clock keeps.
    if (timer_played_clock() == clock_kind::real) keyframes_exact(false);
    timer_pace(timer_played_clock());
    show_clip_go();
    sound_follow_show();
}

void begin_fast_forward(int64_t ticks) {
    target = ticks < 0 ? 0 : ticks;
    fast_forward = true;
    show_clip_stop();
    timer_pace(clock_kind::simulated);
    timer_pause(false);
    timer_set_speed(1.0);
}

// ---- the requests, applied on the show's thread ----

void set_paused(bool on) {
    if (on && !viewer_paused) show_script_paused();
    viewer_paused = on;
    if (!fast_forward && !ending) timer_pause(clock_held());
    sound_follow_show();
}

// The show's last frame as the host told it, or --end's where that comes
// first: nothing after it is seen (-1: not told).
int64_t last_frame_shown() {
    int64_t last;
    {
        std::lock_guard lock(requests_mutex);
        last = last_frame;
    }
    if (end_tick >= 0 && (last < 0 || end_tick < last)) last = end_tick;
    return last;
}

// A seek beyond the last frame to be seen lands on it.
void seek_to(int64_t ticks) {
    if (ticks < 0) ticks = 0;
    if (const int64_t last = last_frame_shown(); last >= 0 && ticks > last) ticks = last;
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

bool is_show_speed(double times) {
    const double size = times < 0 ? -times : times;
    return std::find(std::begin(show_speeds), std::end(show_speeds), size) != std::end(show_speeds);
}

void set_speed(double times) {
    if (!is_show_speed(times)) return;
    viewer_speed = times;
    if (!fast_forward && !ending) {
        timer_set_speed(speed_size());
        timer_pause(clock_held());
    }
    sound_follow_show();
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
    set_speed(way * show_speeds[std::clamp<int64_t>(at + places, 0, count - 1)]);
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
    case show_request::reverse:
        set_speed(-viewer_speed);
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
    if (seek_wanted >= 0 && timer_played_clock() == clock_kind::real)
        quiet_until_ns = steady_ns() + std::chrono::nanoseconds(scrub_quiet).count();
    // Backward play goes on from where the request left the show, and now.
    backwards_from = show_position();
    backwards_since = steady::now();
    backwards_at = -1;
}

// Playing backwards: the next frame back, once the last one has been shown
// and (on the real clock) its time has come.  Reaching the start pauses
// there, turned forwards, so that play goes on from 0:00.
void go_backwards() {
    if (!backwards() || viewer_paused || fast_forward || mark_ns < 0 || seek_wanted >= 0) return;
    const int64_t shown = backwards_at >= 0 ? backwards_at : show_ticks();
    int64_t next = shown - 1;
    if (timer_played_clock() == clock_kind::real) {
        const double seconds = std::chrono::duration<double>(steady::now() - backwards_since).count();
        next = backwards_from - std::llround(seconds * double(show_ticks_per_second) * speed_size());
        if (next >= shown) return;
    }
    if (next <= 0) {
        set_speed(speed_size());
        set_paused(true);
        if (show_ticks() <= first_frame_shown) return;  // the first frame is the one shown
        next = 0;
    }
    seek_to(next);
    backwards_at = next;
}

// At every wait of the program (the show's thread): the script's controls,
// the viewer's requests, then a seek, which leaves the program.
void service() {
    if (slice != slice_state::none) return;  // the viewer's requests wait for the viewer's machine
    if (!ending) show_script_run();
    show_apply_posted();
    if (ending) return;
    go_backwards();
    int64_t wanted = seek_wanted.exchange(-1);
    if (wanted < 0 || mark_ns < 0) return;
    const int64_t now = show_ticks();
    // Forward the show may run on from here, unseen, as it would have; no
    // input lies beyond now, so nothing is to be forgotten.  A frame on its
    // way to the screen undrawn (told unseen, bound for an earlier target)
    // must not become the target's: then it is the way back instead.
    const bool onward = wanted > now && wanted > unseen_until;
    if (!onward) {
        // Keys the viewer pressed from the target on are forgotten, and
        // with them the keyframes that saw them.
        forget_keys_from = platform_ticks() - now + wanted;
        const int64_t first_forgotten = keyboard_forget_keys(forget_keys_from);
        if (first_forgotten != INT64_MAX) keyframes_forget_from(first_forgotten);
    }
    // A keyframe is the way back, and the way on when the show here is not
    // the uninterrupted one (it played on the real clock) or when one lies
    // between here and the target.
    const int64_t kept = keyframe_before(wanted);
    if (kept >= 0 && (!onward || !keyframes_are_exact() || kept > now)) {
        begin_fast_forward(wanted);
        keyframe_restore_next(kept);
        throw machine_reboot();
    }
    begin_fast_forward(wanted);
    if (onward) return;
    console_replay = true;
    throw machine_reboot();
}

// Nothing more is seen or heard: Esc is held for good and the show runs
// out to its own shut-down on the simulated clock (--end, a pause nobody
// can lift).
void end_here() {
    show_clip_end_after_tick();
    ending = true;
    keyboard_hold_escape_forever();
    timer_pace(clock_kind::simulated);  // nothing left to see: no need to wait
    timer_pause(false);
    sound_follow_show();
}

// Held paused with no viewer (no host takes keys) and no time control left
// in the key script: nothing could ever lift the pause.  On the simulated
// clock it is lifted, and the script's run plays on; on the real clock the
// show would stand for ever, so it ends there, as --end ends it.
void idle() {
    if (idle_hook) {
        idle_hook();
        return;
    }
    if (!show_script_done()) return;
    if (timer_clock() == clock_kind::simulated) {
        timer_pause(false), viewer_paused = false;
        return;
    }
    if (!viewer_paused || ending || fast_forward || mark_ns < 0) return;
    const int64_t at = show_ticks();
    std::fprintf(stderr,
                 "zaxamator: the show stands paused at %s (%lldt) and nothing can resume it "
                 "(no window or terminal, no time control left in --keys): it ends here\n",
                 format_show_time(at).c_str(), (long long)at);
    end_here();
}

// A slice is worth running: the viewer plays on the real clock, there is a
// keyframe to run on from and show left before the last frame, and the
// last slice's time has been left to the viewer.
bool slice_wanted() {
    if (fast_forward || ending || mark_ns < 0) return false;
    if (timer_played_clock() != clock_kind::real || timer_clock() != clock_kind::real) return false;
    int64_t last;
    {
        std::lock_guard lock(requests_mutex);
        last = last_frame;
    }
    const int64_t from = keyframes_last();
    if (from < 0 || last < 0 || from + 2 * keyframe_interval_ticks >= last) return false;
    if (show_keyframes().bytes >= keyframes_most_bytes) return false;  // no more would be kept
    // A key within the slice's reach (Esc) could run its show out to the end.
    const int64_t mark_tick = mark_ns * show_ticks_per_second / ns_per_second;
    if (keyboard_keys_before(mark_tick + from + 2 * keyframe_interval_ticks)) return false;
    // A slice runs where it fits before the next tick falls due, so that
    // the frame of that tick is not held up by it.  Where none fits (slices
    // longer than a tick, as in the page, or a machine too busy to be ahead
    // of the show) they take a fifth of the time at most: the frames they
    // hold up are a tick late, and the host shows the newest one at its own
    // refresh.
    if (std::chrono::nanoseconds(timer_wall_ns_to_next_event()) > last_slice * 5 / 4) return true;
    return steady::now() - slice_ended >= 4 * last_slice;
}

void begin_slice() {
    timer_pace(clock_kind::simulated);  // the timer's thread stops: the clock stands at now
    viewer_ns = timer_now_ns();
    slice_began = steady::now();  // from here the viewer's clock has time to catch up
    slice_viewer_at = show_ticks();
    keyframes_hold_viewer();
    sound_detach_output(true);
    timer_give_host_turns(false);
    timer_pause(false);
    slice = slice_state::running;
    slice_from = keyframes_last();
    keyframe_restore_next(slice_from);
    throw machine_reboot();
}

// Back in the viewer's machine: its clock, its sound, its pace.
void end_slice() {
    slice = slice_state::none;
    slice_ended = steady::now();
    last_slice = slice_ended - slice_began;
    sound_detach_output(false);
    timer_give_host_turns(true);
    timer_set_speed(speed_size());
    timer_pause(clock_held());
    if (!clock_held()) {
        const double seconds = std::chrono::duration<double>(last_slice).count();
        timer_advance_to(viewer_ns + std::llround(seconds * 1e9 * speed_size()));
    }
    keyframes_exact(false);
    timer_pace(clock_kind::real);
}

struct hooks_installed {
    hooks_installed() {
        timer_set_service_hook(service);
        timer_set_idle_hook(idle);
    }
} install_hooks;

}  // namespace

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
    if (slice != slice_state::none) return slice_viewer_at;  // not the slice's own time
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
    if (slice != slice_state::none) return;  // they wait for the viewer's machine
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

void show_escape_pressed() {
    if (const double speed = viewer_speed; speed < 0) show_post({show_request::speed, 0, -speed});
}

bool show_paused() { return viewer_paused; }

double show_speed() { return viewer_speed; }

void show_set_idle_hook(void (*hook)()) { idle_hook = hook; }

// ---- the devices' side ----

bool show_mode_set(int mode) {
    const bool graphics = video_mode_is_graphics(mode);
    // On the grid of the timer's ticks, so that a tick of show time is a
    // timer tick in every run, whenever the viewer answered the menu.
    if (graphics && mark_ns < 0) {
        if (console_replay && first_told_ns > timer_now_ns()) timer_advance_to(first_told_ns);
        mark_ns = timer_grid_ns();
        first_mode_telling = first_told_ns < 0 && !fast_forward;
    }
    // Back in text mode before the target: the show ended on the way (Esc
    // held); its closing line is for the viewer to see.
    if (!graphics && fast_forward && mark_ns >= 0) end_fast_forward();
    return !fast_forward;
}

// Show time starts again once the outputs have heard of the first graphics
// mode: the time a window took to open is not the show's (the music starts
// after it), so the show's tick is the uninterrupted run's, wherever a seek goes.
void show_mode_told() {
    if (!first_mode_telling) return;
    first_mode_telling = false;
    first_told_ns = timer_now_ns();
    mark_ns = timer_grid_ns();
}

bool show_frame_wanted() {
    if (ending || slice != slice_state::none) return false;
    if (!fast_forward || mark_ns < 0) return true;
    const int64_t now = show_ticks();
    if (now + frame_lookahead >= target) return true;
    unseen_until = now + frame_lookahead;
    return false;
}

bool show_frame_shown() {
    if (ending || slice != slice_state::none) return false;
    if (fast_forward) {
        if (mark_ns < 0 || show_ticks() < target) return false;
        // Backwards on the simulated clock a tick with no frame of its own
        // (between two parts) shows nothing: the frame after it has just
        // been shown; the next seek goes on back from it.
        if (backwards() && !viewer_paused && timer_played_clock() == clock_kind::simulated &&
            show_ticks() > target && target > 0 && seek_wanted < 0) {
            seek_wanted = target - 1;
            backwards_at = target - 1;
            return false;
        }
        end_fast_forward();
    }
    first_frame_shown = std::min(first_frame_shown, show_ticks());
    return true;
}

namespace {

// The last frame to be seen, shown while the viewer has the show paused,
// stays on screen as every paused frame does: the program would go on to
// its shut-down, which waits for no tick.  The waits meanwhile take the
// viewer's requests: a step back or a seek leaves from here, play goes on
// to the shut-down.
void hold_last_frame() {
    if (!viewer_paused || ending || fast_forward || slice != slice_state::none) return;
    const int64_t last = last_frame_shown();
    if (last < 0 || show_ticks() < last) return;
    static const std::atomic<int32_t> standing{0};
    while (viewer_paused && !ending) timer_idle(standing, 0);
}

}  // namespace

void show_frame_done() {
    hold_last_frame();
    if (end_tick < 0 || ending || fast_forward || show_ticks() < end_tick) return;
    end_here();
}

bool show_sound_silent() {
    return fast_forward || ending || viewer_speed != 1.0 || steady_ns() < quiet_until_ns;
}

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
    quiet_until_ns = 0;
    backwards_at = -1;
    first_frame_shown = INT64_MAX;
    slice = slice_state::none;
    start_booted = false;
    last_slice = {};
    {
        std::lock_guard lock(requests_mutex);
        requests.clear();
    }
    console_keys.clear();
    console_next = 0;
    first_told_ns = -1;
    first_mode_telling = false;
    show_clip_reset();
    show_set_control_script({});
    mark_ns = -1;
    forget_keys_from = INT64_MAX;
    timer_pause(false);
    timer_set_speed(1.0);
}

// ---- keyframes ----

void show_keyframe_point(bool resumed) {
    switch (slice) {
    case slice_state::running:
        // On from the keyframe until the next one is kept (or, should none
        // be, two intervals on, far from the show's end).
        if (resumed) return;
        if (keyframes_last() <= slice_from &&
            show_ticks() < slice_from + 2 * keyframe_interval_ticks)
            return;
        slice = slice_state::returning;
        keyframe_restore_viewer_next();
        throw machine_reboot();
    case slice_state::returning:
        if (resumed) end_slice();
        return;
    case slice_state::none:
        break;
    }
    if (resumed) return;
    if (keyframes_last() < 0) {
        // The show's start on the real clock, once: booted again to here.
        if (!start_booted && !fast_forward && !ending && mark_ns >= 0 &&
            timer_played_clock() == clock_kind::real && seek_wanted < 0) {
            start_booted = true;
            seek_wanted = show_ticks();
        }
        return;
    }
    if (slice_wanted()) begin_slice();
}

// ---- the cold boot ----

int64_t show_keys_forgotten_from() { return forget_keys_from; }

void show_clock_power_on() {
    console_next = 0;  // the console's keys are fed back from the first
    forget_keys_from = INT64_MAX;
    mark_ns = -1;
    unseen_until = -1;
}
