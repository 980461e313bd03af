// See capture_format.h.
#include "viewer/capture_format.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <filesystem>

#include "viewer/file_names.h"
#include "pc/host/quoted_text.h"

namespace {

// The fields are extension, muxer, sound, animation and lossless. capture_format_for returns
// pointers into this table, so those pointers stay valid for the whole run.
constexpr capture_format formats[] = {
    {".mp4", "mp4", true, false, false},   {".mkv", "matroska", true, false, true},
    {".webm", "webm", true, false, false}, {".gif", "gif", false, true, false},
    {".webp", "webp", false, true, true},
};

struct named_size {
    const char* name;
    int width, height;
};
// Each of these maps to a square-pixel frame through square_pixel_size. "400p" is not in the
// table, because parse_capture_size handles it apart.
constexpr named_size named_sizes[] = {
    {"1200p", 1600, 1200}, {"1080p", 1440, 1080}, {"1440p", 1920, 1440}, {"2160p", 2880, 2160}};

// These bounds apply only to a WxH size; every named size already falls inside them.
constexpr int smallest_width = 320, smallest_height = 240;  // the screen's width at 4:3
constexpr int largest_width = 7680, largest_height = 4320;

const char* sizes_accepted =
    "400p, 1080p, 1200p, 1440p, 2160p or WxH (even numbers from 320x240 to 7680x4320)";

bool parse_number(const std::string& text, int& value) {
    // Five digits at most keeps the value well within int. The end check rejects trailing
    // characters. A leading minus parses, but the range check later rejects it.
    if (text.empty() || text.size() > 5) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

capture_size square_pixel_size(int width, int height) {
    capture_size size;
    size.width = width;
    size.height = height;
    size.pixel_aspect_width = size.pixel_aspect_height = 1;
    // The largest 4:3 rectangle that fits, to the nearest whole pixel.
    if (int64_t(width) * 3 >= int64_t(height) * 4) {
        size.picture_height = height;
        size.picture_width = (height * 4 + 1) / 3;
    } else {
        size.picture_width = width;
        // A taller frame keeps its full width. For example, 640x600 gives (1920 + 2) / 4 = 480
        // rows, and picture_y is 60.
        size.picture_height = (width * 3 + 2) / 4;
    }
    size.picture_x = (width - size.picture_width) / 2;
    size.picture_y = (height - size.picture_height) / 2;
    return size;
}

std::string parse_capture_size(const std::string& text, capture_size& size) {
    std::string name;
    // The text is lowercased so that "1080P" and "640X480" match. The error messages still quote
    // the text as given.
    for (char c : text) name += char(std::tolower((unsigned char)c));
    if (name == "400p") {
        // The default capture_size is 640x400 with 5:6 pixels, the only size for which doubled()
        // is true.
        size = capture_size{};
        return {};
    }
    for (const named_size& n : named_sizes)
        if (name == n.name) {
            size = square_pixel_size(n.width, n.height);
            return {};
        }
    // The text splits at the first 'x', so "640x480x2" fails because its height part still holds
    // an 'x'.
    size_t x = name.find('x');
    int width = 0, height = 0;
    if (x == std::string::npos || !parse_number(name.substr(0, x), width) ||
        !parse_number(name.substr(x + 1), height))
        return "--capture-size is " + std::string(sizes_accepted) + ", not " + quoted_text(text);
    // Odd widths or heights are rejected here, after both numbers have parsed.
    if (width < smallest_width || height < smallest_height || width > largest_width ||
        height > largest_height || width % 2 || height % 2)
        return "--capture-size " + text + " is out of range: " + sizes_accepted;
    size = square_pixel_size(width, height);
    return {};
}

const capture_format* capture_format_for(const std::string& path) {
    std::string extension = file_name_text(file_path(path).extension());
    for (char& c : extension) c = char(std::tolower((unsigned char)c));
    for (const capture_format& f : formats)
        if (extension == f.extension) return &f;
    return nullptr;
}

std::string capture_extensions() { return ".mp4, .mkv, .webm, .gif or .webp"; }

std::string default_capture_size(const std::string& path, const std::string& quality) {
    const capture_format* format = capture_format_for(path);
    // An unknown extension takes the video defaults. check_capture_options rejects such a path
    // before the size matters.
    if (!format || !format->animation) return quality == "share" ? "640x480" : "400p";
    return quality == "share" ? "320x240" : "640x480";
}

std::string capture_size_or_default(const std::string& path, const std::string& quality,
                                    const std::string& size) {
    return size.empty() ? default_capture_size(path, quality) : size;
}

std::string check_capture_options(const std::string& path, const std::string& quality,
                                  const std::string& size) {
    const capture_format* format = capture_format_for(path);
    if (!format)
        return "cannot capture to " + path + ": the file name must end in " + capture_extensions();
    if (quality == "lossless" && !format->lossless)
        return "--capture-quality lossless writes Matroska (.mkv) or WebP (.webp), not " +
               std::string(format->extension);
    capture_size parsed;
    // The size is checked even when it is a default, through the same parser.
    if (std::string error = parse_capture_size(capture_size_or_default(path, quality, size), parsed);
        !error.empty())
        return error;
    // The animated defaults are 640x480 and 320x240, never 400p, so this branch fires only for a
    // size the user gave. That means `size` in the message is never empty.
    if (format->animation && parsed.doubled())
        return "--capture-size " + size + " has pixels 5/6 as wide as tall, which a " +
               std::string(format->extension) +
               " cannot tell a browser (it would show the picture squashed): leave the size out "
               "for 640x480, or give one with square pixels such as 960x720";
    return {};
}

std::string check_capture_look(picture_look look, const capture_size& size) {
    // Only the crt look has a limit. 1080p passes with its 1440x1080 picture, while 400p (400
    // rows) and 640x480 fail.
    if (look != picture_look::crt || size.picture_height >= crt_capture_rows) return {};
    return "--look crt needs a recording of 1080p or more: --capture-size 1080p, 1200p, 1440p, "
           "2160p, or WxH whose 4:3 picture is " +
           std::to_string(crt_capture_rows) + " rows or more (this one's is " +
           std::to_string(size.picture_width) + "x" + std::to_string(size.picture_height) + ")";
}
