// The platform seam on Windows.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "host/platform.h"

const option_host this_host = on_windows;

bool display_available() { return true; }  // Windows always has its desktop

// The picture in the console is drawn with POSIX terminal sequences only.
bool terminal_picture_possible() { return false; }

std::unique_ptr<picture_output> make_terminal_output() { return nullptr; }

// Windows has no symbolic links a program of ours could be led through here.
int create_new_file(const std::string& path) {
    return _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                 _S_IREAD | _S_IWRITE);
}

int open_stream_for_writing(const std::string& path) {
    return _open(path.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
}

std::tm local_time(std::time_t now) {
    std::tm local{};
    localtime_s(&local, &now);
    return local;
}

void hold_standard_descriptors_open() {
    // The C runtime's descriptors: a closed one has no handle behind it.
    for (int fd = 0; fd <= 2; ++fd) {
        if (_get_osfhandle(fd) != -1) continue;
        int held = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
        if (held >= 0 && held != fd) _close(held);
    }
}
