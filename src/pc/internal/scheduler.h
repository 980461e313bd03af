// Inside the stand-in PC: the schedule of periodic events that stands in
// for the interval timer's interrupts, and the lock that makes code run at
// "interrupt time" one handler at a time, as on one processor.
//
// Each event k of a source fires at start + k * period, a deadline computed
// afresh every time, so a three-minute show keeps its exact rate.
#pragma once

#include <cstdint>

// A periodic event: handler(context) every period, first one period from now.
// The period is given as a rate in milli-hertz.  Returns an id.
int timer_add_periodic(uint64_t rate_millihertz, void (*handler)(void*), void* context);
// The same with the period in nanoseconds, for rates no whole number of
// milli-hertz gives exactly (the BIOS tick: 65536 / 1193182 s).
int timer_add_periodic_ns(double period_ns, void (*handler)(void*), void* context);
void timer_remove(int id);
// Whether the event is still scheduled (timer_shutdown drops every event).
bool timer_scheduled(int id);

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
