// The platform seam on Linux and other POSIX systems.
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/platform.h"
#include "host/terminal/terminal.h"

// Read by the option table in place of on_windows on these systems.
const option_host this_host = on_linux;

// Each of the argc C strings is copied as it is, with no conversion, since POSIX arguments are
// already the bytes the names have.
std::vector<std::string> program_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void print_utf8(std::FILE* stream, const std::string& text) { std::fputs(text.c_str(), stream); }

// A variable that is set but empty counts as absent; either an X11 or a Wayland display is enough.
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
    // O_EXCL with O_CREAT fails with EEXIST when anything is at `path`, a dangling link included,
    // so an existing file is never truncated; the mode 0666 is narrowed by the umask.
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
}

int open_stream_for_writing(const std::string& path) {
    // Without O_CREAT a missing path fails with ENOENT; O_NOCTTY keeps a terminal device opened
    // here from becoming the controlling terminal.
    return open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
}

bool link_may_be_followed(const std::string& link) {
    struct stat own, folder;
    if (lstat(link.c_str(), &own) != 0) return true;  // gone: nothing is followed
    // The folder keeps its trailing slash: "/tmp/x" gives "/tmp/", while "x" gives "" and is
    // looked up as ".".
    std::string parent = link.substr(0, link.find_last_of('/') + 1);
    if (stat(parent.empty() ? "." : parent.c_str(), &folder) != 0) return true;
    // A folder like /tmp with mode 1777 has both the sticky bit and other-write, so it counts as
    // shared.
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !shared || own.st_uid == geteuid() || own.st_uid == folder.st_uid;
}

int duplicate_for_writing(int descriptor) {
    int flags = fcntl(descriptor, F_GETFL);
    if (flags == -1) return -1;
    // A descriptor opened read-only is reported as EBADF, matching what the header promises.
    if ((flags & O_ACCMODE) == O_RDONLY) {
        errno = EBADF;
        return -1;
    }
    // The lowest free number from 3 up, so the copy never takes one of the standard descriptors.
    return fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
}

std::string file_identity(const std::string& path, int descriptor) {
    struct stat info;
    // Device 2049 and inode 1234 give "2049:1234"; stat follows links, so two names of one file
    // give the same text.
    if ((descriptor >= 0 ? fstat(descriptor, &info) : stat(path.c_str(), &info)) != 0) return {};
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

bool process_running(int64_t pid) {
    // A number that pid_t cannot hold, or one at or below zero (which kill reads as a group), is
    // never probed.
    if (pid <= 0 || pid != int64_t(pid_t(pid))) return false;
    // Signal 0 only checks; EPERM means the process exists but belongs to another user.
    return kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

std::tm local_time(std::time_t now) {
    std::tm local{};
    // If localtime_r fails, the zeroed tm is returned.
    localtime_r(&now, &local);
    return local;
}

void hold_standard_descriptors_open() {
    for (int fd = 0; fd <= 2; ++fd) {
        // Only EBADF means the number is closed; any other failure leaves it alone.
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open takes the lowest free number, and going from 0 to 2 means a closed one is that
        // lowest number.
        int held = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (held >= 0 && held != fd) close(held);  // not the lowest free number: leave it
    }
}

quiet_standard_error::quiet_standard_error() {
    // Flushed first so lines already buffered still reach the real standard error.
    std::fflush(stderr);
    saved = dup(STDERR_FILENO);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // If either call failed, standard error is left where it was.
    if (saved >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
}

quiet_standard_error::~quiet_standard_error() {
    if (saved < 0) return;
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
}

void close_descriptor(int fd) {
    if (fd >= 0) close(fd);
}

int64_t descriptor_file_size(int fd) {
    struct stat info;
    return fd >= 0 && fstat(fd, &info) == 0 ? int64_t(info.st_size) : -1;
}

bool standard_error_is_terminal() { return isatty(STDERR_FILENO); }

// The handlers only note the loss; they are looked up in the libX11 SDL has
// loaded (none: an older Xlib or another video driver, nothing to do).
namespace {

// Atomic because Xlib calls the handlers from whichever thread found the loss, while the window's
// pump reads the flag.
std::atomic<bool> x_display_gone{false};

[[maybe_unused]] int note_io_error(void*) {
    x_display_gone = true;
    return 0;
}
[[maybe_unused]] void note_io_error_exit(void*, void*) { x_display_gone = true; }

}  // namespace

bool display_connection_lost() { return x_display_gone; }

bool fullscreen_possible([[maybe_unused]] SDL_Window* window) {
#ifdef SDL_VIDEO_DRIVER_X11
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    // Other drivers, such as Wayland, answer fullscreen themselves.
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
    // RTLD_NOLOAD only finds the library SDL already loaded, never a second copy; dlclose below
    // just drops this reference.
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!x11) return true;
    auto intern = reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(dlsym(x11, "XInternAtom"));
    auto property = reinterpret_cast<int (*)(Display*, Window, Atom, long, long, Bool, Atom, Atom*,
                                             int*, unsigned long*, unsigned long*, unsigned char**)>(
        dlsym(x11, "XGetWindowProperty"));
    auto release = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XFree"));
    bool answered = true;
    if (intern && property && release) {
        // An EWMH window manager keeps _NET_SUPPORTING_WM_CHECK on the root.
        Display* display = info.info.x11.display;
        // With only_if_exists, the atom is 0 when no client ever created it, so no window manager
        // is there.
        Atom check = intern(display, "_NET_SUPPORTING_WM_CHECK", True);
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        // One long of the property is asked for; any item returned means a window manager has set
        // it.
        answered = check != 0 &&
                   property(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType,
                            &type, &format, &items, &left, &data) == Success &&
                   items > 0;
        if (data) release(data);
    }
    dlclose(x11);
    return answered;
#else
    return true;
#endif
}

void survive_display_loss([[maybe_unused]] SDL_Window* window) {
#ifdef SDL_VIDEO_DRIVER_X11  // an SDL that can drive X at all
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!x11) return;
    using io_handler = int (*)(void*);
    using exit_handler = void (*)(void*, void*);
    auto set_io = reinterpret_cast<io_handler (*)(io_handler)>(dlsym(x11, "XSetIOErrorHandler"));
    auto set_exit = reinterpret_cast<void (*)(void*, exit_handler, void*)>(
        dlsym(x11, "XSetIOErrorExitHandler"));
    // Without the exit handler (Xlib before 1.7) Xlib exits anyway: keep its own message.
    if (set_io && set_exit) {
        // Both are set only together, so Xlib's own handling stays in place when either is
        // missing.
        set_io(note_io_error);
        set_exit(info.info.x11.display, note_io_error_exit, nullptr);
    }
    dlclose(x11);
#endif
}
