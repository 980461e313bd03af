// The pipe writer's writes on Windows: a pipe in no-wait mode, short sleeps
// with a limit while it is full.
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "host/recording/pipe_writer.h"

void pipe_writer::make_writes_return_at_once() {
    // Writes never block: a full pipe takes nothing and the thread waits
    // for room, with a limit.  (Without the mode the writes block as before.)
    DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    SetNamedPipeHandleState(HANDLE(_get_osfhandle(fd_)), &mode, nullptr, nullptr);
}

void pipe_writer::enter_writer_thread() {}  // a gone reader fails the write: no signal

// A pipe in no-wait mode takes what fits and says how much; a full one takes
// nothing.  The reader gone fails the write (EPIPE).
bool pipe_writer::write_all(const uint8_t* p, size_t n) {
    HANDLE pipe = HANDLE(_get_osfhandle(fd_));
    ULONGLONG last_progress = GetTickCount64();
    while (n > 0) {
        DWORD done = 0;
        if (!WriteFile(pipe, p, DWORD(std::min<size_t>(n, 1 << 20)), &done, nullptr)) {
            DWORD error = GetLastError();
            error_ = error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE ? EPIPE : EIO;
            return false;
        }
        if (done > 0) {
            p += done;
            n -= done;
            last_progress = GetTickCount64();
            continue;
        }
        if (GetTickCount64() - last_progress > ULONGLONG(stall_ms_)) {
            error_ = ETIMEDOUT;
            return false;
        }
        Sleep(1);  // the child is busy with what it has: room comes soon
    }
    return true;
}
