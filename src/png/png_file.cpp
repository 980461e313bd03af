/*
 * Writes and reads 8-bit RGB images as PNG through libpng's simplified png_image interface, and
 * turns 0x00RRGGBB frame-buffer words into RGB triplets. Both writers check the buffer's size with
 * has_pixels, fill a png_image header with png_for, then hand the bytes to libpng; any failure
 * comes back as libpng's message, and an empty string means success. The path writer deletes the
 * partial file on failure, while the stdio writer leaves the stream to its caller. read_png has
 * libpng convert any input to RGB and changes the caller's image only after the whole read
 * succeeds.
 */
#include "png/png_file.h"

#include <png.h>

#include <cstdio>

namespace {

bool has_pixels(const rgb_image& image) {
    // The product is taken in size_t, so large sizes do not overflow int; for example, 320x200
    // must hold exactly 192000 bytes.
    return image.width > 0 && image.height > 0 &&
           image.rgb.size() == size_t(image.width) * size_t(image.height) * 3;
}

png_image png_for(const rgb_image& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(image.width);
    png.height = png_uint_32(image.height);
    png.format = PNG_FORMAT_RGB;
    return png;
}

}  // namespace

std::string write_png(const std::string& path, const rgb_image& image) {
    if (!has_pixels(image)) return "image has no pixels or the wrong number of bytes";
    png_image png = png_for(image);
    // A row stride of 0 has libpng work out rows of width * 3 bytes, packed with no padding, as
    // rgb_image lays them out.
    if (!png_image_write_to_file(&png, path.c_str(), 0, image.rgb.data(), 0, nullptr)) {
        std::string why = png.message;
        png_image_free(&png);
        // The failed write may have left a truncated file at the path, so it is removed.
        std::remove(path.c_str());
        return why;
    }
    return {};
}

std::string write_png(std::FILE* file, const rgb_image& image) {
    if (!has_pixels(image)) return "image has no pixels or the wrong number of bytes";
    png_image png = png_for(image);
    if (!png_image_write_to_stdio(&png, file, 0, image.rgb.data(), 0, nullptr)) {
        std::string why = png.message;
        png_image_free(&png);
        return why;
    }
    return {};
}

std::string read_png(const std::string& path, rgb_image& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        std::string why = png.message;
        png_image_free(&png);
        return why;
    }
    png.format = PNG_FORMAT_RGB;
    // PNG_IMAGE_SIZE reads the format set just above, so the buffer is width * height * 3 bytes.
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(png));
    png_color black{0, 0, 0};
    if (!png_image_finish_read(&png, &black, pixels.data(), 0, nullptr)) {
        std::string why = png.message;
        png_image_free(&png);
        return why;
    }
    image.width = int(png.width);
    image.height = int(png.height);
    image.rgb = std::move(pixels);
    return {};
}

rgb_image image_from_words(const uint32_t* words, int width, int height) {
    rgb_image image;
    image.width = width;
    image.height = height;
    image.rgb.resize(size_t(width) * size_t(height) * 3);
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
        image.rgb[3 * i] = uint8_t(words[i] >> 16);
        image.rgb[3 * i + 1] = uint8_t(words[i] >> 8);
        image.rgb[3 * i + 2] = uint8_t(words[i]);
    }
    return image;
}
