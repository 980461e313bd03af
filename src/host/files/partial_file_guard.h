// While an output file is being written under its temporary name (a
// capture, the frame log), an interrupt (Ctrl-C, SIGTERM, a hang-up), a
// quit, a crash or an abort must not leave the half-written file behind: the
// guard stops the file's writer (the encoder) and removes the file, then lets
// the previous handler do its work.  Several files may be guarded at once;
// each is known by its path.
#pragma once

#include <sys/types.h>

#include <string>

// Guards `path`; `child` (or 0) is a process writing it, stopped first.
void guard_partial_file(const std::string& path, pid_t child = 0);
// The child writing `path` has been waited for: its number may be given to
// another process.
void forget_guarded_child(const std::string& path);
// `path` is finished (kept or removed): it is no longer guarded.  When no file
// is left, the previous handlers come back.
void unguard_partial_file(const std::string& path);
