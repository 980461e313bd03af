// Pictures of the screen as PNG files: see screenshot.h.
#include "host/screenshot.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "pc/host/clock.h"
#include "pc/host/video.h"
#include "pc/video.h"
#include "png/png_file.h"

// Returns write_png's error text, empty when the file was written, as write_due checks.
std::string write_screenshot(const std::string& path, const uint32_t* pixels) {
    return write_png(path, image_from_words(pixels, screen_width, screen_height));
}

screen_shots::screen_shots(std::vector<int64_t> ticks, std::string folder)
    : pending_(std::move(ticks)), folder_(std::move(folder)) {
    // Sorted from latest to earliest and with repeats dropped, so back() is always the earliest
    // tick still to shoot and each tick is written at most once.
    std::sort(pending_.begin(), pending_.end(), std::greater<int64_t>());
    pending_.erase(std::unique(pending_.begin(), pending_.end()), pending_.end());
}

void screen_shots::write_due(int64_t now, bool including_now) {
    // A tick equal to now is written only when including_now is set, so the caller chooses whether
    // it gets the old picture or the new one.
    while (!pending_.empty() &&
           (pending_.back() < now || (including_now && pending_.back() == now))) {
        int64_t tick = pending_.back();
        pending_.pop_back();
        std::string path =
            (std::filesystem::path(folder_) / ("shot-" + std::to_string(tick) + ".png")).string();
        // Writes the picture kept in on_screen_, not the one just passed to frame().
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

void screen_shots::frame(const uint32_t* pixels) {
    if (pending_.empty()) return;
    int64_t now = platform_ticks();
    // Ticks before now were covered by the last picture shown, so they are written before it is
    // replaced; a tick equal to now then gets the new picture.
    write_due(now, false);  // the shots of the ticks the last picture covered
    std::copy(pixels, pixels + on_screen_.size(), on_screen_.begin());
    write_due(now, true);
}

void screen_shots::mode_set(int) {
    if (pending_.empty()) return;
    write_due(platform_ticks(), false);
    // Shots due before the mode set keep the old picture; the screen read back afterwards is kept
    // for the ones that follow.
    const uint32_t* screen = video_screen();  // a mode set clears the screen
    std::copy(screen, screen + on_screen_.size(), on_screen_.begin());
}

void screen_shots::finish() {
    // finished_ makes any later call do nothing, so the leftover ticks are reported once.
    if (finished_) return;
    finished_ = true;
    int64_t now = platform_ticks();
    write_due(now, true);
    // Walking the descending list backwards reports the missed ticks from earliest to latest.
    for (auto it = pending_.rbegin(); it != pending_.rend(); ++it)
        std::fprintf(stderr, "zaxamator: no shot at tick %lld: the run ended at tick %lld\n",
                     (long long)*it, (long long)now);
    pending_.clear();
}

std::string save_screenshot_now(const std::string& folder) {
    return save_screenshot_now(folder, video_screen(), screen_width, screen_height);
}

std::string save_screenshot_now(const std::string& folder, const uint32_t* pixels, int width,
                                int height) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "zaxamator-%Y%m%d-%H%M%S", &local);
    std::filesystem::path path = std::filesystem::path(folder) / (std::string(stamp) + ".png");
    // Adds -2, -3 and so on while a file of that name exists, up to -999.
    for (int n = 2; std::filesystem::exists(path) && n < 1000; ++n)
        path =
            std::filesystem::path(folder) / (std::string(stamp) + "-" + std::to_string(n) + ".png");
    if (std::string error = write_png(path.string(), image_from_words(pixels, width, height));
        !error.empty()) {
        std::fprintf(stderr, "zaxamator: cannot save the screenshot %s: %s\n",
                     path.string().c_str(), error.c_str());
        // Unlike write_screenshot, this returns the path on success and an empty string on
        // failure.
        return {};
    }
    std::fprintf(stderr, "zaxamator: saved %s\n", path.string().c_str());
    return path.string();
}
