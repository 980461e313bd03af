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
//
// A name given by the user is first followed to what it names
// (find_output_target): a symbolic link is written through, to its target,
// and stays a link; a pipe, a device or one of the program's own descriptors
// (/dev/stdout, /dev/fd/N) has no contents to keep and cannot be renamed
// over, so it is written as it is (open_output).
#pragma once

#include <string>

// Where an output goes.
struct output_target {
    std::string file;     // the name with its links followed (UTF-8, absolute)
    int descriptor = -1;  // a name of this process's descriptor N (/dev/stdout): N
    bool stream = false;  // a pipe, a device or a descriptor: written as it is
};

// Follows the symbolic links of `path` to the file they name, which need not
// exist yet.  Empty string, or why it cannot be an output: a folder, a loop
// of links, or a link in a shared folder (sticky, writable by all, as /tmp)
// that neither this user nor the folder's owner made (the rule Linux keeps
// for such folders: someone else may have planted it).
std::string find_output_target(const std::string& path, output_target& target);

// Opens `target` for writing: a stream as it is, a file through a new
// temporary beside it (its name in `temporary`, as create_beside).  The
// descriptor (close-on-exec), or -1 with errno set.
int open_output(const output_target& target, std::string& temporary);

// What names the same file as `target` does: "dev:inode" of the file there,
// or, where there is none yet, its normalised name.  Two outputs of one run
// with the same identity would overwrite each other.
std::string output_identity(const output_target& target);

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
