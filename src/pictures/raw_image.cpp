// RAW pictures: headerless red, green, blue byte triplets, row-major from
// the top-left corner, read whole and widened to 0x00RRGGBB words.
#include "pictures/raw_image.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pc/data_file.h"
#include "pc/runtime.h"

// One read of the whole file into a temporary buffer, then the conversion.
// The buffer starts zeroed: a file shorter than byte_count gives black
// pixels past its end rather than whatever the heap held.  A file longer
// than byte_count is read only as far as needed.
raw_load read_raw_image(uint32_t* dst, const char* name, int32_t byte_count, std::string* why) {
    if (byte_count < 0) return raw_load::unreadable;  // no buffer of that size can be had
    // One spare byte so that a count of 0 still gets a buffer of its own.
    uint8_t* buffer = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(byte_count) + 1, 1));
    if (!buffer) return raw_load::unreadable;

    std::string reason;
    int64_t size = 0;
    std::FILE* file = open_data_file(name, reason, size);
    if (!file) {
        if (why)
            *why = "cannot be read: " + reason;
        else
            std::fprintf(stderr, "Picture %s cannot be read: %s\n", name, reason.c_str());
        std::free(buffer);
        return raw_load::unreadable;
    }
    // Whatever was read is used; a short read leaves the zeroes in place.
    size_t got = std::fread(buffer, 1, static_cast<size_t>(byte_count), file);
    bool read_error = std::ferror(file);
    std::fclose(file);
    if (read_error || got < static_cast<size_t>(byte_count)) {
        char text[96];
        std::snprintf(text, sizeof text, "%s%zu of %d bytes",
                      read_error ? "read error after " : "short: ", got,
                      static_cast<int>(byte_count));
        if (why)
            *why = text;
        else if (read_error)
            std::fprintf(stderr, "Picture %s: %s\n", name, text);
        else
            std::fprintf(stderr, "Picture %s is %s, the rest is black\n", name, text);
    }

    const int32_t pixel_count = byte_count / 3;
    const uint8_t* rgb = buffer;
    for (int32_t i = 0; i < pixel_count; ++i, rgb += 3)
        dst[i] = (uint32_t(rgb[0]) << 16) + (uint32_t(rgb[1]) << 8) + uint32_t(rgb[2]);

    std::free(buffer);
    return got == static_cast<size_t>(byte_count) ? raw_load::whole : raw_load::short_file;
}

int load_picture_block(uint32_t*& block, const picture_file& file, std::string* why) {
    if (!block) block = alloc_picture(file);
    return read_raw_image(block, file.name, file.raw_bytes(), why) == raw_load::whole;
}

// Picture blocks are zeroed, so a picture whose file never loaded shows
// black.  They live until the program ends.
uint32_t* alloc_picture(const picture_file& file) {
    void* block = std::calloc(static_cast<size_t>(file.pixels()), sizeof(uint32_t));
    if (!block) {
        std::fprintf(stderr, "Not enough memory for picture %s (%d bytes)\n", file.name,
                     static_cast<int>(file.block_bytes()));
        rt_exit(1);
    }
    return static_cast<uint32_t*>(block);
}
