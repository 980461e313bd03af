// Opening data files: see data_file.h.
#include "pc/data_file.h"

#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifndef _WIN32
// POSIX: opening without waiting (a FIFO with no writer would block the open
// itself), then a look at what was opened; the descriptor checked is the one
// read, so the file cannot be swapped in between.
std::FILE* open_regular_file(const char* name, std::string& why, int64_t& size) {
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = std::strerror(errno);
        return nullptr;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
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
#endif

}  // namespace

std::FILE* open_data_file(const char* name, std::string& why, int64_t& size) {
    size = 0;
    why.clear();
#ifndef _WIN32
    return open_regular_file(name, why, size);
#else
    // Windows has no FIFOs in the file system; devices are refused by name by
    // the C library's own checks.  Only folders need turning away here.
    std::FILE* file = std::fopen(name, "rb");
    if (!file) {
        why = std::strerror(errno);
        return nullptr;
    }
    if (std::fseek(file, 0, SEEK_END) != 0 || (size = std::ftell(file)) < 0) {
        why = "not a regular file";
        std::fclose(file);
        return nullptr;
    }
    std::rewind(file);
    return file;
#endif
}
