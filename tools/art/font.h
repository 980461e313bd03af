// Zaxamator's own typeface: a geometric stroke font with chamfered corners,
// drawn as distance fields so that one design gives every size and weight,
// with anti-aliased edges, outlines, bevels and shadows.
//
// Each glyph is a few polylines on a grid 10 units tall (0 = cap line,
// 10 = baseline); a stroke is the set of points within `weight` pixels of a
// line.  Pure double arithmetic with basic operations: the same bytes everywhere.
#pragma once

#include <string>
#include <vector>

#include "art/canvas.h"

struct segment {
    double x0, y0, x1, y1;
};

// A set of stroke skeletons in pixel coordinates.
struct strokes {
    std::vector<segment> segs;
    void add(double x0, double y0, double x1, double y1) { segs.push_back({x0, y0, x1, y1}); }
    void append(const strokes& o) { segs.insert(segs.end(), o.segs.begin(), o.segs.end()); }
    void move(double dx, double dy);
};

struct text_style {
    double cap = 10;    // cap height in pixels (distance from cap line to baseline)
    double weight = 1;  // stroke radius in pixels
    double gap = 2;     // blank pixels between the ink of two letters
    double slant = 0;   // italic shear: x shift per pixel of height above the baseline
    double wide = 1;    // horizontal stretch of the glyph shapes
};

// Width in pixels of the ink of a line of text (from the left edge of the first stroke
// to the right edge of the last).
double text_width(const std::string& text, const text_style& s);
// Skeletons of a line of text whose ink starts at x and whose cap line is at y.
// Strokes extend `weight` beyond the skeleton on every side.
strokes layout_text(const std::string& text, double x, double y, const text_style& s);
// The same, centred on column cx.
strokes layout_centred(const std::string& text, double cx, double y, const text_style& s);

// Distance from every pixel centre to the nearest skeleton point, and the unit
// direction from that point to the pixel.  Pixels farther than reach get reach.
struct distance_field {
    int w = 0, h = 0;
    std::vector<float> d, nx, ny;
    float dist(int x, int y) const { return d[size_t(y) * w + x]; }
};
distance_field make_field(const strokes& s, int w, int h, double reach);

// Coverage 0..1 of the strokes widened to radius r (anti-aliased by one pixel).
inline double cover(const distance_field& f, int x, int y, double r) {
    return clamp01(r - double(f.dist(x, y)) + 0.5);
}

// Paints text on a canvas in the usual demo fashion: drop shadow, dark outline,
// a vertical gradient fill and a bevel lit from the top left.  Returns the union
// coverage (shadow excluded) so masks can be built from it.
struct fancy_text {
    std::vector<rgb> fill = {hex(0xFFF2B0), hex(0xFFB020), hex(0xC04010)};  // top → bottom
    rgb outline = hex(0x100808);
    double outline_w = 1.5;  // extra radius of the outline, pixels
    double bevel = 2;        // width of the lit bevel, pixels
    double light = 0.55;     // strength of the bevel light and shade
    double shadow_dx = 2, shadow_dy = 3;
    double shadow_alpha = 0.6;        // 0 disables the shadow
    double shadow_soft = 1.5;         // extra radius of the shadow's fade
    double y_top = 0, y_bottom = 10;  // span of the fill gradient (pixels)
    double gloss = 0.0;               // extra highlight band across the upper part of the letters
};
layer paint_strokes(canvas& c, const strokes& s, double weight, const fancy_text& t);

// ---- the looks the pictures share ----
// The logo's chrome: a pale sky over a hard dark horizon and warm metal below.
extern const std::vector<rgb> chrome_fill;
// Chrome lettering: the chrome fill, a dark outline, a lit bevel and a drop
// shadow of (shadow_dx, shadow_dy).
fancy_text chrome_look(double outline_w, double bevel, double shadow_dx, double shadow_dy,
                       double shadow_soft);
// Small print: a flat gradient and a thin outline; no bevel, no shadow.
fancy_text print_look(std::vector<rgb> fill, double outline_w);
// Small print over a soft drop shadow one pixel right and down.
fancy_text shadowed_print_look(std::vector<rgb> fill, double outline_w, double shadow_alpha,
                               double shadow_soft);
// The look with its fill gradient spanning rows top..bottom.
fancy_text spanning(fancy_text look, double top, double bottom);

// Simple flat text: coverage blended in one colour.  Returns the coverage.
layer paint_flat(canvas& c, const strokes& s, double weight, rgb colour, double alpha = 1);
