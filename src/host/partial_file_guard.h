// While a capture runs, an interrupt (Ctrl-C, SIGTERM, a hang-up), a quit,
// a crash or an abort must not leave a half-written video behind: the guard
// stops the encoder and removes its partial file, then lets the previous
// handler do its work.  One capture at a time is guarded.
#pragma once

#include <sys/types.h>

#include <string>

void guard_partial_file(const std::string& path, pid_t child);
// The child has been waited for: its number may be given to another process.
void forget_guarded_child();
// The capture is over (kept or removed): the previous handlers come back.
void unguard_partial_file();
