// Removing a capture's partial file when the console is interrupted
// (Ctrl-C, Ctrl-Break, the console window closed), on a crash and on an
// abort.  See partial_file_guard.h.
//
// Windows runs console handlers on a thread of their own, so the handler may
// stop the encoder and delete the file directly.
#include <windows.h>

#include <csignal>
#include <mutex>

#include "host/partial_file_guard.h"
#include "host/win32_posix.h"

namespace {

std::mutex guard_mutex;
std::string guarded_partial;
pid_t guarded_child = 0;
bool handler_installed = false;
LPTOP_LEVEL_EXCEPTION_FILTER previous_crash_filter = nullptr;
void (*previous_abort_handler)(int) = SIG_DFL;

void remove_partial(std::unique_lock<std::mutex>& lock) {
    if (!lock.owns_lock()) return;  // the crash came while the guard was being changed
    // The encoder first, so that it cannot finish the file after it is removed.
    if (guarded_child > 0) kill(guarded_child, SIGKILL);
    if (!guarded_partial.empty()) DeleteFileA(guarded_partial.c_str());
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

}  // namespace

void guard_partial_file(const std::string& path, pid_t child) {
    std::lock_guard lock(guard_mutex);
    guarded_partial = path;
    guarded_child = child;
    if (!handler_installed) {
        handler_installed = SetConsoleCtrlHandler(remove_partial_on_interrupt, TRUE);
        previous_crash_filter = SetUnhandledExceptionFilter(remove_partial_on_crash);
        previous_abort_handler = std::signal(SIGABRT, remove_partial_on_abort);
    }
}

void forget_guarded_child() {
    std::lock_guard lock(guard_mutex);
    guarded_child = 0;
}

void unguard_partial_file() {
    std::lock_guard lock(guard_mutex);
    if (handler_installed) {
        SetConsoleCtrlHandler(remove_partial_on_interrupt, FALSE);
        SetUnhandledExceptionFilter(previous_crash_filter);
        std::signal(SIGABRT, previous_abort_handler == SIG_ERR ? SIG_DFL : previous_abort_handler);
    }
    handler_installed = false;
    guarded_partial.clear();
    guarded_child = 0;
}
