// What differs between the systems the native program is built for, as far
// as the host's shared files see it.  platform_posix.cpp and
// platform_win32.cpp each define all of it; the build compiles the one for
// its target.  (The other pairs: the encoder's process behind ffmpeg.h, the
// pipe writer's writes, the partial-file guard, the default data folders,
// and in the PC the console, the timer's resolution and the data files.)
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "viewer/options.h"
#include "pc/host/video.h"

struct SDL_Window;

// The program's arguments as UTF-8 text (viewer/file_names.h).  POSIX: argv
// as it is.  Windows: the command line as the system keeps it, in UTF-16,
// converted (argv there is in the ANSI code page, which turns what it cannot
// hold into question marks).
std::vector<std::string> program_arguments(int argc, char** argv);

// Writes UTF-8 `text` to `stream` (stdout, stderr) so that its names read
// right: on a Windows console as UTF-16 (WriteConsoleW; the C runtime would
// pass its bytes through a code page of its own); elsewhere, and into files
// and pipes, as the bytes they are.
void print_utf8(std::FILE* stream, const std::string& text);

// The host the option table is read for (on_linux or on_windows).
extern const option_host this_host;

// Whether a window can be opened at all (a display to open it on).
bool display_available();

// Whether the show can be drawn as text on standard output: a terminal that
// takes the picture's escape sequences.
bool terminal_picture_possible();

// Descriptors 0, 1 and 2 are the console's.  A program started with one of
// them closed would hand that number to the next file it opens (the frame
// log would take 1 and receive the menu): each closed one is held open on
// the null device.
void hold_standard_descriptors_open();

// Standard error sent to the null device while this lives: what a library
// prints while it opens a device (ALSA's "ALSA lib ..." lines) goes nowhere,
// not over the terminal's picture.  The program's own lines come after.
class quiet_standard_error {
  public:
    quiet_standard_error();
    ~quiet_standard_error();
    quiet_standard_error(const quiet_standard_error&) = delete;
    quiet_standard_error& operator=(const quiet_standard_error&) = delete;

  private:
    int saved = -1;
};

// The picture drawn in this terminal (host/terminal/terminal.h); null where there is
// none to draw in (Windows).
std::unique_ptr<picture_output> make_terminal_output();

// (`path` here and below is UTF-8 text.)
// Creates `path` as a new file and opens it for writing: never an existing
// file, nor through a symbolic link; in binary; not inherited by child
// processes.  A descriptor, or -1 with errno set.
int create_new_file(const std::string& path);

// Opens `path`, which exists and is no regular file (a pipe, a device such
// as /dev/stdout), for writing as it is.  A descriptor, or -1 with errno set.
int open_stream_for_writing(const std::string& path);

// Whether the symbolic link `link` may be followed to write an output: not
// when it lies in a folder writable by all with the sticky bit (/tmp) and
// belongs neither to this user nor to the folder's owner, as Linux's
// fs.protected_symlinks has it.  Always where links have no owners.
bool link_may_be_followed(const std::string& link);

// This process's descriptor `descriptor`, open for writing, duplicated (not
// inherited by child processes).  A descriptor, or -1 with errno set (EBADF:
// not open, or open for reading only).
int duplicate_for_writing(int descriptor);

// Who a file is, whatever its name: "device:file number" of the file `path`
// names (links followed), or of `descriptor` when it is not -1.  Empty when
// there is no such file or the system cannot say.
std::string file_identity(const std::string& path, int descriptor = -1);

// Whether process `pid` is running (or may be: a process of another user).
bool process_running(int64_t pid);

// The calendar time `now` in the local time zone.
std::tm local_time(std::time_t now);

// Descriptors as the C run-time numbers them.  Closes `fd` (-1: nothing).
void close_descriptor(int fd);
// The size of the file open as `fd`, or -1.
int64_t descriptor_file_size(int fd);
// Whether standard error is a terminal (a console), where a progress line
// is redrawn in place.
bool standard_error_is_terminal();

// A lost connection to the display (the X server gone): Xlib would end the
// program from inside whichever call found the loss, with the show's threads
// still running.  Once `window` is open this makes the display's calls fail
// instead and display_connection_lost() true, so the window's next pump ends
// the show in order.  Nothing where the display has no such exit.
void survive_display_loss(SDL_Window* window);
bool display_connection_lost();

// Whether something answers `window`'s request to be fullscreen: under X, a
// window manager (one names itself on the root window); without one the X
// server never resizes the window, while SDL draws for the screen's size
// and the picture lands cropped.  True where the system itself answers.
bool fullscreen_possible(SDL_Window* window);
