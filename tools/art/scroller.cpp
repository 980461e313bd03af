// SCROLL.RAW: the closing credits, 320 × 1068.
//
// The end scroller shows rows 0..199 first, scrolls up one row every 4 ticks
// and holds rows 710..909 for about 15 seconds; rows 910..1067 are never seen in
// normal running.  Bright text on a dark ground, because the light-ray blur
// streaks whatever is bright.  Credits for the port's code, pictures and music;
// greetings in general words only.
#include <algorithm>
#include <string>
#include <vector>

#include "art/font.h"
#include "art/pictures.h"

namespace {

enum class kind { logo, heading, body, small, big, gap };
struct line {
    kind k;
    const char* text;
    double extra = 0;  // extra rows after this line
};

}  // namespace

canvas paint_scroller() {
    const int width = 320, height = 1068;
    canvas c(width, height);
    // Ground: near-black blue with a slow gradient and faint stars.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double t = double(y) / height;
            rgb g = ramp({hex(0x05040C), hex(0x0A0818), hex(0x0C0614), hex(0x04040A)}, t);
            double n = fbm(double(x) / 64, double(y) / 64, 5, 17, 3, 301);
            c.at(x, y) = g * (0.7 + 0.6 * n);
        }
    rng r(303);
    for (int i = 0; i < 260; ++i) {
        int x = r.range(0, width - 1), y = r.range(0, 905);
        double b = 30 + 70 * r.unit();
        c.add(x, y, rgb{b * 0.8, b * 0.85, b});
    }

    const text_style heading{.cap = 13, .weight = 1.7, .gap = 2.6, .wide = 0.9};
    const text_style body{.cap = 8, .weight = 1.0, .gap = 2.4, .wide = 0.88};
    const text_style small{.cap = 6, .weight = 0.8, .gap = 2.3, .wide = 0.88};

    // Headings: gold, bevelled.
    const fancy_text heading_look{.fill = {hex(0xFFF4C0), hex(0xFFC040), hex(0xD87020)},
                                  .outline = hex(0x100808),
                                  .outline_w = 1.1,
                                  .bevel = 1.0,
                                  .light = 0.6,
                                  .shadow_dx = 2,
                                  .shadow_dy = 2,
                                  .shadow_alpha = 0.8,
                                  .shadow_soft = 1};
    // Body: cool white; small print: lavender.
    fancy_text body_look = shadowed_print_look({hex(0xFFFFFF), hex(0xC8DCFF)}, 0.8, 0.8, 0.6);
    body_look.outline = hex(0x06060C);
    fancy_text small_look = body_look;
    small_look.fill = {hex(0xE0D0FF), hex(0xA090D0)};

    auto rule = [&](double y, rgb col) {
        for (int x = 70; x < 250; ++x) {
            double k = smoothstep(70, 130, x) * smoothstep(250, 190, x);
            c.at(x, int(y)) = mix(c.at(x, int(y)), col, 0.8 * k);
        }
        glow_dot(c, 160, y + 0.5, 2.0, col * 1.2);
    };

    auto put = [&](const char* text, double y, const text_style& s, const fancy_text& look) {
        paint_strokes(c, layout_centred(text, 160, y, s), s.weight, spanning(look, y, y + s.cap));
    };

    auto logo = [&](double y, double cap) {
        const text_style s{
            .cap = cap, .weight = cap * 0.11, .gap = cap * 0.07, .slant = 0.12, .wide = 0.72};
        const fancy_text look =
            spanning(chrome_look(1.3, 1.8, 3, 3, 1.5), y - s.weight, y + cap + s.weight);
        paint_strokes(c, layout_centred("ZAXAMATOR", 160, y, s), s.weight, look);
    };

    // First screen (rows 0..199): the logo and the start of the roll.
    logo(58, 32);
    put("THE CREDITS", 112, body, small_look);
    rule(134, hex(0xF0A040));

    // The roll: lines laid out downward from row 176.
    const std::vector<line> roll = {
        {kind::heading, "CODE", 6},
        {kind::body, "THE ZAXAMATOR PORT"},
        {kind::body, "WRITTEN IN C++20"},
        {kind::body, "A FAITHFUL REBUILD"},
        {kind::body, "OF A 1990S PC DEMO"},
        {kind::small, "TRUE COLOUR, NO PALETTE", 26},
        {kind::heading, "PICTURES", 6},
        {kind::body, "PAINTED BY CODE"},
        {kind::body, "EVERY PIXEL COMPUTED"},
        {kind::body, "NO BRUSH, NO SCANNER"},
        {kind::small, "FONTS DRAWN STROKE BY STROKE", 26},
        {kind::heading, "MUSIC", 6},
        {kind::body, "COMPOSED BY CODE"},
        {kind::body, "SYNTHESISED INSTRUMENTS"},
        {kind::body, "IN A TRACKER MODULE"},
        {kind::small, "NO SAMPLE WAS BORROWED", 26},
        {kind::heading, "GREETINGS", 6},
        {kind::body, "TO ALL DEMO MAKERS"},
        {kind::body, "PIXEL ARTISTS"},
        {kind::body, "TRACKER MUSICIANS"},
        {kind::body, "CODERS OF EVERY AGE"},
        {kind::body, "AND TO EVERYONE WHO"},
        {kind::body, "STILL WATCHES"},
        {kind::body, "THE END SCROLLER"},
    };
    double y = 176;
    for (const line& l : roll) {
        switch (l.k) {
        case kind::heading:
            put(l.text, y, heading, heading_look);
            y += heading.cap + 10;
            break;
        case kind::body:
            put(l.text, y, body, body_look);
            y += body.cap + 8;
            break;
        case kind::small:
            y += 2;
            put(l.text, y, small, small_look);
            y += small.cap + 8;
            break;
        default:
            break;
        }
        y += l.extra;
        if (l.k == kind::small) rule(y - 16, hex(0x8070C0));
    }

    // The held screen, rows 710..909: the last words, centred on row 810.
    rule(730, hex(0xF0A040));
    put("THANK YOU FOR WATCHING", 748, body, body_look);
    {
        const text_style s{.cap = 30, .weight = 3.6, .gap = 4, .wide = 0.8};
        fancy_text look = heading_look;
        look.fill = {hex(0xFFFFF0), hex(0xFFD060), hex(0xF07820), hex(0xA02810)};
        look.outline_w = 1.4;
        look.bevel = 2.0;
        look.gloss = 0.3;
        look.shadow_dx = 3;
        look.shadow_dy = 3;
        put("THE END", 772, s, look);
    }
    logo(826, 18);
    put("SEE YOU IN THE NEXT ONE", 862, small, small_look);
    rule(888, hex(0xF0A040));

    // Below the held screen: a fade to black (never seen in normal running).
    for (int yy = 910; yy < height; ++yy)
        for (int x = 0; x < width; ++x)
            c.at(x, yy) = c.at(x, yy) * clamp01(1 - double(yy - 910) / 40);
    return c;
}
