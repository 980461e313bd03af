/*
 * Helpers for the capture tests: random 320x200 screens, a recording's frames decoded by an ffmpeg
 * child process as 0x00RRGGBB words and picked by number with a select filter, and the crt look's
 * plain reference in a black frame of a recording's size.
 */
#include "support/capture_pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "viewer/crt_look.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

capture_size size_of(const std::string& name) {
    capture_size size;
    EXPECT_EQ(parse_capture_size(name, size), "") << name;
    return size;
}

std::vector<uint32_t> random_screen(uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint32_t> pixels(320 * 200);
    for (uint32_t& p : pixels) p = random();  // the top byte must be ignored
    return pixels;
}

namespace {

// ffmpeg's decoding of `file`, through `filters` (none: ""), as 0x00RRGGBB words.
std::vector<uint32_t> decoded_words(const fs::path& file, const std::string& filters) {
    std::string raw = command_output("ffmpeg -v error -i " + in_quotes(file) + filters +
                                     " -pix_fmt bgr0 -f rawvideo -");
    // bgr0 gives four bytes a pixel, blue first, so on a little-endian host each word is the pixel
    // with an unused top byte, which is cleared below; a partial word at the end is dropped.
    std::vector<uint32_t> words(raw.size() / 4);
    std::copy_n(raw.data(), words.size() * 4, reinterpret_cast<char*>(words.data()));
    for (uint32_t& w : words) w &= 0xFFFFFF;
    return words;
}

}  // namespace

std::vector<uint32_t> decoded_frames(const fs::path& file) { return decoded_words(file, ""); }

std::vector<uint32_t> decoded_frames(const fs::path& file, const std::vector<int>& numbers) {
    std::string select;
    for (int n : numbers)
        select += (select.empty() ? "" : "+") + ("eq(n\\," + std::to_string(n) + ")");
    return decoded_words(file, " -vf \"select=" + select + "\" -fps_mode passthrough");
}

std::vector<uint32_t> crt_reference(const uint32_t* screen, const capture_size& size) {
    std::vector<uint32_t> frame(size_t(size.width) * size_t(size.height), 0);
    crt_look crt;
    crt.draw(screen, size.picture_width, size.picture_height,
             frame.data() + size_t(size.picture_y) * size_t(size.width) + size_t(size.picture_x),
             size_t(size.width), crt_plain);
    return frame;
}
