// The schedule of periodic events that stands in for the timer interrupts
// the original ran on, and the clock it runs on.
//
// Each event k of a source fires at start + k * period, a deadline computed
// afresh every time, so a three-minute show keeps its exact rate.
#include "pc/internal/scheduler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "pc/host/clock.h"
#include "pc/internal/devices.h"
#include "pc/internal/keyframes.h"
#include "pc/internal/timer_resolution.h"
#include "pc/timer.h"

namespace {

using steady = std::chrono::steady_clock;

struct periodic_event {
    int id;
    double period_ns;
    int64_t base_ns;  // time the event was added; event k is due at base + k * period
    int64_t count;    // events fired so far
    void (*handler)(void*);
    void* context;

    int64_t due_ns() const { return base_ns + std::llround(double(count + 1) * period_ns); }
    bool operator==(const periodic_event&) const = default;
};

// What the machine's clock changes, all of it kept in a keyframe: the
// events, the next id and the simulated time.  Read and written under
// schedule_mutex.  The pace (the clock in use, speed, pause, the anchor)
// is the viewer's, not the machine's.
struct schedule_state {
    std::vector<periodic_event> events;
    int next_id = 1;  // not reused while the machine runs, so a stale id matches no event
    int64_t simulated_ns = 0;

    bool operator==(const schedule_state&) const = default;
};

clock_kind kind = clock_kind::simulated;    // the clock the events run on now
clock_kind played = clock_kind::simulated;  // the clock the host chose for playing

// The real clock is the steady clock seen through the viewer's controls:
// from `anchor_steady` on, time runs `speed` times as fast from
// `anchor_ns`, or stands at `anchor_ns` while paused.  Every change of
// speed, pause or step moves the anchor, so time never jumps.
steady::time_point anchor_steady = steady::now();
int64_t anchor_ns = 0;
double speed = 1.0;
bool paused = false;
void (*idle_hook)() = nullptr;
int64_t (*service_hook)() = nullptr;

// The viewer's clock parked on the simulated clock and brought up again by
// timer_advance_to (a piece of keyframes made in the viewer's wait: its
// clock stands meanwhile and catches up the time the piece took).  Running
// the events of that catch-up takes wall time of its own; while the host
// keeps up with its clock, the real clock counts it, as if it had run on
// through: a page at 4x lost about a millisecond of every piece, 15-20 ms
// a second, and its music, which the device plays by the wall's time, went
// ahead of the picture by as much and was cut to start again every second
// or so.  A host that cannot keep up (its events were well behind the clock
// when it parked: a busy or slowed page, which runs the ticks due once a
// display frame and draws fewer frames than the clock wants) does not: the
// catch-up is then the events it owed, and counting its time too would let
// the clock run away from what the host can draw.
int64_t parked_behind_ns = INT64_MAX;  // events behind the real clock when it parked
int64_t caught_up_ns = -1;             // where the last catch-up brought the clock
steady::time_point caught_up_asked;     // when it was asked to

std::mutex schedule_mutex;
std::condition_variable schedule_changed;
schedule_state state;
bool stopping = false;
std::thread timer_thread;
bool firing = false;  // the timer thread runs an event's handler (under schedule_mutex)
std::condition_variable fired;  // ... and has finished it
std::recursive_mutex interrupt_mutex;
std::mutex wake_mutex;  // the main thread's wait for what an event changed
std::condition_variable woken;
std::atomic<int64_t> fired_at_ns{0};  // when the timer thread last woke the main thread (steady)
int64_t wake_delay_ns = -1;           // the main thread's last wake after it: see clock.h
void (*host_wait)(int64_t) = nullptr;  // a host without threads: see clock.h
bool host_turns = true;   // the waits give such a host its turn (not while keyframes are made)
int64_t host_sleeps = 0;  // how many times the waits slept in such a host
int64_t (*host_spare)() = nullptr;  // such a host's rest of a display frame: see clock.h
void (*sleep_hook)() = nullptr;      // the player's, before such a sleep

int64_t real_now_ns() {
    if (paused) return anchor_ns;
    auto since =
        std::chrono::duration_cast<std::chrono::nanoseconds>(steady::now() - anchor_steady);
    return anchor_ns + std::llround(double(since.count()) * speed);
}

// The steady instant at which the real clock reaches `ns` (not paused).
steady::time_point real_instant_of(int64_t ns) {
    return anchor_steady + std::chrono::nanoseconds(std::llround(double(ns - anchor_ns) / speed));
}

// Time now on the clock in use, with schedule_mutex held.
int64_t now_ns_locked() { return kind == clock_kind::real ? real_now_ns() : state.simulated_ns; }

// When the last event of the fastest source fell due (timer_grid_ns), with
// schedule_mutex held.
int64_t grid_locked() {
    if (state.events.empty()) return now_ns_locked();
    const periodic_event* fastest = &state.events.front();
    for (const periodic_event& e : state.events)
        if (e.period_ns < fastest->period_ns) fastest = &e;
    return fastest->base_ns + std::llround(double(fastest->count) * fastest->period_ns);
}

// A host keeps up while its events are at most two display frames (of a
// 60 Hz display, at the speed played) behind its clock: a page runs the
// ticks due once a display frame.
bool keeps_up(int64_t behind_ns) {
    return double(behind_ns) <= std::max(speed, 1.0) * 2e9 / 60;
}

// Moves the anchor to now, so that speed or pause can change from here.
void reanchor() {
    anchor_ns = real_now_ns();
    anchor_steady = steady::now();
}

// Index of the event due first; ties go to the source added first.
int earliest_event() {
    int best = -1;
    for (int i = 0; i < int(state.events.size()); ++i)
        if (best < 0 || state.events[i].due_ns() < state.events[best].due_ns()) best = i;
    return best;
}

void run_timer_thread() {
    std::unique_lock lock(schedule_mutex);
    while (!stopping) {
        if (kind != clock_kind::real) {
            // Parked while the simulated clock runs the events (a seek, a
            // piece of keyframes): the thread lives on for the real clock's return.
            schedule_changed.wait(lock);
            continue;
        }
        int i = earliest_event();
        if (i < 0) {
            schedule_changed.wait(lock);
            continue;
        }
        int64_t due = state.events[i].due_ns();
        if (real_now_ns() < due) {
            if (paused)
                schedule_changed.wait(lock);
            else
                schedule_changed.wait_until(lock, real_instant_of(due));
            continue;  // the schedule or the pace may have changed meanwhile: look again
        }
        periodic_event event = state.events[i];
        state.events[i].count++;
        firing = true;
        lock.unlock();
        {
            std::lock_guard interrupt(interrupt_mutex);
            event.handler(event.context);
        }
        fired_at_ns.store(steady::now().time_since_epoch().count());
        { std::lock_guard wake(wake_mutex); }
        woken.notify_all();
        lock.lock();
        firing = false;
        fired.notify_all();
    }
}

}  // namespace

