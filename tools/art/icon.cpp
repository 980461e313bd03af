// The program's icon, cut from the title picture.
#include "art/pictures.h"

// Box-filters the centred 192×192 square of the title down to 64×64 by averaging each 3×3 block
// per channel.
rgb_image paint_icon(const canvas& title) {
    constexpr int size = 64, block = 3;
    const std::vector<uint8_t> bytes = title.raw();
    // For a 320×200 title, left = 64 and top = 4.
    const int left = (title.w - size * block) / 2, top = (title.h - size * block) / 2;
    rgb_image icon;
    icon.width = icon.height = size;
    icon.rgb.resize(size_t(size) * size * 3);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dy = 0; dy < block; ++dy)
                    for (int dx = 0; dx < block; ++dx)
                        sum += bytes[(size_t(top + y * block + dy) * title.w +
                                      size_t(left + x * block + dx)) *
                                         3 +
                                     size_t(c)];
                // Adding 4 before dividing by 9 rounds the mean to the nearest integer rather than
                // down.
                icon.rgb[(size_t(y) * size + size_t(x)) * 3 + size_t(c)] = uint8_t((sum + 4) / 9);
            }
    return icon;
}
