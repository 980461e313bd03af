// The contact sheet: every picture of the show on one PNG, as the show uses it.
//
//   - TITRE, PIX1 composited over the dot spiral's bands, PIX1 and PIX1M themselves,
//     TEXTURE1;
//   - the nine tunnel maps tiled twice across (the middle column is the 255 → 0 seam),
//     rows 129..255 dimmed because the tunnel never shows them;
//   - the nine overlays composited (mask subtracted, picture added, as the show does)
//     over a mid-grey rotozoom stand-in, with the mask and picture below at half size;
//   - SCROLL at full height, with the rows the viewer never sees dimmed.
#include <algorithm>
#include <cstring>

#include "art/font.h"
#include "art/pictures.h"
#include "display/display.h"
#include "effects/rotozoomer.h"
#include "pictures/picture_files.h"
#include "pictures/pixel_ops.h"
#include "png/png_file.h"

namespace {

struct sheet {
    int w, h;
    std::vector<uint8_t> px;
    sheet(int width, int height) : w(width), h(height), px(size_t(width) * height * 3) {
        for (size_t i = 0; i < px.size(); ++i) px[i] = 0x1C;
    }
    void put(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        uint8_t* p = &px[(size_t(y) * w + x) * 3];
        p[0] = r;
        p[1] = g;
        p[2] = b;
    }
    // Copies an RGB block of sw × sh, scaled by 1/den (box average), to (x, y).
    void blit(const std::vector<uint8_t>& src, int sw, int sh, int x, int y, int den = 1,
              double dim_from_row = 1e9) {
        for (int yy = 0; yy < sh / den; ++yy)
            for (int xx = 0; xx < sw / den; ++xx) {
                int acc[3] = {0, 0, 0};
                for (int j = 0; j < den; ++j)
                    for (int i = 0; i < den; ++i)
                        for (int c = 0; c < 3; ++c)
                            acc[c] += src[(size_t(yy * den + j) * sw + size_t(xx * den + i)) * 3 +
                                          size_t(c)];
                double k = double(yy * den) >= dim_from_row ? 0.35 : 1.0;
                put(x + xx, y + yy, to_byte(acc[0] * k / (den * den)),
                    to_byte(acc[1] * k / (den * den)), to_byte(acc[2] * k / (den * den)));
            }
    }
    void label(const std::string& text, int x, int y) {
        const text_style s{.cap = 8, .weight = 0.75, .gap = 1.6};
        int tw = int(text_width(text, s)) + 4;
        canvas c(tw, 12, hex(0x1C1C1C));
        paint_flat(c, layout_text(text, 2, 1.5, s), s.weight, hex(0xE0E0E0));
        std::vector<uint8_t> raw = c.raw();
        blit(raw, c.w, c.h, x, y);
    }
};

const std::vector<uint8_t>& find(const std::vector<named_raw>& files, const std::string& name) {
    for (const auto& f : files)
        if (f.name == name) return f.bytes;
    static const std::vector<uint8_t> none;
    return none;
}

// RGB bytes as the show loads them: 0x00RRGGBB words.
std::vector<uint32_t> words_from_rgb(const std::vector<uint8_t>& rgb) {
    std::vector<uint32_t> words(rgb.size() / 3);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    return words;
}

// The show's composition, with the show's own pixel operations: the mask
// subtracted byte by byte with saturation, then the picture added as words.
std::vector<uint8_t> composite(std::vector<uint32_t> frame, const std::vector<uint8_t>& pic,
                               const std::vector<uint8_t>& mask) {
    const std::vector<uint32_t> mask_words = words_from_rgb(mask);
    const std::vector<uint32_t> pic_words = words_from_rgb(pic);
    subtract_saturated(reinterpret_cast<uint8_t*>(frame.data()),
                       reinterpret_cast<const uint8_t*>(mask_words.data()), frame_bytes);
    add_picture(frame.data(), pic_words.data());
    return image_from_words(frame.data(), frame_width, frame_height).rgb;
}

// The rotozoomer's frame at one of its 4096 angles, turned mid-grey.
std::vector<uint32_t> grey_rotozoom(const std::vector<uint8_t>& tex, int32_t angle) {
    const std::vector<uint32_t> texture = words_from_rgb(tex);
    std::vector<uint32_t> f(frame_pixels);
    draw_rotozoom(f.data(), texture.data(), 256, 256, 614, angle);
    for (uint32_t& p : f) {
        int l = (int(p >> 16 & 255) * 3 + int(p >> 8 & 255) * 5 + int(p & 255) * 2) / 10;
        uint32_t g = uint32_t(std::clamp(64 + l / 2, 0, 255));
        p = g << 16 | g << 8 | g;
    }
    return f;
}

}  // namespace