namespace {

// The timer thread, started once for the real clock and kept, parked, while
// the simulated clock runs: the viewer's keyframes go in and out of it many
// times a second, and a thread stopped and started at each (a join that
// waits for it to be scheduled, a new thread the scheduler knows nothing
// of) cost a busy machine's viewer its ticks.
void start_thread_if_real() {
    if (kind == clock_kind::real && !host_wait && !timer_thread.joinable()) {
        timer_resolution_fine(true);
        timer_thread = std::thread(run_timer_thread);
    }
}

void stop_thread() {
    {
        std::lock_guard lock(schedule_mutex);
        stopping = true;
        schedule_changed.notify_all();
    }
    if (timer_thread.joinable()) {
        timer_thread.join();
        timer_resolution_fine(false);
    }
    std::lock_guard lock(schedule_mutex);
    stopping = false;
}

// A keyframe keeps the schedule on the simulated clock, where keyframes are
// kept: the state whole, kept, put back and compared under the schedule's lock.
device_restore save_schedule() { return state_now(state, schedule_mutex); }
const bool schedule_kept = (keep_device_state(save_schedule), true);

}  // namespace

void timer_start(clock_kind k) {
    timer_shutdown();
    kind = played = k;
    anchor_steady = steady::now();
    anchor_ns = 0;
    speed = 1.0;
    paused = false;
    {
        std::lock_guard lock(schedule_mutex);
        state.simulated_ns = 0;
        caught_up_ns = -1;
    }
    stopping = false;
    interrupt_vectors_reset();  // a machine starts with the BIOS's vectors
    start_thread_if_real();
}

