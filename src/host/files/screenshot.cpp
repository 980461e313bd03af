// Pictures of the screen as PNG files: see screenshot.h.
#include "host/files/screenshot.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "host/files/output_file.h"
#include "host/files/partial_file_guard.h"
#include "host/platform.h"
#include "viewer/file_names.h"
#include "pc/host/clock.h"
#include "pc/host/video.h"
#include "pc/video.h"
#include "png/png_file.h"

namespace {

// The PNG through `fd`, which it closes: its name is never opened again.
std::string write_png_to(int fd, const rgb_image& image) {
    std::string error;
    if (std::FILE* file = fdopen(fd, "wb")) {
        errno = 0;
        error = write_png(file, image);
        if (!error.empty() && errno != 0) error += std::string(" (") + std::strerror(errno) + ")";
        if (std::fclose(file) != 0 && error.empty()) error = std::strerror(errno);
    } else {
        error = std::strerror(errno);
        close_descriptor(fd);
    }
    return error;
}

// Written under a temporary name and renamed: a picture of that name is
// replaced whole or not at all (a full disk, a file size limit).  A name
// that is a link is written through to its target; a pipe or a device
// takes the picture as it is.
std::string write_picture(const std::string& path, const rgb_image& image) {
    output_target target;
    if (std::string why = find_output_target(path, target); !why.empty()) return why;
    std::string temporary;
    int fd = open_output(target, temporary);
    if (fd < 0) return std::strerror(errno);
    if (!temporary.empty()) guard_partial_file(temporary);
    std::string error = write_png_to(fd, image);
    if (temporary.empty()) return error;  // a stream: nothing to put in place
    if (error.empty())
        error = move_into_place(temporary, target.file);
    else
        remove_file(temporary);
    unguard_partial_file(temporary);
    return error;
}

std::set<std::string> avoided;  // screenshots_avoid

// A name another output of this run writes.
bool another_outputs(const std::filesystem::path& path) {
    output_target target;
    return find_output_target(file_name_text(path), target).empty() &&
           avoided.count(output_identity(target)) != 0;
}

// A picture under a name of its own: `stem`.png, or `stem`-2.png, -3, ...
// for the first that neither exists nor is another output's.  Each name is
// created exclusively, so two pictures of one second (two keys, two
// programs) never take the same one; a picture left half-written is
// removed.  The name in `path`.
std::string write_new_picture(const std::filesystem::path& stem, const rgb_image& image,
                              std::string& path) {
    int fd = -1;
    for (int n = 1; fd < 0 && n < 1000; ++n) {
        std::filesystem::path name = stem;
        name += (n == 1 ? std::string() : "-" + std::to_string(n)) + ".png";
        path = file_name_text(name);
        if (another_outputs(name)) continue;
        fd = create_new_file(path);
        if (fd < 0 && errno != EEXIST) return std::strerror(errno);
    }
    if (fd < 0) return std::strerror(EEXIST);
    guard_partial_file(path);
    std::string error = write_png_to(fd, image);
    if (!error.empty()) remove_file(path);
    unguard_partial_file(path);
    return error;
}

}  // namespace

void screenshots_avoid(std::set<std::string> identities) { avoided = std::move(identities); }

std::string write_screenshot(const std::string& path, const uint32_t* pixels) {
    return write_picture(path, image_from_words(pixels, screen_width, screen_height));
}

screen_shots::screen_shots(std::vector<int64_t> ticks, std::string folder)
    : pending_(std::move(ticks)), folder_(std::move(folder)) {
    std::sort(pending_.begin(), pending_.end(), std::greater<int64_t>());
    pending_.erase(std::unique(pending_.begin(), pending_.end()), pending_.end());
}

void screen_shots::write_due(int64_t now, bool including_now) {
    while (!pending_.empty() &&
           (pending_.back() < now || (including_now && pending_.back() == now))) {
        int64_t tick = pending_.back();
        pending_.pop_back();
        std::string path =
            file_name_text(file_path(folder_) / ("shot-" + std::to_string(tick) + ".png"));
        std::string error = write_screenshot(path, on_screen_.data());
        if (error.empty())
            written_.push_back(path);
        else {
            ++failures_;
            std::fprintf(stderr, "zaxamator: shot at tick %lld not written: %s\n", (long long)tick,
                         error.c_str());
        }
    }
}

void screen_shots::frame(const presented_frame& frame) {
    if (pending_.empty()) return;
    write_due(frame.platform_tick, false);  // the shots of the ticks the last picture covered
    if (pending_.empty()) return;
    const uint32_t* pixels = frame.screen();
    std::copy(pixels, pixels + on_screen_.size(), on_screen_.begin());
    write_due(frame.platform_tick, true);
}

void screen_shots::mode_set(int) {
    if (pending_.empty()) return;
    write_due(platform_ticks(), false);
    const uint32_t* screen = video_screen();  // a mode set clears the screen
    std::copy(screen, screen + on_screen_.size(), on_screen_.begin());
}

void screen_shots::finish() {
    if (finished_) return;
    finished_ = true;
    int64_t now = platform_ticks();
    write_due(now, true);
    // A picture asked for and never taken is as much a failure as one that
    // could not be written.
    for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
        std::fprintf(stderr, "zaxamator: no shot at tick %lld: the run ended at tick %lld\n",
                     (long long)*it, (long long)now);
        ++failures_;
    }
    pending_.clear();
}

std::string save_screenshot_now(const std::string& folder) {
    return save_screenshot_now(folder, video_screen(), screen_width, screen_height);
}

std::string save_screenshot_now(const std::string& folder, const uint32_t* pixels, int width,
                                int height) {
    // No folder: the one the program was started in has gone.  Never the
    // current folder instead, which is the data folder.
    if (folder.empty()) {
        std::fprintf(stderr, "zaxamator: cannot save the screenshot: the folder the program was "
                             "started in has no path (was it deleted?)\n");
        return {};
    }
    std::time_t now = std::time(nullptr);
    std::tm local = local_time(now);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "zaxamator-%Y%m%d-%H%M%S", &local);
    std::string name;
    if (std::string error =
            write_new_picture(file_path(folder) / stamp, image_from_words(pixels, width, height), name);
        !error.empty()) {
        print_utf8(stderr, "zaxamator: cannot save the screenshot " + name + ": " + error + "\n");
        return {};
    }
    print_utf8(stderr, "zaxamator: saved " + name + "\n");
    return name;
}
