// Fuzzes the RAW picture loader: the first two bytes are the byte count the
// caller asks for, the rest is the file.  The loader must fill exactly
// byte_count / 3 pixels with 0x00RRGGBB words, whatever the file holds.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pictures/raw_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static const std::string path = "/tmp/zax-fuzz-raw-" + std::to_string(getpid()) + ".raw";
    int32_t byte_count = int32_t(data[0]) | int32_t(data[1]) << 8;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data + 2, 1, size - 2, file);
    std::fclose(file);

    constexpr uint32_t guard = 0xDEADBEEF;
    std::vector<uint32_t> pixels(size_t(byte_count / 3) + 1, guard);
    raw_load result = read_raw_image(pixels.data(), path.c_str(), byte_count);
    if (pixels.back() != guard) __builtin_trap();          // wrote past the pixels
    if (result == raw_load::unreadable) __builtin_trap();  // a regular file always loads
    if ((result == raw_load::whole) != (size - 2 >= size_t(byte_count))) __builtin_trap();
    for (size_t i = 0; i + 1 < pixels.size(); ++i)
        if (pixels[i] >> 24) __builtin_trap();  // bits 24-31 stay clear
    std::remove(path.c_str());
    return 0;
}
