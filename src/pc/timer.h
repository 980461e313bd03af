// The stand-in timer hardware and the clock it runs on.
//
// On the PC, the interval timer raised interrupts and code ran at interrupt
// time: the sound kit's mixer and callbacks at the rate the demo asked for,
// and the BIOS user tick 1Ch.  Here a schedule of periodic events stands in
// for them.  Handlers run one at a time, as interrupts did on one processor.
//
// Real clock: a timer thread fires events at absolute deadlines computed
// from one start instant (never accumulated, so nothing drifts).
// Virtual clock: no thread; whenever the program waits for an interrupt,
// simulated time jumps to the next event and runs it.  Drawing takes no
// simulated time, so runs are deterministic and as fast as the host draws.
#pragma once

#include <atomic>
#include <cstdint>

enum class clock_kind { real, simulated };

// Sets the clock up; called once by the host before anything is scheduled.
void timer_start(clock_kind kind);
// Stops the timer thread (real clock) and drops every event.
void timer_shutdown();
clock_kind timer_clock();

// Nanoseconds since timer_start, on the clock in use.
int64_t timer_now_ns();
// Ticks of 1/140 s since timer_start, on the clock in use (the "platform tick").
int64_t platform_ticks();

// A periodic event: handler(context) every period, first one period from now.
// The period is given as a rate in milli-hertz.  Returns an id.
int timer_add_periodic(uint64_t rate_millihertz, void (*handler)(void*), void* context);
void timer_remove(int id);

// Waits for "an interrupt" while the value still equals `unchanged`:
// real clock, sleeps until something changes it (no busy loop);
// simulated clock, runs the next scheduled event.
void timer_idle(const std::atomic<int32_t>& value, int32_t unchanged);

// Everything that runs at interrupt time holds this lock, so the main
// thread can briefly keep the timer out, like CLI/STI around a critical
// section.  Recursive: a handler may call into code that takes it again.
void interrupts_disable();
void interrupts_enable();
struct interrupt_guard {
    interrupt_guard() { interrupts_disable(); }
    ~interrupt_guard() { interrupts_enable(); }
    interrupt_guard(const interrupt_guard&) = delete;
    interrupt_guard& operator=(const interrupt_guard&) = delete;
};

// Model the BIOS user timer tick (INT 1Ch, 18.2065 Hz).  Off by default.
void timer_model_bios_tick(bool on);
