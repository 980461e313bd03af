// The nine rotozoom captions ("17.RAW" + "17MG.RAW", …) and the overlay maker
// they share with the dot spiral's picture.
//
// The show composites an overlay by subtracting its mask byte-wise with
// saturation and then adding the picture as a 32-bit word, with carries.  So the
// picture may never exceed its mask in any channel: (255 − m) + o ≤ 255.  Where
// the caption is solid the mask is 255 (the rotozoom is cleared, the caption shows
// exactly); at anti-aliased edges mask and picture scale together; where only the
// mask is set (a shadow, a smoky band behind the words) the rotozoom is darkened
// and nothing is added.
#include <algorithm>
#include <string>

#include "art/font.h"
#include "art/pictures.h"

overlay_pair make_overlay(const canvas& colour, const layer& alpha, const layer& darken) {
    overlay_pair p;
    const size_t n = size_t(colour.w) * colour.h;
    p.picture.resize(n * 3);
    p.mask.resize(n * 3);
    for (size_t i = 0; i < n; ++i) {
        double a = clamp01(alpha.v[i]);
        double k = std::max(a, clamp01(darken.v[i]));
        uint8_t m = a >= 0.996 ? 255 : to_byte(255 * k);
        p.mask[3 * i] = p.mask[3 * i + 1] = p.mask[3 * i + 2] = m;
        const rgb& c = colour.px[i];  // premultiplied: painted over black
        p.picture[3 * i] = std::min(to_byte(c.r), m);
        p.picture[3 * i + 1] = std::min(to_byte(c.g), m);
        p.picture[3 * i + 2] = std::min(to_byte(c.b), m);
    }
    return p;
}

namespace {

struct caption_design {
    const char* word;
    const char* tag;
    double cy;              // centre row of the word
    std::vector<rgb> fill;  // gradient of the word, top → bottom
    rgb ornament;           // colour of the rules and diamonds
};

const caption_design designs[9] = {
    {"WELCOME",
     "TO THE MACHINE",
     156,
     {hex(0xFFF4C0), hex(0xFFC040), hex(0xD06010)},
     hex(0xF0C060)},
    {"TRUE COLOUR",
     "SIXTEEN MILLION SHADES",
     40,
     {hex(0xC0FFFF), hex(0x40C0FF), hex(0xC040FF)},
     hex(0x80E0FF)},
    {"NO PALETTE",
     "EVERY PIXEL ITS OWN",
     156,
     {hex(0xFFFFFF), hex(0xA0B8D0), hex(0x506A90)},
     hex(0xC0D0E0)},
    {"PURE CODE",
     "NOT A SINGLE SPRITE",
     40,
     {hex(0xF0FFC0), hex(0x90F040), hex(0x30A020)},
     hex(0xB0F070)},
    {"KEEP TURNING",
     "THE WHEEL GOES ROUND",
     156,
     {hex(0xFFF0A0), hex(0xFF8020), hex(0xC02010)},
     hex(0xFFA040)},
    {"LIGHT RAYS",
     "FOLLOW THE GLOW",
     40,
     {hex(0xFFFFFF), hex(0xA0E8FF), hex(0x3080D0)},
     hex(0xA0E0FF)},
    {"DEEPER",
     "INTO THE TUNNEL",
     156,
     {hex(0xFFD0F0), hex(0xE060C0), hex(0x7020A0)},
     hex(0xF090E0)},
    {"FINAL SPIN",
     "ONE MORE TIME",
     40,
     {hex(0xFFF0C0), hex(0xF0B040), hex(0xB02020)},
     hex(0xF0C060)},
    {"ENCORE",
     "YOU FOUND THE HIDDEN ONE",
     100,
     {hex(0xFFFFFF), hex(0xC0C8D0), hex(0x707880)},
     hex(0xD0D8E0)},
};

}  // namespace

