// Opening the show's data files (the module, the pictures) for reading, as
// DOS opened them: only ordinary files.  A FIFO would block the open or the
// read for ever, a device such as /dev/zero never ends, and a folder has no
// bytes, so none of them is opened.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Opens `name` (UTF-8, relative to the current folder) for reading in binary.
// Null when it cannot be opened or is not a regular file, with the reason in
// `why`; otherwise `size` holds its length in bytes.
std::FILE* open_data_file(const char* name, std::string& why, int64_t& size);
