// Removing partial output files on an interrupt.  See partial_file_guard.h.
#include "host/files/partial_file_guard.h"

#include "pc/host/fatal_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <iterator>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// What the handler needs, kept where a signal handler may read it: a few
// slots, each a path of any length and its writer.  A slot is filled before
// its path is published and emptied before its path is retired; a retired
// path is never freed, since a handler on another thread may still read it.
struct guarded_file {
    std::atomic<const char*> path{nullptr};
    std::atomic<pid_t> child{0};
};
constexpr int max_guarded = 8;
guarded_file guarded[max_guarded];
std::vector<std::unique_ptr<char[]>> path_store;  // main thread only
int guarded_count = 0;                            // main thread only

// The handler is put on the signals that end the program (a quit, a crash,
// an abort, a closed standard output, a limit reached); what was there before
// is kept to hand each signal on.
constexpr int cleanup_signal_count = int(std::size(fatal_signals));
struct sigaction previous_actions[cleanup_signal_count];

// Only async-signal-safe calls: kill, unlink, sigaction, raise.  For a
// fault (SIGSEGV and the like) the faulting instruction runs again on
// return and meets the previous handler.
void remove_partial_on_signal(int sig) {
    // The writers first, so that none can finish its file after it is removed.
    for (guarded_file& g : guarded)
        if (pid_t child = g.child.load(); child > 0) kill(child, SIGKILL);
    for (guarded_file& g : guarded)
        if (const char* path = g.path.load()) unlink(path);
    for (int i = 0; i < cleanup_signal_count; ++i)
        if (fatal_signals[i] == sig) sigaction(sig, &previous_actions[i], nullptr);
    raise(sig);  // delivered to the previous handler when this one returns
}

guarded_file* find(const std::string& path) {
    for (guarded_file& g : guarded)
        if (const char* p = g.path.load(); p && path == p) return &g;
    return nullptr;
}

}  // namespace

void guard_partial_file(const std::string& path, pid_t child) {
    guarded_file* slot = find(path);
    if (!slot) {
        for (guarded_file& g : guarded)
            if (!g.path.load()) {
                slot = &g;
                break;
            }
        // More files than slots: the oldest slot's file stays guarded, this
        // one is not; the program never writes that many at once.
        if (!slot) return;
        path_store.push_back(std::make_unique<char[]>(path.size() + 1));
        std::memcpy(path_store.back().get(), path.c_str(), path.size() + 1);
        slot->child = child;
        slot->path = path_store.back().get();
        if (guarded_count++ == 0) {
            struct sigaction action {};
            action.sa_handler = remove_partial_on_signal;
            sigemptyset(&action.sa_mask);
            for (int i = 0; i < cleanup_signal_count; ++i)
                sigaction(fatal_signals[i], &action, &previous_actions[i]);
        }
        return;
    }
    slot->child = child;
}

void forget_guarded_child(const std::string& path) {
    if (guarded_file* slot = find(path)) slot->child = 0;
}

void unguard_partial_file(const std::string& path) {
    guarded_file* slot = find(path);
    if (!slot) return;
    slot->child = 0;
    slot->path = nullptr;
    if (--guarded_count == 0)
        for (int i = 0; i < cleanup_signal_count; ++i)
            sigaction(fatal_signals[i], &previous_actions[i], nullptr);
}
