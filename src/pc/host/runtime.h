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

// Runs the program to its end and returns its status: what it returned, or
// what it gave rt_exit.  Any other exception goes on to the host.  A seek
// (pc/host/show_clock.h) boots the machine cold, calls `program_power_on`
// to put the program's own state back to its start, and runs it again.
int rt_run(int (*program)(), void (*program_power_on)() = nullptr);