overlay_pair paint_caption(int pass) {
    const caption_design& d = designs[pass];
    const int width = 320, height = 200;
    canvas colour(width, height);
    layer alpha(width, height), darken(width, height);

    text_style big{.cap = 22, .weight = 2.7, .gap = 2.5, .slant = 0.1, .wide = 0.8};
    const double natural_width = text_width(d.word, big);
    if (natural_width > 270) big.wide = 0.8 * 270 / natural_width;  // keep long words on screen
    const double ww = text_width(d.word, big);
    const double top = d.cy - big.cap / 2;
    strokes word = layout_centred(d.word, 160, top, big);

    const text_style small{.cap = 6, .weight = 0.8, .gap = 2.6};
    const double tag_y = top + big.cap + 8;
    strokes tag = layout_centred(d.tag, 160, tag_y, small);
    const double tw = text_width(d.tag, small);

    // A smoky band behind everything, so the words read over the brightest streaks.
    const double bx0 = 160 - ww / 2 - 26, bx1 = 160 + ww / 2 + 26;
    const double by0 = top - 9, by1 = tag_y + small.cap + 7;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double fx = double(x) + 0.5, fy = double(y) + 0.5;
            double ex = std::min(fx - bx0, bx1 - fx), ey = std::min(fy - by0, by1 - fy);
            double k = smoothstep(0, 18, ex) * smoothstep(0, 6, ey);
            darken.at(x, y) = 0.55 * k;
        }

    // Ornament: rules left and right of the tagline ending in diamonds, and corner brackets.
    strokes orn;
    const double ry = tag_y + small.cap / 2;
    const double rl = 160 - tw / 2 - 8, rr = 160 + tw / 2 + 8;
    const double reach = ww / 2 + 14;
    orn.add(160 - reach, ry, rl, ry);
    orn.add(rr, ry, 160 + reach, ry);
    for (double sx : {160 - reach - 4, 160 + reach + 4}) {  // diamonds
        orn.add(sx - 3.5, ry, sx, ry - 3.5);
        orn.add(sx, ry - 3.5, sx + 3.5, ry);
        orn.add(sx + 3.5, ry, sx, ry + 3.5);
        orn.add(sx, ry + 3.5, sx - 3.5, ry);
    }
    const double ox0 = 160 - reach - 4, ox1 = 160 + reach + 4, oy0 = top - 6;
    orn.add(ox0, oy0 + 9, ox0, oy0);
    orn.add(ox0, oy0, ox0 + 14, oy0);
    orn.add(ox1, oy0 + 9, ox1, oy0);
    orn.add(ox1, oy0, ox1 - 14, oy0);

    // Shadows of everything into the darkening layer.
    strokes all = word;
    all.append(tag);
    all.append(orn);
    {
        strokes sh = word;
        sh.move(3, 3);
        distance_field f = make_field(sh, width, height, big.weight + 4);
        for (size_t i = 0; i < darken.v.size(); ++i)
            darken.v[i] =
                std::max(darken.v[i], 0.8 * clamp01((big.weight + 2.5 - double(f.d[i])) / 2.5));
    }

    const fancy_text ornament_look{.fill = {d.ornament * 1.1, d.ornament * 0.7},
                                   .outline = hex(0x080408),
                                   .outline_w = 1.0,
                                   .bevel = 0.8,
                                   .light = 0.5,
                                   .shadow_alpha = 0,
                                   .y_top = oy0,
                                   .y_bottom = ry + 4};
    layer c1 = paint_strokes(colour, orn, 0.9, ornament_look);

    const fancy_text word_look{.fill = d.fill,
                               .outline = hex(0x0A0610),
                               .outline_w = 1.4,
                               .bevel = 1.6,
                               .light = 0.65,
                               .shadow_alpha = 0,
                               .y_top = top - big.weight,
                               .y_bottom = top + big.cap + big.weight,
                               .gloss = 0.35};
    layer c2 = paint_strokes(colour, word, big.weight, word_look);

    const fancy_text tag_look =
        spanning(print_look({hex(0xFFFFFF), d.ornament}, 0.9), tag_y, tag_y + small.cap);
    layer c3 = paint_strokes(colour, tag, small.weight, tag_look);

    for (size_t i = 0; i < alpha.v.size(); ++i) alpha.v[i] = std::max({c1.v[i], c2.v[i], c3.v[i]});
    return make_overlay(colour, alpha, darken);
}
