// Inside the capture (capture.h): what its files share.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/recording/capture.h"

namespace capture_detail {

inline constexpr int64_t ns_per_second = 1'000'000'000;

inline std::string errno_text(int error) { return std::strerror(error); }

// "m:ss"
inline std::string clock_text(double seconds) {
    int s = int(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d", s / 60, s % 60);
    return text;
}

inline int stall_ms(const capture_settings& settings) { return int(settings.stall_seconds * 1000); }

// A long GIF says up front that its passes come after the show, and the
// space they take (capture_gif.cpp).
void note_gif_passes(const capture_settings& settings, const std::filesystem::path& folder);

}  // namespace capture_detail
