// PNG files in and out, for screenshots and the picture tools.
//
// Pixels are 8-bit RGB triplets, row-major, no padding: the same byte order
// as the show's RAW files, so a RAW picture is a PNG without the header.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct rgb_image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3 bytes
};

// Writes an RGB PNG.  Returns an empty string on success, else the reason.
std::string write_png(const std::string& path, const rgb_image& image);
// The same into a file already open for writing (left open: its close may
// still fail).
std::string write_png(std::FILE* file, const rgb_image& image);

// Reads any PNG, converted to RGB (alpha composed over black).  Empty string on success.
std::string read_png(const std::string& path, rgb_image& image);

// 0x00RRGGBB words (the frame buffer's format) to RGB triplets.
rgb_image image_from_words(const uint32_t* words, int width, int height);
