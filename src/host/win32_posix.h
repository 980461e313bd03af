// The few POSIX names the host's file and pipe code uses, for Windows, where
// the C runtime offers the same descriptors under other names.  The Windows
// build includes this header ahead of every host source file.
#pragma once

#include <fcntl.h>
#include <io.h>
#include <sys/types.h>

#include <cstdio>
#include <ctime>

// Descriptors that no child process inherits; Windows has no symbolic links
// to refuse in a capture's folder.
#define O_CLOEXEC _O_NOINHERIT
#define O_NOFOLLOW 0
#define O_NOCTTY 0
#define SIGKILL 9

// A pipe in binary mode with room for a megabyte, like a Linux pipe grown
// with F_SETPIPE_SZ.
inline int pipe2(int fds[2], int) { return _pipe(fds, 1 << 20, _O_BINARY | _O_NOINHERIT); }

// Ends an encoder started by spawn_encoder (the signal is ignored: Windows
// has one way to stop a process at once).
int kill(pid_t child, int signal);

inline std::tm* localtime_r(const std::time_t* time, std::tm* out) {
    return localtime_s(out, time) == 0 ? out : nullptr;
}

// Reads at an offset without moving the file position for good.
inline ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
    long long kept = _lseeki64(fd, 0, SEEK_CUR);
    if (_lseeki64(fd, offset, SEEK_SET) < 0) return -1;
    int n = _read(fd, buffer, unsigned(size));
    _lseeki64(fd, kept, SEEK_SET);
    return n;
}
