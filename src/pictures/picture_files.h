// The one list of the show's picture files: names, sizes, load order.
//
// Every RAW file is headerless 24-bit RGB, so nothing in a file says how big
// it is.  The loaders, the data generator and the checks all read sizes from
// here, so they cannot disagree.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

struct picture_file {
    const char* name;  // exactly as opened: the tunnel maps are lower case
    int32_t width;
    int32_t height;

    constexpr int32_t pixels() const { return width * height; }
    constexpr int32_t raw_bytes() const { return pixels() * 3; }    // bytes in the file
    constexpr int32_t block_bytes() const { return pixels() * 4; }  // bytes once loaded
};

// In the order the show loads them; SCROLL.RAW last, when the end scroller starts.
inline constexpr picture_file picture_files[] = {
    {"TITRE.RAW", 320, 200},    {"PIX1.RAW", 320, 200},    {"PIX1M.RAW", 320, 200},
    {"map0.raw", 256, 256},     {"map1.raw", 256, 256},    {"map2.raw", 256, 256},
    {"map3.raw", 256, 256},     {"map4.raw", 256, 256},    {"map5.raw", 256, 256},
    {"map6.raw", 256, 256},     {"map7.raw", 256, 256},    {"map8.raw", 256, 256},
    {"TEXTURE1.RAW", 256, 256}, {"17.RAW", 320, 200},      {"17MG.RAW", 320, 200},
    {"15.RAW", 320, 200},       {"15MG.RAW", 320, 200},    {"14.RAW", 320, 200},
    {"14MG.RAW", 320, 200},     {"11.RAW", 320, 200},      {"11MG.RAW", 320, 200},
    {"2.RAW", 320, 200},        {"2MG.RAW", 320, 200},     {"3.RAW", 320, 200},
    {"3MG.RAW", 320, 200},      {"8.RAW", 320, 200},       {"8MG.RAW", 320, 200},
    {"9.RAW", 320, 200},        {"9MG.RAW", 320, 200},     {"16.RAW", 320, 200},
    {"16MG.RAW", 320, 200},     {"SCROLL.RAW", 320, 1068},
};

inline constexpr int picture_file_count = sizeof(picture_files) / sizeof(picture_files[0]);
static_assert(picture_file_count == 32);

// Index of a name in picture_files, or -1.  Exact match: the show opens names as written.
constexpr int picture_index(std::string_view name) {
    for (int i = 0; i < picture_file_count; ++i)
        if (name == picture_files[i].name) return i;
    return -1;
}

// The entry for a name known at compile time; an unknown name does not compile.
consteval const picture_file& picture(std::string_view name) {
    return picture_files[picture_index(name) < 0 ? throw "unknown picture" : picture_index(name)];
}

// The entry for a name chosen at run time, or null for a name not in the list.
constexpr const picture_file* find_picture(std::string_view name) {
    int index = picture_index(name);
    return index < 0 ? nullptr : &picture_files[index];
}

// Overlay and mask of each rotozoom pass 0..8.
inline constexpr const char* overlay_names[9] = {"17.RAW", "15.RAW", "14.RAW", "11.RAW", "2.RAW",
                                                 "3.RAW",  "8.RAW",  "9.RAW",  "16.RAW"};
inline constexpr const char* overlay_mask_names[9] = {"17MG.RAW", "15MG.RAW", "14MG.RAW",
                                                      "11MG.RAW", "2MG.RAW",  "3MG.RAW",
                                                      "8MG.RAW",  "9MG.RAW",  "16MG.RAW"};
inline constexpr const char* tunnel_map_names[9] = {"map0.raw", "map1.raw", "map2.raw",
                                                    "map3.raw", "map4.raw", "map5.raw",
                                                    "map6.raw", "map7.raw", "map8.raw"};

// The entries of a table of names, looked up when the program is compiled:
// a name not in the list does not compile.
consteval std::array<const picture_file*, 9> listed_pictures(const char* const (&names)[9]) {
    std::array<const picture_file*, 9> files{};
    for (size_t k = 0; k < 9; ++k) files[k] = &picture(names[k]);
    return files;
}
inline constexpr std::array<const picture_file*, 9> overlay_files = listed_pictures(overlay_names);
inline constexpr std::array<const picture_file*, 9> overlay_mask_files =
    listed_pictures(overlay_mask_names);
inline constexpr std::array<const picture_file*, 9> tunnel_map_files =
    listed_pictures(tunnel_map_names);
