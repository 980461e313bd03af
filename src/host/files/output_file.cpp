// Output files written whole: see output_file.h.
#include "host/files/output_file.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>

#include "host/platform.h"
#include "viewer/file_names.h"
#include "pictures/picture_files.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t random_letters = 12;

// "<process>-<12 letters and digits>": a name no other run picks.  The
// process, the time and a counter make it unique here; the random part makes
// it unguessable for anyone else.  The process's number tells a later run
// whether the file's writer is still there (remove_stale_partials).
std::string unique_part() {
    static std::atomic<uint64_t> counter{0};
    static const uint64_t seed = [] {
        std::random_device device;
        return (uint64_t(device()) << 32) ^ device();
    }();
    uint64_t mix = seed ^ (uint64_t(getpid()) << 40) ^ uint64_t(counter.fetch_add(1)) ^
                   uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    std::mt19937_64 generator(mix);
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string text = std::to_string(getpid()) + "-";
    for (size_t i = 0; i < random_letters; ++i) text += letters[generator() % (sizeof letters - 1)];
    return text;
}

// A name may have 255 bytes (UTF-16 units on Windows, never more than its
// UTF-8 bytes).  A temporary's name leaves room for the ".palette" the GIF's
// passes add to it.
constexpr size_t longest_name = 255 - sizeof ".palette" + 1;

// The descriptor a name such as /dev/fd/1 or /proc/self/fd/1 stands for
// (/dev/stdout is a link to the latter), or -1.  These are no files: each
// opens again whatever the descriptor has open, so it is taken as it is.
int descriptor_named_by(const fs::path& path) {
    const std::string number = file_name_text(path.filename());
    if (number.empty() || number.size() > 9 ||
        number.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    const std::string folder = file_name_text(path.parent_path());
    if (folder == "/dev/fd" || folder == "/proc/self/fd" ||
        folder == "/proc/" + std::to_string(getpid()) + "/fd")
        return std::stoi(number);
    return -1;
}

// `path` with its folder's links resolved: a link's relative target is read
// from the folder the link really is in.
fs::path in_real_folder(const fs::path& path) {
    std::error_code error;
    if (!path.has_filename() || path.filename() == "." || path.filename() == "..")
        return path.lexically_normal();
    fs::path folder = fs::weakly_canonical(path.parent_path(), error);
    return (error ? path.parent_path() : folder) / path.filename();
}

}  // namespace

std::string find_output_target(const std::string& path, output_target& target) {
    target = {};
    std::error_code error;
    fs::path current = fs::absolute(file_path(path), error).lexically_normal();
    if (error) return error.message();
    // As the system counts: 40 links in a row are a loop.
    for (int links = 0;; ++links) {
        current = in_real_folder(current);
        if (int descriptor = descriptor_named_by(current); descriptor >= 0) {
            target.file = file_name_text(current);
            target.descriptor = descriptor;
            target.stream = true;
            return {};
        }
        fs::file_status status = fs::symlink_status(current, error);
        // No such file, or no such folder: the output's own writer says which.
        if (error && error != std::errc::no_such_file_or_directory &&
            error != std::errc::not_a_directory)
            return error.message();
        if (!fs::is_symlink(status)) {
            target.file = file_name_text(current);
            if (fs::is_directory(status)) return "it is a folder";
            target.stream = fs::exists(status) && !fs::is_regular_file(status);
            return {};
        }
        if (links == 40) return std::strerror(ELOOP);
        if (!link_may_be_followed(file_name_text(current)))
            return "a symbolic link in a folder shared by all users, made by someone else: not "
                   "followed";
        fs::path next = fs::read_symlink(current, error);
        if (error) return error.message();
        current = (current.parent_path() / next).lexically_normal();  // an absolute `next` wins
    }
}