std::vector<uint8_t> contact_sheet(const std::vector<named_raw>& files, int& width, int& height) {
    const int m = 12, lab = 14;
    const int left_w = 3 * 512 + 4 * m;
    width = left_w + 320 + m;
    const int row1 = m, row2 = row1 + lab + 256 + m, row3 = row2 + 3 * (lab + 256 + m);
    height = std::max(row3 + 3 * (lab + 300 + m), m + lab + 1068 + m);
    sheet s(width, height);
    build_rotation_tables();

    // Row 1: title, spiral picture (composited and raw), rotozoom texture.
    int x = m;
    s.label("TITRE.RAW", x, row1);
    s.blit(find(files, "TITRE.RAW"), 320, 200, x, row1 + lab);
    x += 320 + m;
    std::vector<uint32_t> bands(frame_pixels);
    for (int y = 0; y < 200; ++y)
        for (int i = 0; i < 320; ++i)
            bands[size_t(y) * 320 + size_t(i)] = (y < 20 || y >= 180) ? 0xD0D0D0D0u : 0xFFFFFFFFu;
    // a few dots so the open band reads as the spiral's stage
    for (int k = 0; k < 400; ++k) {
        int px = 160 + int(dcos(k * 0.13) * (20 + k * 0.18)),
            py = 100 + int(dsin(k * 0.13) * (14 + k * 0.11));
        if (py > 1 && py < 198 && px > 1 && px < 318)
            bands[size_t(py) * 320 + size_t(px)] -= 0x404040;
    }
    s.label("PIX1 + PIX1M OVER THE BANDS", x, row1);
    s.blit(composite(bands, find(files, "PIX1.RAW"), find(files, "PIX1M.RAW")), 320, 200, x,
           row1 + lab);
    x += 320 + m;
    s.label("PIX1.RAW", x, row1);
    s.blit(find(files, "PIX1.RAW"), 320, 200, x, row1 + lab);
    x += 320 + m;
    s.label("PIX1M.RAW", x, row1);
    s.blit(find(files, "PIX1M.RAW"), 320, 200, x, row1 + lab);
    x += 320 + m;
    s.label("TEXTURE1.RAW", x, row1);
    s.blit(find(files, "TEXTURE1.RAW"), 256, 256, x, row1 + lab);

    // Tunnel maps, each tiled twice across.
    for (int i = 0; i < 9; ++i) {
        int tx = m + (i % 3) * (512 + m), ty = row2 + (i / 3) * (lab + 256 + m);
        const std::vector<uint8_t>& map = find(files, tunnel_map_names[i]);
        std::vector<uint8_t> twice(512 * 256 * 3);
        for (int y = 0; y < 256; ++y)
            for (int k = 0; k < 2; ++k)
                std::memcpy(&twice[(size_t(y) * 512 + size_t(k) * 256) * 3],
                            &map[size_t(y) * 256 * 3], 256 * 3);
        s.label(std::string(tunnel_map_names[i]) + "  (TILED 2x, ROWS 129-255 DIMMED)", tx, ty);
        s.blit(twice, 512, 256, tx, ty + lab, 1, 129);
    }

    // Overlays over the grey stand-in.
    const std::vector<uint8_t>& tex = find(files, "TEXTURE1.RAW");
    for (int k = 0; k < 9; ++k) {
        int cx = m + (k % 4) * (320 + m + 60), cy = row3 + (k / 4) * (lab + 300 + m);
        const auto& pic = find(files, overlay_names[k]);
        const auto& mask = find(files, overlay_mask_names[k]);
        s.label(std::string("PASS ") + char('0' + k) + ": " + overlay_names[k] + " + " +
                    overlay_mask_names[k],
                cx, cy);
        s.blit(composite(grey_rotozoom(tex, (457 * k + 196) & 4095), pic, mask), 320, 200, cx,
               cy + lab);
        s.blit(mask, 320, 200, cx, cy + lab + 200, 2);
        s.blit(pic, 320, 200, cx + 160, cy + lab + 200, 2);
    }

    // The end scroller's picture; rows the viewer never sees (910..1067) dimmed.
    s.label("SCROLL.RAW (HELD: ROWS 710-909)", left_w, m);
    s.blit(find(files, "SCROLL.RAW"), 320, 1068, left_w, m + lab, 1, 910);
    for (int i = 0; i < 320; i += 2) {
        s.put(left_w + i, m + lab + 710, 255, 64, 64);
        s.put(left_w + i, m + lab + 909, 255, 64, 64);
    }
    return s.px;
}
