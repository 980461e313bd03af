/*
 * Turns text into line-segment skeletons from a built-in polyline font, then paints those
 * skeletons through a per-pixel distance field as coverage and colour on a canvas. The glyph table
 * is parsed once, on first use, into a map of polylines with their design widths. text_width and
 * layout_text step the pen with the same advance function, so a measured width matches the
 * laid-out ink. paint_strokes and paint_flat both build a distance_field with make_field, read
 * coverage from it with cover, and return the unscaled coverage they blended.
 */
#include "art/font.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <utility>

namespace {

// Glyph designs.  Polylines are separated by '|', points by ',', coordinates by ' '.
// x grows to the right from 0, y downward from the cap line (0) to the baseline (10).
// Round letters are octagons with corners chamfered by 2 units.
struct glyph_def {
    char ch;
    const char* path;
};

const glyph_def glyph_defs[] = {
    {'A', "0 10,0 2,2 0,4 0,6 2,6 10|0 6,6 6"},
    {'B', "0 0,4 0,6 2,6 3,4 5,6 7,6 8,4 10,0 10,0 0|0 5,4 5"},
    {'C', "6 0,2 0,0 2,0 8,2 10,6 10"},
    {'D', "0 0,4 0,6 2,6 8,4 10,0 10,0 0"},
    {'E', "6 0,0 0,0 10,6 10|0 5,4.5 5"},
    {'F', "6 0,0 0,0 10|0 5,4.5 5"},
    {'G', "6 0,2 0,0 2,0 8,2 10,6 10,6 5,3.5 5"},
    {'H', "0 0,0 10|6 0,6 10|0 5,6 5"},
    {'I', "0 0,0 10"},
    {'J', "6 0,6 8,4 10,2 10,0 8"},
    {'K', "0 0,0 10|6 0,1.5 5,6 10|0 5,1.5 5"},
    {'L', "0 0,0 10,6 10"},
    {'M', "0 10,0 0,4 5,8 0,8 10"},
    {'N', "0 10,0 0,6 10,6 0"},
    {'O', "2 0,4 0,6 2,6 8,4 10,2 10,0 8,0 2,2 0"},
    {'P', "0 10,0 0,4 0,6 2,6 3,4 5,0 5"},
    {'Q', "2 0,4 0,6 2,6 8,4 10,2 10,0 8,0 2,2 0|3.5 7.5,6 10"},
    {'R', "0 10,0 0,4 0,6 2,6 3,4 5,0 5|3 5,6 10"},
    {'S', "6 0,2 0,0 2,0 3,2 5,4 5,6 7,6 8,4 10,0 10"},
    {'T', "0 0,6 0|3 0,3 10"},
    {'U', "0 0,0 8,2 10,4 10,6 8,6 0"},
    {'V', "0 0,3 10,6 0"},
    {'W', "0 0,1.5 10,4 4,6.5 10,8 0"},
    {'X', "0 0,6 10|6 0,0 10"},
    {'Y', "0 0,3 5,6 0|3 5,3 10"},
    {'Z', "0 0,6 0,0 10,6 10"},
    {'0', "2 0,4 0,6 2,6 8,4 10,2 10,0 8,0 2,2 0|4.5 3,1.5 7"},
    {'1', "0.5 2,2.5 0,2.5 10|0.5 10,4.5 10"},
    {'2', "0 2,2 0,4 0,6 2,6 3.5,0 9,0 10,6 10"},
    {'3', "0 0,4 0,6 2,6 3,4 5,6 7,6 8,4 10,0 10|2 5,4 5"},
    {'4', "4.5 10,4.5 0,0 6.5,0 7,6 7"},
    {'5', "6 0,0 0,0 4.5,4 4.5,6 6.5,6 8,4 10,0 10"},
    {'6', "5 0,2 0,0 2,0 8,2 10,4 10,6 8,6 6.5,4 4.5,0 4.5"},
    {'7', "0 0,6 0,6 2,2.5 10"},
    {'8', "2 0,4 0,6 2,6 3,4 5,2 5,0 3,0 2,2 0|2 5,4 5,6 7,6 8,4 10,2 10,0 8,0 7,2 5"},
    {'9', "6 5.5,2 5.5,0 3.5,0 2,2 0,4 0,6 2,6 8,4 10,1 10"},
    {'.', "0 10,0 10"},
    {',', "0.6 9.4,0 11.5"},
    {':', "0 3.5,0 3.5|0 10,0 10"},
    {';', "0 3.5,0 3.5|0.6 9.4,0 11.5"},
    {'!', "0 0,0 7|0 10,0 10"},
    {'?', "0 2,2 0,4 0,6 2,6 3,3 5.5,3 7|3 10,3 10"},
    {'-', "0 5.5,4 5.5"},
    {'+', "0 5.5,5 5.5|2.5 3,2.5 8"},
    {'=', "0 4,5 4|0 7,5 7"},
    {'/', "0 10,5 0"},
    {'\'', "0 0,0 3"},
    {'"', "0 0,0 3|2 0,2 3"},
    {'(', "2 -0.5,0 2,0 8,2 10.5"},
    {')', "0 -0.5,2 2,2 8,0 10.5"},
    {'[', "2 -0.5,0 -0.5,0 10.5,2 10.5"},
    {']', "0 -0.5,2 -0.5,2 10.5,0 10.5"},
    {'&', "6 10,1 3,1 1,2 0,3.5 0,4.5 1,4.5 3,0 6.5,0 8.5,1.5 10,3.5 10,6 6.5"},
    {'*', "0 2,4 6|4 2,0 6|2 1.5,2 6.5"},
    {'<', "4 1.5,0 5.5,4 9.5"},
    {'>', "0 1.5,4 5.5,0 9.5"},
    {'#', "1.5 1,1.5 10|4.5 1,4.5 10|0 4,6 4|0 7,6 7"},
    {'@', "6 10,2 10,0 8,0 2,2 0,5 0,7 2,7 7,6 7.5,5 7,5 3,2.5 3,2.5 7,5 7"},
    {'~', "0 6,1.5 4.5,4 6.5,5.5 5"},
    {'_', "0 11,6 11"},
    {'\x01', "0 5.5,0 5.5"},  // middle dot
};

// Polylines in design units (x from 0, y from 0 at the cap line to 10 at the baseline); width is
// the largest x of any point and is what advance scales.
struct glyph {
    std::vector<std::vector<std::pair<double, double>>> lines;
    double width = 0;
};

// Reads each path with strtod as x then y. A ',' continues the current polyline, while a '|' or
// the terminator closes it and starts the next. A dot such as "0 10,0 10" becomes two equal
// points, which is one zero-length segment.
std::map<char, glyph> build_glyphs() {
    std::map<char, glyph> out;
    for (const auto& def : glyph_defs) {
        glyph g;
        std::vector<std::pair<double, double>> line;
        const char* p = def.path;
        while (*p) {
            char* end;
            double x = std::strtod(p, &end);
            p = end;
            double y = std::strtod(p, &end);
            p = end;
            line.push_back({x, y});
            // Width starts at 0 and keeps the largest x, so negative x never lowers it, and glyphs
            // drawn only at x = 0 ('I', '.') get width 0 and advance by just 2*weight + gap.
            g.width = std::max(g.width, x);
            if (*p == ',')
                ++p;
            else if (*p == '|' || *p == 0) {
                g.lines.push_back(line);
                line.clear();
                if (*p) ++p;
            }
        }
        // Only a path that ends right after a ',' leaves a polyline open here.
        if (!line.empty()) g.lines.push_back(line);
        // A repeated character in glyph_defs would replace the earlier entry.
        out[def.ch] = g;
    }
    return out;
}

// Function-local static: build_glyphs runs on the first call only, and every later call returns
// the same table.
const std::map<char, glyph>& glyphs() {
    static const std::map<char, glyph> table = build_glyphs();
    return table;
}

// Folds a–z to upper case. A character with no entry, such as a space, gives nullptr, which
// advance treats as a blank 4 units wide.
const glyph* find_glyph(char c) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    auto it = glyphs().find(c);
    return it == glyphs().end() ? nullptr : &it->second;
}

