// The files the program writes (the frame log, the capture, screenshots)
// appear under their names only whole.  Each is written under a temporary
// name of its own beside the final one, created exclusively (no other run,
// no file already there, no symbolic link planted under it is ever written
// through), and renamed into place when complete: the rename is the only
// step that touches the final name, so two runs writing the same name never
// mix their bytes, the last complete one wins, and a run that fails leaves
// what was there before.
//
//   std::string temporary;
//   int fd = create_beside(path, temporary);     // -1: errno says why
//   ... write through fd ...
//   if (std::string error = move_into_place(temporary, path); !error.empty()) ...
#pragma once

#include <string>

// Creates ".<stem>.<unique>.partial<extension>" in the folder of `path`
// (the extension kept, for programs that go by it), open for writing.
// Returns the descriptor (close-on-exec) and the name in `temporary`, or -1
// with errno set.
int create_beside(const std::string& path, std::string& temporary);

// Renames `temporary` to `path`, replacing what was there.  Empty string on
// success, else the reason (the temporary file is then removed).
std::string move_into_place(const std::string& temporary, const std::string& path);

// The show's data files in `data_dir` (the module, the pictures) that
// `path` would overwrite: the first one it names, or an empty string.  An
// output must never be one of them.
std::string data_file_named_by(const std::string& path, const std::string& data_dir);
