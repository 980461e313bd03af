// Opening data files on POSIX systems: see data_file.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pc/data_file.h"
#include "pc/host/clock.h"

// POSIX: opening without waiting (a FIFO with no writer would block the open
// itself), then a look at what was opened; the descriptor checked is the one
// read, so the file cannot be swapped in between.
std::FILE* open_data_file(const char* name, std::string& why, int64_t& size) {
    size = 0;
    why.clear();
    timer_host_turn();
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = std::strerror(errno);
        return nullptr;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
        why = std::strerror(errno);
        close(fd);
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        why = S_ISDIR(info.st_mode) ? "a folder, not a file" : "not a regular file";
        close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = fdopen(fd, "rb");
    if (!file) {
        why = std::strerror(errno);
        close(fd);
        return nullptr;
    }
    size = int64_t(info.st_size);
    return file;
}
