// Removing a capture's partial file when the console is interrupted
// (Ctrl-C, Ctrl-Break, the console window closed).  See partial_file_guard.h.
//
// Windows runs console handlers on a thread of their own, so the handler may
// stop the encoder and delete the file directly.
#include <windows.h>

#include <mutex>

#include "host/partial_file_guard.h"
#include "host/win32_posix.h"

namespace {

std::mutex guard_mutex;
std::string guarded_partial;
pid_t guarded_child = 0;
bool handler_installed = false;

BOOL WINAPI remove_partial_on_interrupt(DWORD) {
    std::lock_guard lock(guard_mutex);
    // The encoder first, so that it cannot finish the file after it is removed.
    if (guarded_child > 0) kill(guarded_child, SIGKILL);
    if (!guarded_partial.empty()) DeleteFileA(guarded_partial.c_str());
    return FALSE;  // the next handler (the console's restore, then the default) runs
}

}  // namespace

void guard_partial_file(const std::string& path, pid_t child) {
    std::lock_guard lock(guard_mutex);
    guarded_partial = path;
    guarded_child = child;
    if (!handler_installed)
        handler_installed = SetConsoleCtrlHandler(remove_partial_on_interrupt, TRUE);
}

void forget_guarded_child() {
    std::lock_guard lock(guard_mutex);
    guarded_child = 0;
}

void unguard_partial_file() {
    std::lock_guard lock(guard_mutex);
    if (handler_installed) SetConsoleCtrlHandler(remove_partial_on_interrupt, FALSE);
    handler_installed = false;
    guarded_partial.clear();
    guarded_child = 0;
}
