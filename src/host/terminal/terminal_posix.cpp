// The picture in the terminal: see terminal.h.
#include "host/terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "viewer/time_keys.h"
#include "pc/host/console.h"
#include "pc/host/keyboard.h"
#include "player/show_clock.h"
#include "pc/keyboard.h"
#include "pc/video.h"

namespace {

// The alternate screen, no cursor, no line wrap (a cell in the last column
// must not move the cursor on), and back.  The way back starts with CAN,
// which ends any escape sequence a cut-short write may have left open.
constexpr char enter_sequence[] = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m";
constexpr char leave_sequence[] = "\x18\x1b[0m\x1b[?2026l\x1b[?7h\x1b[?25h\x1b[?1049l";
// Terminals that know it show a frame in one piece (others ignore it).
constexpr char begin_update[] = "\x1b[?2026h";
constexpr char end_update[] = "\x1b[?2026l";

// Shared with the console's hooks, which run in signal handlers: only
// lock-free atomics and write(2) there.
int screen_fd = 1;
std::atomic<bool> showing{false};              // between start() and stop()
std::atomic<bool> on_alternate_screen{false};  // entered and not left
std::atomic<bool> writing{false};              // the writer thread is inside write()
std::atomic<bool> halted{false};               // put back for good: write no more
std::atomic<bool> paused{false};               // stopped (Ctrl-Z) until continued
std::atomic<bool> redraw{false};               // every cell again at the next frame
std::atomic<bool> resized{false};              // SIGWINCH: lay out again
std::atomic<bool> abandon_write{false};        // a frame still going out is given up

int64_t monotonic_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Writes through a descriptor that never blocks: while the terminal takes
// nothing, it waits in steps of 20 ms until `give_up` (a monotonic time in
// ms, or -1 for no limit) or until `abandon` is set.  1 written, 0 given up,
// -1 the terminal is gone (a write error).
int write_all(int fd, const char* data, size_t size, int64_t give_up,
              const std::atomic<bool>* abandon = nullptr) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if ((abandon && *abandon) || (give_up >= 0 && monotonic_ms() >= give_up)) return 0;
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 20);
        } else {
            return -1;
        }
    }
    return 1;
}

// The console calls this on every way out (for good) and when the program
// is stopped (Ctrl-Z), from signal handlers too.  It stops further frames,
// has a frame still going out given up, and waits briefly for the writer to
// step out of write(), so nothing of the picture follows the way back (whose
// CAN closes any sequence the cut frame left open).  A crash inside write()
// must not hang here, hence the limit.
void leave_alternate_screen(bool for_good) {
    (for_good ? halted : paused) = true;
    abandon_write = true;
    int64_t give_up = monotonic_ms() + 200;
    while (writing && monotonic_ms() < give_up) {
        timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
    if (on_alternate_screen.exchange(false))
        write_all(screen_fd, leave_sequence, sizeof leave_sequence - 1, monotonic_ms() + 1000);
}

// The program continues after a stop: the picture takes the screen again.
void resume_alternate_screen() {
    if (!showing || halted || !paused) return;
    on_alternate_screen = true;
    write_all(screen_fd, enter_sequence, sizeof enter_sequence - 1, monotonic_ms() + 300);
    redraw = true;
    abandon_write = false;
    paused = false;
}

void on_window_change(int) { resized = true; }

// Signals sent to the process are handled by the show's threads, never by
// the writer, so a handler never interrupts a frame on its way out.
void block_process_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGTSTP, SIGCONT, SIGALRM, SIGUSR1,
                    SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO, SIGPWR})
        sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void terminal_size(int fd, int& cols, int& rows, double& pixel_aspect) {
    cols = 0;
    rows = 0;
    pixel_aspect = 1.0;
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        cols = size.ws_col;
        rows = size.ws_row;
        // Terminals that know their cells' size in pixels say so.
        if (size.ws_xpixel > 0 && size.ws_ypixel > 0)
            pixel_aspect =
                std::clamp(double(size.ws_ypixel) * cols / (2.0 * size.ws_xpixel * rows), 0.5, 2.0);
        return;
    }
    const char* columns = std::getenv("COLUMNS");
    const char* lines = std::getenv("LINES");
    cols = columns ? std::atoi(columns) : 0;
    rows = lines ? std::atoi(lines) : 0;
    if (cols <= 0 || cols > 1000) cols = 80;
    if (rows <= 0 || rows > 1000) rows = 24;
}