void timer_power_on(clock_kind k) {
    stop_thread();
    {
        std::lock_guard lock(schedule_mutex);
        state = {};
        caught_up_ns = -1;
        kind = k;
        anchor_steady = steady::now();
        anchor_ns = 0;
    }
    interrupt_vectors_reset();
    start_thread_if_real();
}

void timer_pace(clock_kind k) {
    if (k == kind) return;
    if (k == clock_kind::simulated) {
        // The timer thread parks; an event it is running now ends first, as
        // the events from here on run on this thread.
        std::unique_lock lock(schedule_mutex);
        state.simulated_ns = real_now_ns();
        kind = k;
        fired.wait(lock, [] { return !firing; });
        parked_behind_ns = played == clock_kind::real ? state.simulated_ns - grid_locked() : INT64_MAX;
        caught_up_ns = -1;
        return;
    }
    {
        std::lock_guard lock(schedule_mutex);
        anchor_ns = state.simulated_ns;
        anchor_steady = steady::now();
        if (caught_up_ns == state.simulated_ns && keeps_up(parked_behind_ns))
            anchor_steady = caught_up_asked;
        caught_up_ns = -1;
        kind = k;
        schedule_changed.notify_all();
    }
    start_thread_if_real();
}

clock_kind timer_played_clock() { return played; }

void timer_pause(bool on) {
    std::lock_guard lock(schedule_mutex);
    if (on == paused) return;
    reanchor();
    paused = on;
    schedule_changed.notify_all();
}

bool timer_paused() {
    std::lock_guard lock(schedule_mutex);
    return paused;
}

void timer_set_speed(double x) {
    std::lock_guard lock(schedule_mutex);
    if (x <= 0) return;
    reanchor();
    speed = x;
    schedule_changed.notify_all();
}

void timer_set_idle_hook(void (*hook)()) { idle_hook = hook; }

int64_t timer_grid_ns() {
    std::lock_guard lock(schedule_mutex);
    return grid_locked();
}
void timer_set_service_hook(int64_t (*hook)()) { service_hook = hook; }

int64_t timer_wall_ns_to_next_event() {
    std::lock_guard lock(schedule_mutex);
    if (kind != clock_kind::real) return 0;
    if (paused) return INT64_MAX;
    const int i = earliest_event();
    if (i < 0) return INT64_MAX;
    const int64_t ahead = state.events[i].due_ns() - real_now_ns();
    return ahead <= 0 ? 0 : int64_t(double(ahead) / speed);
}

int64_t timer_wake_delay_ns() { return std::exchange(wake_delay_ns, -1); }

void timer_shutdown() {
    stop_thread();
    std::lock_guard lock(schedule_mutex);
    state.events.clear();
    paused = false;
    speed = 1.0;
}

clock_kind timer_clock() { return kind; }

int64_t timer_now_ns() {
    std::lock_guard lock(schedule_mutex);
    return now_ns_locked();
}

int64_t platform_ticks() {
    // Event k of a 140 Hz source lands on a whole nanosecond within half a
    // nanosecond of k/140 s; the small allowance keeps it on tick k.
    return (timer_now_ns() * platform_ticks_per_second + 999) / 1'000'000'000;
}

int timer_add_periodic_ns(double period_ns, void (*handler)(void*), void* context) {
    std::lock_guard lock(schedule_mutex);
    int id = state.next_id++;
    state.events.push_back({id, period_ns, now_ns_locked(), 0, handler, context});
    schedule_changed.notify_all();
    return id;
}

int timer_add_periodic(uint64_t rate_millihertz, void (*handler)(void*), void* context) {
    if (rate_millihertz == 0) return 0;
    return timer_add_periodic_ns(1e12 / double(rate_millihertz), handler, context);
}

void timer_remove(int id) {
    std::lock_guard lock(schedule_mutex);
    std::erase_if(state.events, [id](const periodic_event& e) { return e.id == id; });
    schedule_changed.notify_all();
}

bool timer_scheduled(int id) {
    std::lock_guard lock(schedule_mutex);
    return std::any_of(state.events.begin(), state.events.end(),
                       [id](const periodic_event& e) { return e.id == id; });
}

