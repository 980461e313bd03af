// PIX1.RAW and PIX1M.RAW: the dot spiral's picture and mask.
//
// The spiral draws dark dots on a white band (rows 20..179) between two grey
// bands (rows 0..19 and 180..199).  The picture dresses the grey bands as two
// bevelled bars, the top one with a tab carrying the logo, the bottom one with a
// caption, and casts a soft shadow onto the white; the white middle stays open.
#include <algorithm>

#include "art/font.h"
#include "art/pictures.h"

overlay_pair paint_spiral_picture() {
    const int width = 320, height = 200;
    canvas colour(width, height);
    layer alpha(width, height), darken(width, height);

    // Shape of the bars: top bar rows 0..19 plus a tab (x 96..224) down to row 33,
    // bottom bar rows 180..199.  Signed distance inside the shape, for bevels.
    auto inside_dist = [](double x, double y) {
        double top = 20 - y;  // top bar
        double tab = std::min({34 - y, x - 100, 220 - x, ((34 - y) + (x - 100) - 10) / 1.4142,
                               ((34 - y) + (220 - x) - 10) / 1.4142});  // tab, chamfered corners
        double bottom = y - 180;
        return std::max({top, tab, bottom});
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double fx = double(x) + 0.5, fy = double(y) + 0.5;
            double d = inside_dist(fx, fy);
            double a = clamp01(d + 0.5);
            alpha.at(x, y) = a;
            if (a <= 0) {
                // soft shadow on the white band, under the top bar and above the bottom bar
                double below = -d;
                darken.at(x, y) = 0.22 * clamp01(1 - below / 7) * clamp01(1 - below / 7);
                continue;
            }
            bool is_bottom = fy >= 180 - 0.5;
            rgb base = is_bottom
                           ? ramp({hex(0x2A2F48), hex(0x141828), hex(0x0A0C16)}, (fy - 180) / 20)
                           : ramp({hex(0x0A0C16), hex(0x161A2C), hex(0x2A3050)}, fy / 34);
            // brushed texture
            base = base * (0.85 + 0.3 * fbm(fx / 40, fy / 2, 8, 100, 3, 201));
            // gold rim along the edge that faces the white band
            double rim = clamp01(2.5 - d);
            base = mix(base, hex(0xE8B850) * (0.8 + 0.4 * clamp01(1 - d / 2.5)), rim);
            // a thin highlight line inside the rim
            if (d > 3.5 && d < 4.5) base = mix(base, hex(0x606A90), 0.6);
            colour.at(x, y) = base * a;
        }

    // The logo on the tab.
    const text_style logo{.cap = 13, .weight = 1.7, .gap = 1.6, .slant = 0.12, .wide = 0.78};
    const fancy_text logo_look{.fill = {hex(0x4070C8), hex(0xB8E0FF), hex(0xFFFFFF), hex(0x702030),
                                        hex(0xF08030), hex(0xFFD070)},
                               .outline = hex(0x05050A),
                               .outline_w = 1.0,
                               .bevel = 1.0,
                               .shadow_dx = 1,
                               .shadow_dy = 2,
                               .shadow_alpha = 0.8,
                               .shadow_soft = 0.8,
                               .y_top = 9 - logo.weight,
                               .y_bottom = 9 + logo.cap + logo.weight};
    paint_strokes(colour, layout_centred("ZAXAMATOR", 160, 9.5, logo), logo.weight, logo_look);

    // Small captions on the bars.
    const text_style small{.cap = 6, .weight = 0.8, .gap = 2.4};
    const fancy_text st = spanning(print_look({hex(0xE0E8FF), hex(0x8898C0)}, 0.6), 5.5, 11.5);
    paint_strokes(colour, layout_text("PART III", 14, 5.5, small), small.weight, st);
    paint_strokes(colour,
                  layout_text("2000 DOTS", 306 - text_width("2000 DOTS", small), 5.5, small),
                  small.weight, st);
    const text_style cap{.cap = 8, .weight = 1.0, .gap = 3.0};
    const fancy_text ct =
        spanning(shadowed_print_look({hex(0xFFF0C0), hex(0xE8B040)}, 0.8, 0.9, 0.5), 186, 194);
    paint_strokes(colour, layout_centred("\xC2\xB7 A SPIRAL OF DOTS \xC2\xB7", 160, 186, cap),
                  cap.weight, ct);
    // diamonds at the ends of the bottom bar
    for (double sx : {22.0, 298.0}) {
        strokes dm;
        dm.add(sx - 4, 190, sx, 186);
        dm.add(sx, 186, sx + 4, 190);
        dm.add(sx + 4, 190, sx, 194);
        dm.add(sx, 194, sx - 4, 190);
        paint_strokes(colour, dm, 1.0,
                      spanning(print_look({hex(0xFFE090), hex(0xC08020)}, 0.6), 186, 194));
    }
    // Text and diamonds stay inside the bars, so alpha is the bars' own coverage.
    return make_overlay(colour, alpha, darken);
}
