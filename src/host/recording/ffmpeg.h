// The ffmpeg program as the capture's encoder: finding it, its command line,
// starting it as a child process (an argument vector, no shell) with its
// two inputs on descriptors 3 and 4, and waiting for it.
//
// The process is the platform's: find_on_path to encoder_ended are defined
// by encoder_process_posix.cpp and encoder_process_win32.cpp; ffmpeg.cpp
// has the rest.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct capture_settings;
struct capture_format;

// The full path of `name` found on PATH, or empty.
std::string find_on_path(const std::string& name);

// What to tell the user when find_on_path finds no ffmpeg: what to install.
std::string ffmpeg_missing();

// Whether the encoder is fed RGB (bgr0) frames rather than YUV 4:2:0.
bool encoder_takes_rgb(const capture_settings& settings, const capture_format& format);

// The command line: raw frames of the settings' size at its frame rate on
// descriptor 3 (bgr0 or yuv420p, as encoder_takes_rgb says), 16-bit stereo
// sound at the mix rate on descriptor 4 when the format has sound, encoded
// into `output_path` as the format asks.  A GIF is made in two more steps:
// this writes its frames exactly (RGB in Matroska), then the palette is
// made from them and the GIF written with it.
std::vector<std::string> ffmpeg_arguments(const std::string& ffmpeg,
                                          const capture_settings& settings,
                                          const capture_format& format,
                                          const std::string& output_path);
std::vector<std::string> gif_palette_arguments(const std::string& ffmpeg,
                                               const std::string& frames_path,
                                               const std::string& palette_path);
std::vector<std::string> gif_arguments(const std::string& ffmpeg, const std::string& frames_path,
                                       const std::string& palette_path,
                                       const std::string& output_path);

// Moves a descriptor above the standard ones and above the numbers the child
// will use (3 and 4), close-on-exec, so that the child's dup2 always copies
// it and no pipe end leaks into the child.  -1 stays -1.
int high_fd(int fd);

// A temporary file for ffmpeg's messages, open as a high descriptor and
// without a name once made, so nothing of it is left however the program
// ends.  -1 (errno set) when none can be made.
int anonymous_log_file();

// Starts args[0] with standard input and output on /dev/null, standard error
// on log_fd, video_fd as descriptor 3 and sound_fd as 4.  0 on success, else
// the errno of the failure.
int spawn_encoder(const std::vector<std::string>& args, int log_fd, int video_fd, int sound_fd,
                  pid_t& pid);

// A pipe for the child's input whose ends no child inherits by itself
// (with room for a megabyte where the system lets it grow).  0, or -1 with
// errno set.
int make_encoder_pipe(int fds[2]);

// Ends the child at once (encoder_ended then reports it).
void stop_encoder(pid_t child);

// The processor time the child has used so far (user and system, in the
// system's own units: a mark that grows while it works).  False where the
// system does not say.
bool encoder_processor_time(pid_t child, uint64_t& time);

// How far into the file `path` the child has read (the GIF's passes read the
// kept frames from start to end).  False where the system does not say.
bool encoder_read_position(pid_t child, const std::string& path, uint64_t& position);

// Whether the child has ended, waiting up to wait_ms for it.  Once it has,
// `how` is empty for status 0, else how it ended (or that it was lost).
bool encoder_ended(pid_t child, int wait_ms, std::string& how);

// Waits for the child.  Empty string if it exited with status 0, else how it
// ended.  While it runs, `progress` is asked for a mark of its output; a child
// whose mark stays the same for stall_ms has hung and is killed.
std::string wait_for_encoder(pid_t child, int stall_ms, const std::function<uint64_t()>& progress);

// The last `count` non-empty lines of the file open as fd, each on a new
// line after two spaces: what the encoder said before it failed.
std::string last_lines(int fd, int count);
