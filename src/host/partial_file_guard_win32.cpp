// Removing a capture's partial file when the console is interrupted
// (Ctrl-C, Ctrl-Break, the console window closed), on a crash and on an
// abort.  See partial_file_guard.h.
//
// Windows runs console handlers on a thread of their own, so the handler may
// stop the encoder and delete the file directly.
#include <windows.h>

#include <csignal>
#include <mutex>
#include <vector>

#include "host/partial_file_guard.h"
#include "host/ffmpeg.h"
#include "host/file_names.h"

namespace {

struct guarded_file {
    std::string path;
    std::wstring wide_path;  // made when guarded: the handlers only call DeleteFileW
    pid_t child = 0;
};
std::mutex guard_mutex;
std::vector<guarded_file> guarded;
bool handler_installed = false;
LPTOP_LEVEL_EXCEPTION_FILTER previous_crash_filter = nullptr;
void (*previous_abort_handler)(int) = SIG_DFL;

void remove_partial(std::unique_lock<std::mutex>& lock) {
    if (!lock.owns_lock()) return;  // the crash came while the guard was being changed
    // The writers first, so that none can finish its file after it is removed.
    for (const guarded_file& g : guarded)
        if (g.child > 0) stop_encoder(g.child);
    for (const guarded_file& g : guarded) DeleteFileW(g.wide_path.c_str());
}

BOOL WINAPI remove_partial_on_interrupt(DWORD) {
    std::unique_lock lock(guard_mutex);
    remove_partial(lock);
    return FALSE;  // the next handler (the console's restore, then the default) runs
}

// A crash may have come with the lock held: never wait for it.
LONG WINAPI remove_partial_on_crash(EXCEPTION_POINTERS* exception) {
    {
        std::unique_lock lock(guard_mutex, std::try_to_lock);
        remove_partial(lock);
    }
    return previous_crash_filter ? previous_crash_filter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

void remove_partial_on_abort(int sig) {
    {
        std::unique_lock lock(guard_mutex, std::try_to_lock);
        remove_partial(lock);
    }
    std::signal(sig, previous_abort_handler);
    std::raise(sig);
}

guarded_file* find(const std::string& path) {
    for (guarded_file& g : guarded)
        if (g.path == path) return &g;
    return nullptr;
}

}  // namespace

void guard_partial_file(const std::string& path, pid_t child) {
    std::lock_guard lock(guard_mutex);
    if (guarded_file* g = find(path))
        g->child = child;
    else
        guarded.push_back({path, file_path(path).wstring(), child});
    if (!handler_installed) {
        handler_installed = SetConsoleCtrlHandler(remove_partial_on_interrupt, TRUE);
        previous_crash_filter = SetUnhandledExceptionFilter(remove_partial_on_crash);
        previous_abort_handler = std::signal(SIGABRT, remove_partial_on_abort);
    }
}

void forget_guarded_child(const std::string& path) {
    std::lock_guard lock(guard_mutex);
    if (guarded_file* g = find(path)) g->child = 0;
}

void unguard_partial_file(const std::string& path) {
    std::lock_guard lock(guard_mutex);
    std::erase_if(guarded, [&](const guarded_file& g) { return g.path == path; });
    if (!guarded.empty()) return;
    if (handler_installed) {
        SetConsoleCtrlHandler(remove_partial_on_interrupt, FALSE);
        SetUnhandledExceptionFilter(previous_crash_filter);
        std::signal(SIGABRT, previous_abort_handler == SIG_ERR ? SIG_DFL : previous_abort_handler);
    }
    handler_installed = false;
}
