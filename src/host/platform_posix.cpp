// The platform seam on Linux and other POSIX systems.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/platform.h"
#include "host/terminal.h"

const option_host this_host = on_linux;

std::vector<std::string> program_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void print_utf8(std::FILE* stream, const std::string& text) { std::fputs(text.c_str(), stream); }

bool display_available() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

// A terminal that draws no colours or moves no cursor (TERM=dumb, an Emacs
// shell buffer) would show the picture's escape sequences as text.
bool terminal_picture_possible() {
    const char* term = std::getenv("TERM");
    return isatty(STDOUT_FILENO) && !(term && std::strcmp(term, "dumb") == 0);
}

std::unique_ptr<picture_output> make_terminal_output() {
    return std::make_unique<terminal_output>();
}

int create_new_file(const std::string& path) {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
}

int open_stream_for_writing(const std::string& path) {
    return open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
}

std::tm local_time(std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

void hold_standard_descriptors_open() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int held = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (held >= 0 && held != fd) close(held);  // not the lowest free number: leave it
    }
}
