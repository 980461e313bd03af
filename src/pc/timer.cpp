// The stand-in interval timer, interrupt controller and interrupt vectors.
//
// Periodic events stand in for the timer interrupts the original ran on:
// each event k of a source fires at start + k * period, a deadline computed
// afresh every time, so a three-minute show keeps its exact rate.
#include "pc/timer.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "pc/devices.h"
#include "pc/machine.h"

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
int next_id = 1;
bool stopping = false;
std::thread timer_thread;
std::recursive_mutex interrupt_mutex;

int bios_tick_id = 0;

// ---- PIC and PIT ----
std::atomic<uint64_t> end_of_interrupts{0};
uint32_t pit_divisor = 0;
uint8_t pit_mode = 0;
uint8_t pit_access = 0;
bool pit_low_next = true;
uint32_t pit_pending_low = 0;

// ---- protected-mode interrupt vectors ----
void bios_user_tick();  // the BIOS's own INT 1Ch chain end
far_handler vectors[256];
bool vectors_ready = false;

void init_vectors() {
    if (vectors_ready) return;
    for (far_handler& v : vectors) v = {};
    vectors[0x1C] = {bios_user_tick, 0x08};
    vectors_ready = true;
}

// The timer interrupt returns through the BIOS, which acknowledges it at the
// interrupt controller.  A handler that chains to it relies on that.
void bios_user_tick() { port_out8(0x20, 0x20); }

void raise_user_tick(void*) {
    far_handler h = dpmi_get_pm_vector(0x1C);
    if (h.offset) h.offset();
}

int64_t real_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(steady::now() - start_instant).count();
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

int add_event(double period_ns, void (*handler)(void*), void* context) {
    std::lock_guard lock(schedule_mutex);
    int id = next_id++;
    events.push_back({id, period_ns, timer_now_ns(), 0, handler, context});
    schedule_changed.notify_all();
    return id;
}

}  // namespace

void timer_start(clock_kind k) {
    timer_shutdown();
    kind = k;
    start_instant = steady::now();
    simulated_ns = 0;
    stopping = false;
    vectors_ready = false;  // a machine starts with the BIOS's vectors
    init_vectors();
    if (kind == clock_kind::real) timer_thread = std::thread(run_timer_thread);
}

void timer_shutdown() {
    {
        std::lock_guard lock(schedule_mutex);
        stopping = true;
        events.clear();
        bios_tick_id = 0;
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

int timer_add_periodic(uint64_t rate_millihertz, void (*handler)(void*), void* context) {
    if (rate_millihertz == 0) return 0;
    return add_event(1e12 / double(rate_millihertz), handler, context);
}

void timer_remove(int id) {
    std::lock_guard lock(schedule_mutex);
    std::erase_if(events, [id](const periodic_event& e) { return e.id == id; });
    schedule_changed.notify_all();
}

void timer_idle(const std::atomic<int32_t>& value, int32_t unchanged) {
    if (kind == clock_kind::real) {
        value.wait(unchanged);
        return;
    }
    periodic_event event;
    {
        std::lock_guard lock(schedule_mutex);
        int i = earliest_event();
        if (i < 0) throw std::runtime_error("the program waits for a timer interrupt, but no timer runs");
        int64_t due = events[i].due_ns();
        if (due > simulated_ns) simulated_ns = due;
        event = events[i];
        events[i].count++;
    }
    std::lock_guard interrupt(interrupt_mutex);
    event.handler(event.context);
}

void interrupts_disable() { interrupt_mutex.lock(); }
void interrupts_enable() { interrupt_mutex.unlock(); }

void timer_model_bios_tick(bool on) {
    if (on && !bios_tick_id) {
        // Channel 0 at the BIOS's divisor 65536: 1193182 / 65536 = 18.2065 Hz.
        bios_tick_id = add_event(65536.0 * 1e9 / 1193182.0, raise_user_tick, nullptr);
    } else if (!on && bios_tick_id) {
        timer_remove(bios_tick_id);
        bios_tick_id = 0;
    }
}

// ---- vectors ----

far_handler dpmi_get_pm_vector(uint8_t vector) {
    init_vectors();
    std::lock_guard interrupt(interrupt_mutex);
    return vectors[vector];
}

void dpmi_set_pm_vector(uint8_t vector, far_handler handler) {
    init_vectors();
    std::lock_guard interrupt(interrupt_mutex);
    vectors[vector] = handler;
}

void chain_interrupt(far_handler handler) {
    if (handler.offset) handler.offset();
}

// ---- ports ----

void pic_port_out(uint16_t port, uint8_t value) {
    if (port == 0x20 && value == 0x20) end_of_interrupts++;  // non-specific EOI
}

void pit_port_out(uint16_t port, uint8_t value) {
    if (port == 0x43) {
        // Control word: channel in bits 7-6, access in 5-4, mode in 3-1.
        if ((value >> 6) == 0) {
            pit_access = (value >> 4) & 3;
            pit_mode = (value >> 1) & 7;
            pit_low_next = true;
        }
        return;
    }
    if (port != 0x40) return;  // channels 1 and 2 are not used
    if (pit_access == 3) {     // low byte, then high byte
        if (pit_low_next) {
            pit_pending_low = value;
        } else {
            pit_divisor = pit_pending_low | (uint32_t(value) << 8);
            if (pit_divisor == 0) pit_divisor = 65536;
        }
        pit_low_next = !pit_low_next;
    } else if (pit_access == 1) {
        pit_divisor = value ? value : 256;
    } else if (pit_access == 2) {
        pit_divisor = value ? uint32_t(value) << 8 : 65536;
    }
}

uint8_t pit_port_in(uint16_t) { return 0; }

uint64_t pic_end_of_interrupt_count() { return end_of_interrupts; }
uint32_t pit_channel0_divisor() { return pit_divisor; }
uint8_t pit_channel0_mode() { return pit_mode; }