namespace {

// Runs the event due first, on the clock in use; false when none is due yet
// on the real clock, with `wait_ns` set to how long until it is.
bool run_due_event(int64_t& wait_ns) {
    periodic_event event;
    {
        std::lock_guard lock(schedule_mutex);
        int i = earliest_event();
        if (i < 0)
            throw std::runtime_error("the program waits for a timer interrupt, but no timer runs");
        int64_t due = state.events[i].due_ns();
        if (kind == clock_kind::real) {
            wait_ns = std::llround(double(due - real_now_ns()) / speed);
            if (due > real_now_ns()) return false;
        } else if (due > state.simulated_ns) {
            state.simulated_ns = due;
        }
        event = state.events[i];
        state.events[i].count++;
        caught_up_ns = -1;  // the clock has moved on from a catch-up
    }
    std::lock_guard interrupt(interrupt_mutex);
    event.handler(event.context);
    return true;
}

}  // namespace

void timer_idle(const std::atomic<int32_t>& value, int32_t unchanged) {
    // The viewer's seek leaves from here; and while the clock stands, the
    // service may have frames of its own to show sooner than the clock wakes.
    const int64_t soon_ns = service_hook ? service_hook() : timer_no_hurry;
    const auto within = [soon_ns](int64_t most_ns) { return std::min(soon_ns, most_ns); };
    bool held = false;
    {
        std::lock_guard lock(schedule_mutex);
        held = paused && kind == clock_kind::simulated;
    }
    if (held) {
        // Paused on the simulated clock: nothing moves until the viewer does.
        if (idle_hook) idle_hook();
        const int64_t sleep_ns = within(10'000'000);
        if (host_wait) {
            ++host_sleeps;
            host_wait(sleep_ns);
        } else if (sleep_ns > 0) {
            std::this_thread::sleep_for(std::chrono::nanoseconds(sleep_ns));
        }
        return;
    }
    if (kind == clock_kind::real && !host_wait) {
        // The timer thread changes the value; wake at least every 20 ms all
        // the same, so that a paused show still hears the viewer's keys.
        std::unique_lock lock(wake_mutex);
        const bool slept = value.load() == unchanged;
        bool changed = woken.wait_for(lock, std::chrono::nanoseconds(within(20'000'000)),
                                      [&] { return value.load() != unchanged; });
        lock.unlock();
        if (changed && slept)
            wake_delay_ns = steady::now().time_since_epoch().count() - fired_at_ns.load();
        if (!changed && idle_hook) idle_hook();
        return;
    }
    // Without a timer thread the waits run the events: give the host its
    // turn first (0: only if it has waited long enough for one), then run
    // the event due next or, on the real clock, sleep in the host until it is due.
    if (host_wait && host_turns) host_wait(0);
    int64_t wait_ns = 0;
    if (!run_due_event(wait_ns)) {
        if (idle_hook) idle_hook();
        if (sleep_hook && host_turns) sleep_hook();
        ++host_sleeps;
        host_wait(within(std::min<int64_t>(wait_ns, 10'000'000)));
    }
}

void timer_set_host_wait(void (*wait)(int64_t ns)) { host_wait = wait; }

void timer_give_host_turns(bool on) { host_turns = on; }

int64_t timer_host_sleeps() { return host_wait ? host_sleeps : -1; }

void timer_set_host_spare(int64_t (*spare)()) { host_spare = spare; }

bool timer_host_lends_frames() { return host_wait && host_spare; }

int64_t timer_host_spare() { return host_wait && host_spare && host_turns ? host_spare() : -1; }

void timer_set_sleep_hook(void (*hook)()) { sleep_hook = hook; }

void timer_host_turn() {
    if (host_wait && host_turns) host_wait(0);
}

void timer_advance_to(int64_t ns) {
    if (kind != clock_kind::simulated) return;
    const steady::time_point asked = steady::now();
    for (;;) {
        {
            std::lock_guard lock(schedule_mutex);
            int i = earliest_event();
            if (i < 0 || state.events[i].due_ns() > ns) {
                if (ns > state.simulated_ns) state.simulated_ns = ns;
                caught_up_ns = state.simulated_ns;
                caught_up_asked = asked;
                return;
            }
        }
        int64_t unused = 0;
        run_due_event(unused);
    }
}

void timer_catch_up() {
    int64_t ns = 0;
    {
        std::lock_guard lock(schedule_mutex);
        if (kind != clock_kind::simulated || played != clock_kind::real) return;
        ns = real_now_ns();
    }
    timer_advance_to(ns);
}

void interrupts_disable() { interrupt_mutex.lock(); }
void interrupts_enable() { interrupt_mutex.unlock(); }
