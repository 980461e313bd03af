// The run-time, the host's side: how the program's exit reaches the host.
#pragma once

#include <exception>

// What rt_exit throws.  The host catches it at the top and shuts its devices
// down in order before it returns the status.
struct program_exit : std::exception {
    int status;
    explicit program_exit(int s) : status(s) {}
    const char* what() const noexcept override { return "program exit"; }
};

// What a wait throws to leave the running program (a seek: the wait hook,
// pc/host/clock.h), for rt_run to put the machine back.
struct machine_reboot : std::exception {
    const char* what() const noexcept override { return "machine reboot"; }
};

// Runs the program to its end and returns its status: what it returned, or
// what it gave rt_exit.  Any other exception goes on to the host.  At a
// machine_reboot, `put_back` (if any) puts a kept machine back and says
// true, and the program goes on where that machine was kept; else the
// machine is booted cold (machine_power_on), `program_power_on` puts the
// program's own state back to its start, and it runs again.
int rt_run(int (*program)(), void (*program_power_on)() = nullptr,
           bool (*put_back)() = nullptr);