int open_output(const output_target& target, std::string& temporary) {
    temporary.clear();
    if (target.descriptor >= 0) return duplicate_for_writing(target.descriptor);
    if (target.stream) return open_stream_for_writing(target.file);
    return create_beside(target.file, temporary);
}

std::string output_identity(const output_target& target) {
    std::string identity = file_identity(target.file, target.descriptor);
    if (!identity.empty()) return identity;
    if (target.descriptor >= 0) return "descriptor " + std::to_string(target.descriptor);
    return "name " + target.file;
}

namespace {

// `text` cut to at most `bytes` bytes, never inside a UTF-8 character.
std::string cut_to(std::string text, size_t bytes) {
    if (text.size() <= bytes) return text;
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

// The stem of a temporary's name ".<stem>.<unique>.partial<extension>": a
// long name gives up the end of its stem.
std::string temporary_stem(const std::string& stem, size_t unique_size,
                           const std::string& extension) {
    const size_t own_part = sizeof ".." - 1 + unique_size + sizeof ".partial" - 1 + extension.size();
    return cut_to(stem, longest_name > own_part ? longest_name - own_part : 0);
}

// A run killed outright (kill -9, a power cut) leaves its temporary files
// behind, hidden.  Before it writes `target`, a run removes those of that
// name whose writer is gone: files of this program's own pattern only,
// ".<stem>.<process>-<12 letters>.partial<extension>" and the GIF's passes
// beside them, whose process is no longer running.
void remove_stale_partials(const fs::path& target) {
    const fs::path folder = target.parent_path();
    const std::string stem = file_name_text(target.stem());
    const std::string extension = file_name_text(target.extension());
    const std::string own_end = ".partial" + extension;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string name = file_name_text(it->path().filename());
        for (const char* pass : {".frames", ".palette"})
            if (name.size() > own_end.size() + std::strlen(pass) &&
                name.compare(name.size() - std::strlen(pass), std::string::npos, pass) == 0 &&
                name.compare(name.size() - std::strlen(pass) - own_end.size(), own_end.size(),
                             own_end) == 0) {
                name.resize(name.size() - std::strlen(pass));
                break;
            }
        if (name.size() <= own_end.size() + 2 ||
            name.compare(name.size() - own_end.size(), std::string::npos, own_end) != 0)
            continue;
        name.resize(name.size() - own_end.size());  // ".<stem>.<process>-<letters>"
        const size_t dot = name.rfind('.'), dash = name.rfind('-');
        if (name[0] != '.' || dot == std::string::npos || dot == 0 || dash == std::string::npos ||
            dash < dot || name.size() - dash - 1 != random_letters)
            continue;
        const std::string process = name.substr(dot + 1, dash - dot - 1);
        const std::string letters = name.substr(dash + 1);
        if (process.empty() || process.size() > 10 ||
            process.find_first_not_of("0123456789") != std::string::npos ||
            letters.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") != std::string::npos)
            continue;
        const size_t unique_size = process.size() + 1 + random_letters;
        if (name.substr(1, dot - 1) != temporary_stem(stem, unique_size, extension)) continue;
        std::error_code kind;
        if (!fs::is_regular_file(it->symlink_status(kind)) || kind) continue;
        if (process_running(std::stoll(process))) continue;
        std::error_code ignored;
        fs::remove(it->path(), ignored);
    }
}

}  // namespace

int create_beside(const std::string& path, std::string& temporary) {
    fs::path target = file_path(path);
    fs::path folder = target.parent_path();
    remove_stale_partials(target);
    const std::string extension = file_name_text(target.extension());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string unique = unique_part();
        std::string name = "." + temporary_stem(file_name_text(target.stem()), unique.size(), extension) +
                           "." + unique + ".partial" + extension;
        std::string candidate = file_name_text(folder / file_path(name));
        int fd = create_new_file(candidate);
        if (fd >= 0) {
            temporary = candidate;
            return fd;
        }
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
    remove_file(temporary);
    return error.message();
}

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