bool terminal_says_true_colour() {
    const char* value = std::getenv("COLORTERM");
    if (!value) return false;
    return std::strstr(value, "truecolor") || std::strstr(value, "24bit");
}

}  // namespace

// ---- the output ----

terminal_output::terminal_output(int fd)
    : fd_(fd),
      true_colour_(terminal_says_true_colour()),
      keys_from_stdin_(isatty(STDIN_FILENO) != 0),
      newest_(size_t(screen_pixels), 0) {}

terminal_output::~terminal_output() { stop(); }

void terminal_output::mode_set(int mode) {
    if (video_mode_is_graphics(mode))
        start();
    else
        stop();
}

void terminal_output::frame(const presented_frame& frame) {
    {
        std::lock_guard lock(mutex_);
        if (!writer_.joinable()) return;
        std::memcpy(newest_.data(), frame.screen(), screen_bytes);
        fresh_ = true;
    }
    wake_.notify_one();
}

void terminal_output::start() {
    if (writer_.joinable()) return;
    // A description of the terminal of our own that never blocks, so a
    // terminal that takes nothing (stopped with Ctrl-S, a stalled link, a
    // pipe nobody reads) never holds up the show or its end.  The shared
    // one stays as it is for the shell and the console.
    // Only a terminal is opened again by its name: a file reopened would
    // start at its beginning and write over what it holds.
    out_fd_ = -1;
    if (const char* name = isatty(fd_) ? ttyname(fd_) : nullptr)
        out_fd_ = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (out_fd_ < 0) out_fd_ = fd_;
    screen_fd = out_fd_;
    abandon_write = false;
    halted = false;
    paused = false;
    showing = true;
    console_set_screen_hooks(leave_alternate_screen, resume_alternate_screen);
    on_alternate_screen = true;
    write_all(out_fd_, enter_sequence, sizeof enter_sequence - 1, monotonic_ms() + 300);
    struct sigaction action {};
    action.sa_handler = on_window_change;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    saved_winch_ = std::make_unique<struct sigaction>();
    sigaction(SIGWINCH, &action, saved_winch_.get());
    resized = true;  // lay out at the first frame
    std::fill(newest_.begin(), newest_.end(), 0);
    stopping_ = false;
    fresh_ = true;  // black until the first frame arrives
    shown_.clear();
    writer_ = std::thread([this] { writer_loop(); });
}

