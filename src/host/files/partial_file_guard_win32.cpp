// Removing a capture's partial file when the console is interrupted
// (Ctrl-C, Ctrl-Break, the console window closed), on a crash and on an
// abort.  See partial_file_guard.h.
//
// Windows runs console handlers on a thread of their own, so the handler may
// stop the encoder and delete the file directly.
#include <windows.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <vector>

#include "host/files/partial_file_guard.h"
#include "host/recording/ffmpeg.h"
#include "viewer/file_names.h"

namespace {

struct guarded_file {
    std::string path;
    std::wstring wide_path;  // made when guarded: the handlers only call DeleteFileW
    pid_t child = 0;
};
std::mutex guard_mutex;
// The thread holding guard_mutex (0: none).  A crash or an abort on that
// thread must not try the lock again: try_lock by its owner is undefined.
std::atomic<DWORD> guard_owner{0};
std::vector<guarded_file> guarded;
// The three handlers go in together, once, and come out together; the
// console's may fail on its own (no console) and is taken out only if it
// went in.
bool handlers_installed = false;
bool console_handler_installed = false;
LPTOP_LEVEL_EXCEPTION_FILTER previous_crash_filter = nullptr;
void (*previous_abort_handler)(int) = SIG_DFL;

// guard_mutex held, with its owner known.
struct guard_lock {
    std::lock_guard<std::mutex> lock{guard_mutex};
    guard_lock() { guard_owner = GetCurrentThreadId(); }
    ~guard_lock() { guard_owner = 0; }
};

// For a crash or an abort: the lock unless this thread holds it already.
std::unique_lock<std::mutex> lock_unless_mine() {
    if (guard_owner.load() == GetCurrentThreadId()) return {};
    return std::unique_lock<std::mutex>(guard_mutex, std::try_to_lock);
}

void remove_partial(std::unique_lock<std::mutex>& lock) {
    if (!lock.owns_lock()) return;  // the crash came while the guard was being changed
    // The writers first, so that none can finish its file after it is removed.
    for (const guarded_file& g : guarded)
        if (g.child > 0) stop_encoder(g.child);
    for (const guarded_file& g : guarded) DeleteFileW(g.wide_path.c_str());
}

BOOL WINAPI remove_partial_on_interrupt(DWORD) {
    std::unique_lock lock(guard_mutex);  // a thread of its own: never the holder
    remove_partial(lock);
    return FALSE;  // the next handler (the console's restore, then the default) runs
}

// A crash may have come with the lock held: never wait for it.
LONG WINAPI remove_partial_on_crash(EXCEPTION_POINTERS* exception) {
    {
        std::unique_lock lock = lock_unless_mine();
        remove_partial(lock);
    }
    return previous_crash_filter ? previous_crash_filter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

void remove_partial_on_abort(int sig) {
    {
        std::unique_lock lock = lock_unless_mine();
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
    guard_lock lock;
    if (guarded_file* g = find(path))
        g->child = child;
    else
        guarded.push_back({path, file_path(path).wstring(), child});
    if (!handlers_installed) {
        // Installed once, whatever the console says: installed again, the
        // filter would save itself as the previous one (endless on a crash).
        handlers_installed = true;
        console_handler_installed =
            SetConsoleCtrlHandler(remove_partial_on_interrupt, TRUE) != FALSE;
        previous_crash_filter = SetUnhandledExceptionFilter(remove_partial_on_crash);
        previous_abort_handler = std::signal(SIGABRT, remove_partial_on_abort);
    }
}

void forget_guarded_child(const std::string& path) {
    guard_lock lock;
    if (guarded_file* g = find(path)) g->child = 0;
}

void unguard_partial_file(const std::string& path) {
    guard_lock lock;
    std::erase_if(guarded, [&](const guarded_file& g) { return g.path == path; });
    if (!guarded.empty() || !handlers_installed) return;
    if (console_handler_installed) SetConsoleCtrlHandler(remove_partial_on_interrupt, FALSE);
    SetUnhandledExceptionFilter(previous_crash_filter);
    std::signal(SIGABRT, previous_abort_handler == SIG_ERR ? SIG_DFL : previous_abort_handler);
    console_handler_installed = false;
    handlers_installed = false;
}
