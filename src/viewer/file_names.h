// File names are UTF-8 text everywhere in the host: as the command line
// gives them (Windows's UTF-16 command line is converted on the way in), as
// the messages print them, as the outputs keep them.  std::filesystem takes
// and gives them through these helpers, which say UTF-8 on every system: a
// plain std::string path would be read on Windows in the ANSI code page,
// which cannot hold "Jürgen" beside "データ", and every call would go
// through the system's narrow ("A") functions.  On POSIX systems the bytes
// pass unchanged.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

// The path named by UTF-8 `name` (wide on Windows, the same bytes elsewhere).
inline std::filesystem::path file_path(const std::string& name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

// A path as UTF-8 text, for messages and for file_path.
inline std::string file_name_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Removes the file `name` if it is there; false when it was there and stays.
inline bool remove_file(const std::string& name) {
    std::error_code error;
    std::filesystem::remove(file_path(name), error);
    return !error;
}
