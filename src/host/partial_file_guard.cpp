// Removing a capture's partial file on an interrupt.  See partial_file_guard.h.
#include "host/partial_file_guard.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace {

// What the handler needs, kept where a signal handler may read it.
char interrupted_partial[4096];
volatile pid_t interrupted_child = 0;
// The interrupts, and the signals that end the program abnormally (a quit,
// a crash, an abort, a closed standard output).
constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
                                   SIGBUS, SIGFPE,  SIGILL, SIGABRT, SIGPIPE};
constexpr int cleanup_signal_count = sizeof cleanup_signals / sizeof cleanup_signals[0];
struct sigaction previous_actions[cleanup_signal_count];

// Only async-signal-safe calls: kill, unlink, sigaction, raise.  For a
// fault (SIGSEGV and the like) the faulting instruction runs again on
// return and meets the previous handler.
void remove_partial_on_signal(int sig) {
    // The encoder first, so that it cannot finish the file after it is removed.
    if (interrupted_child > 0) kill(interrupted_child, SIGKILL);
    if (interrupted_partial[0]) unlink(interrupted_partial);
    for (int i = 0; i < cleanup_signal_count; ++i)
        if (cleanup_signals[i] == sig) sigaction(sig, &previous_actions[i], nullptr);
    raise(sig);  // delivered to the previous handler when this one returns
}

}  // namespace

void guard_partial_file(const std::string& path, pid_t child) {
    if (path.size() >= sizeof interrupted_partial) return;
    std::memcpy(interrupted_partial, path.c_str(), path.size() + 1);
    interrupted_child = child;
    struct sigaction action {};
    action.sa_handler = remove_partial_on_signal;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < cleanup_signal_count; ++i)
        sigaction(cleanup_signals[i], &action, &previous_actions[i]);
}

void forget_guarded_child() { interrupted_child = 0; }

void unguard_partial_file() {
    if (!interrupted_partial[0]) return;
    for (int i = 0; i < cleanup_signal_count; ++i)
        sigaction(cleanup_signals[i], &previous_actions[i], nullptr);
    interrupted_partial[0] = 0;
    interrupted_child = 0;
}
