// The schedule of periodic events that stands in for the timer interrupts
// the original ran on, and the clock it runs on.
//
// Each event k of a source fires at start + k * period, a deadline computed
// afresh every time, so a three-minute show keeps its exact rate.
#include "pc/internal/scheduler.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "pc/host/clock.h"
#include "pc/internal/devices.h"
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
};

clock_kind kind = clock_kind::simulated;
steady::time_point start_instant = steady::now();
std::atomic<int64_t> simulated_ns{0};

std::mutex schedule_mutex;
std::condition_variable schedule_changed;
std::vector<periodic_event> events;
int next_id = 1;  // never reused, so a stale id matches no event
bool stopping = false;
std::thread timer_thread;
std::recursive_mutex interrupt_mutex;
void (*host_wait)(int64_t) = nullptr;  // a host without threads: see clock.h

int64_t real_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(steady::now() - start_instant)
        .count();
}

// Index of the event due first; ties go to the source added first.
int earliest_event() {
    int best = -1;
    for (int i = 0; i < int(events.size()); ++i)
        if (best < 0 || events[i].due_ns() < events[best].due_ns()) best = i;
    return best;
}

void run_timer_thread() {
    std::unique_lock lock(schedule_mutex);
    while (!stopping) {
        int i = earliest_event();
        if (i < 0) {
            schedule_changed.wait(lock);
            continue;
        }
        int64_t due = events[i].due_ns();
        if (real_now_ns() < due) {
            schedule_changed.wait_until(lock, start_instant + std::chrono::nanoseconds(due));
            continue;  // the schedule may have changed meanwhile: look again
        }
        periodic_event event = events[i];
        events[i].count++;
        lock.unlock();
        {
            std::lock_guard interrupt(interrupt_mutex);
            event.handler(event.context);
        }
        lock.lock();
    }
}

}  // namespace

void timer_start(clock_kind k) {
    timer_shutdown();
    kind = k;
    start_instant = steady::now();
    simulated_ns = 0;
    stopping = false;
    interrupt_vectors_reset();  // a machine starts with the BIOS's vectors
    if (kind == clock_kind::real && !host_wait) timer_thread = std::thread(run_timer_thread);
}

void timer_shutdown() {
    {
        std::lock_guard lock(schedule_mutex);
        stopping = true;
        events.clear();
        schedule_changed.notify_all();
    }
    if (timer_thread.joinable()) timer_thread.join();
    std::lock_guard lock(schedule_mutex);
    stopping = false;
}

clock_kind timer_clock() { return kind; }

int64_t timer_now_ns() { return kind == clock_kind::real ? real_now_ns() : simulated_ns.load(); }

int64_t platform_ticks() {
    // Event k of a 140 Hz source lands on a whole nanosecond within half a
    // nanosecond of k/140 s; the small allowance keeps it on tick k.
    return (timer_now_ns() * 140 + 999) / 1'000'000'000;
}

int timer_add_periodic_ns(double period_ns, void (*handler)(void*), void* context) {
    std::lock_guard lock(schedule_mutex);
    int id = next_id++;
    events.push_back({id, period_ns, timer_now_ns(), 0, handler, context});
    schedule_changed.notify_all();
    return id;
}

int timer_add_periodic(uint64_t rate_millihertz, void (*handler)(void*), void* context) {
    if (rate_millihertz == 0) return 0;
    return timer_add_periodic_ns(1e12 / double(rate_millihertz), handler, context);
}

void timer_remove(int id) {
    std::lock_guard lock(schedule_mutex);
    std::erase_if(events, [id](const periodic_event& e) { return e.id == id; });
    schedule_changed.notify_all();
}

bool timer_scheduled(int id) {
    std::lock_guard lock(schedule_mutex);
    return std::any_of(events.begin(), events.end(),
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
        int64_t due = events[i].due_ns();
        if (kind == clock_kind::real) {
            wait_ns = due - real_now_ns();
            if (wait_ns > 0) return false;
        } else if (due > simulated_ns) {
            simulated_ns = due;
        }
        event = events[i];
        events[i].count++;
    }
    std::lock_guard interrupt(interrupt_mutex);
    event.handler(event.context);
    return true;
}

}  // namespace

void timer_idle(const std::atomic<int32_t>& value, int32_t unchanged) {
    if (kind == clock_kind::real && !host_wait) {
        value.wait(unchanged);
        return;
    }
    // Without a timer thread the waits run the events: give the host its
    // turn first (0: only if it has waited long enough for one), then run
    // the event due next or, on the real clock, sleep in the host until it is due.
    if (host_wait) host_wait(0);
    int64_t wait_ns = 0;
    if (!run_due_event(wait_ns)) host_wait(wait_ns);
}

void timer_set_host_wait(void (*wait)(int64_t ns)) { host_wait = wait; }

void interrupts_disable() { interrupt_mutex.lock(); }
void interrupts_enable() { interrupt_mutex.unlock(); }
