// Output files written whole: see output_file.h.
#include "host/output_file.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>

#include "host/file_names.h"
#include "host/platform.h"
#include "pictures/picture_files.h"

namespace fs = std::filesystem;

namespace {

// Sixteen letters and digits: a name no other run picks.  The process, the
// time and a counter make it unique here; the random part makes it
// unguessable for anyone else.
std::string unique_part() {
    // The counter changes on every call and the seed is drawn once; the process id and the clock
    // tell runs apart.
    static std::atomic<uint64_t> counter{0};
    static const uint64_t seed = [] {
        std::random_device device;
        return (uint64_t(device()) << 32) ^ device();
    }();
    uint64_t mix = seed ^ (uint64_t(getpid()) << 40) ^ uint64_t(counter.fetch_add(1)) ^
                   uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    std::mt19937_64 generator(mix);
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string text;
    // sizeof counts the closing NUL, hence the minus one: 36 characters to pick from.
    for (int i = 0; i < 16; ++i) text += letters[generator() % (sizeof letters - 1)];
    return text;
}

}  // namespace

// Creates a new, empty file beside `path` under a dot-prefixed name, e.g. out/video.mp4 gives
// out/.video.<sixteen characters>.partial.mp4, so the later rename stays within the target's
// folder. Returns the descriptor and sets `temporary`, or returns -1 with errno set.
int create_beside(const std::string& path, std::string& temporary) {
    fs::path target = file_path(path);
    fs::path folder = target.parent_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "." + file_name_text(target.stem()) + "." + unique_part() +
                           ".partial" + file_name_text(target.extension());
        std::string candidate = file_name_text(folder / file_path(name));
        int fd = create_new_file(candidate);
        if (fd >= 0) {
            temporary = candidate;
            return fd;
        }
        // Only a name that is already taken is retried; any other failure returns at once with
        // create_new_file's errno.
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

std::string move_into_place(const std::string& temporary, const std::string& path) {
    std::error_code error;
    // Replaces an existing file, on Windows too (MoveFileEx, replacing).
    fs::rename(file_path(temporary), file_path(path), error);
    if (!error) return {};
    // A failed rename also removes the temporary file, leaving only the message to report.
    remove_file(temporary);
    return error.message();
}

// Compares files, not names, so a path that reaches a data file through another spelling or a link
// still counts. A path that does not exist names no data file.
std::string data_file_named_by(const std::string& path, const std::string& data_dir) {
    std::error_code error;
    if (!fs::exists(file_path(path), error)) return {};
    auto same = [&](const char* name) {
        std::error_code e;
        return fs::equivalent(file_path(path), file_path(data_dir) / name, e);
    };
    if (same("ZEDAV.XM")) return "ZEDAV.XM";
    for (const picture_file& file : picture_files)
        if (same(file.name)) return file.name;
    return {};
}