// Translates the byte string: UTF-8 middle dot (C2 B7) becomes glyph 0x01.
std::string normalise(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // The i + 1 < size test keeps a lone trailing 0xC2 byte unchanged.
        if (uint8_t(s[i]) == 0xC2 && i + 1 < s.size() && uint8_t(s[i + 1]) == 0xB7) {
            out += '\x01';
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

void strokes::move(double dx, double dy) {
    for (auto& s : segs) {
        s.x0 += dx;
        s.x1 += dx;
        s.y0 += dy;
        s.y1 += dy;
    }
}

// For a glyph: scaled design width, plus the stroke radius on both sides, plus the gap. For
// example, cap 10, weight 1, gap 2 and 'T' (width 6) give 6 + 2 + 2 = 10 pixels. A missing glyph
// adds neither weight nor gap.
static double advance(const glyph* g, const text_style& s, double unit) {
    if (!g) return 4 * unit * s.wide;  // space and unknown characters
    return g->width * unit * s.wide + 2 * s.weight + s.gap;
}

double text_width(const std::string& raw, const text_style& s) {
    const std::string text = normalise(raw);
    const double unit = s.cap / 10;
    double w = 0;
    for (char c : text) w += advance(find_glyph(c), s, unit);
    // Drops the last glyph's trailing gap, so the width runs from the first ink edge to the last.
    // For "IT" with default style: 4 + 10 − 2 = 12, and layout_text puts ink from x to x + 12.
    return text.empty() ? 0 : w - s.gap;
}

strokes layout_text(const std::string& raw, double x, double y, const text_style& s) {
    const std::string text = normalise(raw);
    const double unit = s.cap / 10;
    strokes out;
    // Offsetting by the stroke radius puts the left edge of the first stroke's ink exactly at x.
    double pen = x + s.weight;  // the ink starts at x
    for (char c : text) {
        const glyph* g = find_glyph(c);
        if (g) {
            for (const auto& line : g->lines) {
                // Maps a design point to pixels: y is scaled by unit from the cap line, x by
                // unit*wide from the pen. The shear grows with height above the baseline (y + cap
                // − py), so baseline points stay put and cap-line points shift by cap*slant.
                auto map = [&](std::pair<double, double> p) {
                    double py = y + p.second * unit;
                    double px = pen + p.first * unit * s.wide + (y + s.cap - py) * s.slant;
                    return std::pair<double, double>{px, py};
                };
                for (size_t i = 0; i + 1 < line.size(); ++i) {
                    auto a = map(line[i]), b = map(line[i + 1]);
                    out.add(a.first, a.second, b.first, b.second);
                }
                // A single-point polyline still yields a zero-length segment, so it paints as a
                // round dot.
                if (line.size() == 1) {
                    auto a = map(line[0]);
                    out.add(a.first, a.second, a.first, a.second);
                }
            }
        }
        // The pen advances for missing glyphs too, so spaces and unknown characters leave room.
        pen += advance(g, s, unit);
    }
    return out;
}

strokes layout_centred(const std::string& text, double cx, double y, const text_style& s) {
    return layout_text(text, cx - text_width(text, s) / 2, y, s);
}

// For each segment, visits only pixels in its bounding box grown by reach and clipped to the
// canvas. It projects each pixel centre onto the segment (t clamped to 0..1) and keeps the nearest
// result by squared distance in best. Pixels no segment comes within reach of keep d = reach and a
// zero normal.
distance_field make_field(const strokes& s, int w, int h, double reach) {
    distance_field f;
    f.w = w;
    f.h = h;
    f.d.assign(size_t(w) * h, float(reach));
    f.nx.assign(size_t(w) * h, 0.f);
    f.ny.assign(size_t(w) * h, 0.f);
    // Starting at reach² means a segment writes a pixel only when it is strictly nearer than
    // reach.
    std::vector<double> best(size_t(w) * h, reach * reach);
    for (const segment& g : s.segs) {
        int xa = std::max(0, int(std::floor(std::min(g.x0, g.x1) - reach)));
        int xb = std::min(w - 1, int(std::ceil(std::max(g.x0, g.x1) + reach)));
        int ya = std::max(0, int(std::floor(std::min(g.y0, g.y1) - reach)));
        int yb = std::min(h - 1, int(std::ceil(std::max(g.y0, g.y1) + reach)));
        const double ex = g.x1 - g.x0, ey = g.y1 - g.y0;
        const double len2 = ex * ex + ey * ey;
        for (int y = ya; y <= yb; ++y)
            for (int x = xa; x <= xb; ++x) {
                const double px = double(x) + 0.5, py = double(y) + 0.5;
                // A zero-length segment uses t = 0, which is the distance to its single point.
                double t = len2 > 0 ? ((px - g.x0) * ex + (py - g.y0) * ey) / len2 : 0;
                t = clamp01(t);
                const double qx = g.x0 + ex * t, qy = g.y0 + ey * t;
                const double dx = px - qx, dy = py - qy;
                const double d2 = dx * dx + dy * dy;
                const size_t i = size_t(y) * w + x;
                // Strict < lets the earlier segment keep a pixel when two segments are equally
                // near.
                if (d2 < best[i]) {
                    best[i] = d2;
                    const double d = dsqrt(d2);
                    f.d[i] = float(d);
                    // The unit vector points from the nearest skeleton point towards the pixel. It
                    // is zero on the skeleton itself.
                    f.nx[i] = d > 0 ? float(dx / d) : 0.f;
                    f.ny[i] = d > 0 ? float(dy / d) : 0.f;
                }
            }
    }
    return f;
}

layer paint_strokes(canvas& c, const strokes& s, double weight, const fancy_text& t) {
    // The field must reach past the farthest distance any layer reads: outline radius plus shadow
    // softening, with a 3-pixel margin.
    const double reach = weight + t.outline_w + t.shadow_soft + 3;
    distance_field f = make_field(s, c.w, c.h, reach);
    layer cov(c.w, c.h);
    // The shadow is applied by reading the field at a shifted pixel, so its offset is rounded to
    // whole pixels (floor of v + 0.5).
    const int sdx = int(std::floor(t.shadow_dx + 0.5)), sdy = int(std::floor(t.shadow_dy + 0.5));
    const double lx = -0.6, ly = -0.8;  // light from the top left
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            // shadow: the outlined shape moved by (sdx, sdy), softened
            if (t.shadow_alpha > 0) {
                int sx = x - sdx, sy = y - sdy;
                if (sx >= 0 && sy >= 0 && sx < c.w && sy < c.h) {
                    double r = weight + t.outline_w;
                    // Fades linearly: full at d ≤ r − soft − 1 and zero at d ≥ r + soft. With
                    // weight 1, outline 1.5 and soft 1.5, r = 2.5, so it is full at d ≤ 0 and gone
                    // by d = 4.
                    double sh = clamp01((r + t.shadow_soft - double(f.dist(sx, sy))) /
                                        (2 * t.shadow_soft + 1));
                    // Black goes down before this pixel's outline and fill, so the letters cover
                    // their own shadow.
                    if (sh > 0) c.blend(x, y, rgb{}, sh * t.shadow_alpha);
                }
            }
            const double d = f.dist(x, y);
            // No skeleton lies within reach, so nothing else can cover the pixel and cov stays 0.
            // The shadow above is still drawn here.
            if (d >= reach - 0.01) continue;
            // Painting the outline at co and then the fill at ci over it leaves a ring outline_w
            // wide in the outline colour.
            const double co = cover(f, x, y, weight + t.outline_w);
            const double ci = cover(f, x, y, weight);
            cov.at(x, y) = co;
            if (co <= 0) continue;
            c.blend(x, y, t.outline, co);
            if (ci <= 0) continue;
            // gy is 0 at y_top and 1 at y_bottom, taken at the pixel centre, and picks the colour
            // from the fill ramp.
            double gy = (double(y) + 0.5 - t.y_top) / (t.y_bottom - t.y_top);
            rgb col = ramp(t.fill, gy);
            if (t.gloss > 0) {
                // Rises between 0.30 and 0.42 and falls back by 0.52, so gloss whitens a stripe
                // around 42% of the gradient span.
                double band = smoothstep(0.30, 0.42, gy) * (1 - smoothstep(0.42, 0.52, gy));
                col = mix(col, hex(0xFFFFFF), band * t.gloss);
            }
            const double depth = weight - d;  // distance inside the stroke's edge
            if (t.bevel > 0) {
                const double edge =
                    clamp01(t.bevel - depth + 0.5);  // 1 on the bevel, 0 on the face
                const size_t i = size_t(y) * c.w + x;
                // (lx, ly) is a unit vector, so the dot product is positive where the edge faces
                // the top left. A normal straight up, light 0.7 and edge 1 give l = 0.56.
                const double l = (double(f.nx[i]) * lx + double(f.ny[i]) * ly) * t.light * edge;
                // A positive l mixes that far towards near-white. A negative l darkens, for
                // example l = −0.56 scales the colour by 0.44.
                col = l > 0 ? mix(col, hex(0xFFFFF0), l) : col * (1 + l);
            }
            c.blend(x, y, col, ci);
        }
    return cov;
}

const std::vector<rgb> chrome_fill = {hex(0x2A4A9A), hex(0x6FA8F0), hex(0xE8F6FF), hex(0xFFFFFF),
                                      hex(0x301020), hex(0x8A2C30), hex(0xF07A30), hex(0xFFD070)};

fancy_text chrome_look(double outline_w, double bevel, double shadow_dx, double shadow_dy,
                       double shadow_soft) {
    // Fields not listed keep their fancy_text defaults, for example gloss 0 and a gradient span of
    // 0..10.
    return {.fill = chrome_fill,
            .outline = hex(0x0A0614),
            .outline_w = outline_w,
            .bevel = bevel,
            .light = 0.7,
            .shadow_dx = shadow_dx,
            .shadow_dy = shadow_dy,
            .shadow_alpha = 0.85,
            .shadow_soft = shadow_soft};
}

fancy_text print_look(std::vector<rgb> fill, double outline_w) {
    // shadow_alpha 0 makes paint_strokes skip the shadow, and the outline keeps the default dark
    // colour.
    return {.fill = std::move(fill), .outline_w = outline_w, .bevel = 0, .shadow_alpha = 0};
}

fancy_text shadowed_print_look(std::vector<rgb> fill, double outline_w, double shadow_alpha,
                               double shadow_soft) {
    return {.fill = std::move(fill),
            .outline_w = outline_w,
            .bevel = 0,
            .shadow_dx = 1,
            .shadow_dy = 1,
            .shadow_alpha = shadow_alpha,
            .shadow_soft = shadow_soft};
}

// Takes the look by value and returns the changed copy, leaving the caller's look as it was.
fancy_text spanning(fancy_text look, double top, double bottom) {
    look.y_top = top;
    look.y_bottom = bottom;
    return look;
}

// reach weight + 2 is enough because cover with radius weight is already 0 once d ≥ weight + 0.5.
// alpha scales only the blend, and the returned coverage is unscaled.
layer paint_flat(canvas& c, const strokes& s, double weight, rgb colour, double alpha) {
    distance_field f = make_field(s, c.w, c.h, weight + 2);
    layer cov(c.w, c.h);
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            double a = cover(f, x, y, weight);
            cov.at(x, y) = a;
            c.blend(x, y, colour, a * alpha);
        }
    return cov;
}
