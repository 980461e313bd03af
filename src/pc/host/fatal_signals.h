// The POSIX signals whose default action ends the program, in one list: the
// console restores the terminal on them (console_posix.cpp) and the host
// removes its partial files (partial_file_guard_posix.cpp).  The interrupts,
// the crashes, SIGPIPE (standard output read by a program that has quit, as
// `| head` does), the timers and user signals nobody here asked for, a
// processor time limit.  Not SIGXFSZ: the console ignores it, so a write past
// a file size limit fails like one to a full disk.  Only *_posix files
// include this.
#pragma once

#include <signal.h>

inline constexpr int fatal_signals[] = {
    SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGSEGV, SIGBUS,    SIGFPE,  SIGILL,
    SIGABRT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
    SIGSYS,  SIGTRAP,
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR  // Linux's own
    SIGPWR,
#endif
#ifdef SIGSTKFLT  // Linux's own
    SIGSTKFLT,
#endif
};