void terminal_output::stop() {
    if (!writer_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    abandon_write = true;
    wake_.notify_one();
    writer_.join();
    if (saved_winch_) sigaction(SIGWINCH, saved_winch_.get(), nullptr);
    showing = false;
    // Back in text mode the console writes to the terminal and waits for it
    // like any program; the way back to the main screen must not be lost
    // before its text, so it waits too.
    halted = true;
    if (on_alternate_screen.exchange(false))
        write_all(fd_, leave_sequence, sizeof leave_sequence - 1, -1);
    screen_fd = fd_;
    if (out_fd_ != fd_) close(out_fd_);
    out_fd_ = -1;
}

void terminal_output::writer_loop() {
    using clock = std::chrono::steady_clock;
    block_process_signals();
    pthread_setname_np(pthread_self(), "zax-terminal");
    const auto period = std::chrono::microseconds(1000000 / terminal_frame_rate);
    std::vector<uint32_t> picture(size_t(screen_pixels), 0);
    bool have_picture = false;
    auto next_due = clock::now();
    for (;;) {
        std::unique_lock lock(mutex_);
        // Wait for the next due time, then for a picture; look at the keys
        // at least every 20 ms meanwhile.
        if (clock::now() < next_due)
            wake_.wait_until(lock, next_due, [&] { return stopping_; });
        else
            wake_.wait_for(lock, std::chrono::milliseconds(20),
                           [&] { return stopping_ || fresh_; });
        if (stopping_) break;
        bool got = fresh_ && clock::now() >= next_due;
        if (got) {
            picture.swap(newest_);
            fresh_ = false;
        }
        lock.unlock();

        read_keys();
        bool relayout = resized.exchange(false);
        if (relayout) {
            int cols, rows;
            double aspect;
            terminal_size(fd_, cols, rows, aspect);
            terminal_layout l = layout_terminal(cols, rows, aspect);
            relayout = l.cols != layout_.cols || l.rows != layout_.rows || l.w != layout_.w ||
                       l.h != layout_.h || shown_.empty();
            layout_ = l;
        }
        if (redraw.exchange(false)) relayout = true;
        // The time overlay changed (a key, or a paused show's status): the
        // picture again with it, though no frame came.
        const bool overlay_changed = time_overlay_changed();
        if (got || (relayout && have_picture) || (overlay_changed && have_picture)) {
            next_due = clock::now() + period;
            have_picture = true;
            if (time_overlay_visible()) {
                overlaid_ = picture;
                draw_time_overlay(overlaid_.data(), viewer_host::terminal);
                draw(overlaid_, relayout);
            } else {
                draw(picture, relayout);
            }
        }
    }
}

void terminal_output::draw(const std::vector<uint32_t>& picture, bool full) {
    if (halted || paused) return;
    scaler_.resize(layout_.w, layout_.h);
    scaled_.resize(size_t(layout_.w) * size_t(layout_.h));
    scaler_.scale(picture.data(), scaled_.data());
    terminal_cells(layout_, scaled_.data(), true_colour_, cells_);
    // CAN first: a frame given up half-way may have left a sequence open.
    out_.clear();
    if (full) out_ += '\x18';
    out_ += begin_update;
    if (full) {
        shown_.clear();
        out_ += "\x1b[0m\x1b[2J";
    }
    size_t before = out_.size();
    encode_cells(cells_, layout_.cols, true_colour_, terminal_colour_slack, shown_, out_);
    if (out_.size() == before) return;
    out_ += end_update;
    writing = true;
    if (!halted && !paused && write_all(out_fd_, out_.data(), out_.size(), -1, &abandon_write) < 0)
        halted = true;  // the terminal is gone: the show goes on unseen
    writing = false;
}

// The keys as split_terminal_keys (terminal.h) finds them.  The time keys
// (time_keys.h) work the show's clock; Esc reaches port 60h held, as a
// terminal reports no release.
void terminal_output::read_keys() {
    if (!keys_from_stdin_) return;
    std::string bytes;
    auto more = [&](std::string& into, int milliseconds) {
        char chunk[256];
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, milliseconds) <= 0) return false;
        ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            keys_from_stdin_ = got < 0 && (errno == EINTR || errno == EAGAIN);
            return false;
        }
        into.append(chunk, size_t(got));
        return true;
    };
    if (!more(bytes, 0)) return;
    split_terminal_keys(
        bytes, [&](std::string& into) { return more(into, 30); },
        [&](std::string_view key) {
            const time_action action = terminal_time_key(key);
            if (action == time_action::end_show) {
                // Posted like every request: stamped on the show's thread.  Held: a
                // terminal reports no release.
                show_post({show_request::key, scan_escape});
                show_post({show_request::resume});  // a paused show could not run out
            } else if (is_clock_action(action) || action == time_action::help) {
                // A terminal marks no repeat: the same key again within
                // 60 ms is one held (auto-repeat comes every 30-50 ms).
                static time_action previous = time_action::none;
                static int64_t previous_ms = 0;
                const int64_t now = monotonic_ms();
                time_act(action, action == previous && now - previous_ms < 60);
                previous = action;
                previous_ms = now;
            }
        });
}
