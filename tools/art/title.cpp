// TITRE.RAW: the title card.  The show first smears it sideways (box blur of
// radius 31) and then sharpens it to radius 1, so the design leans on bold
// horizontal structure: a horizon, a chrome logo split by a hard horizon line,
// sliced letters and a perspective floor of glowing lines.
#include <algorithm>

#include "art/font.h"
#include "art/pictures.h"

canvas paint_title() {
    const int width = 320, height = 200;
    canvas c(width, height);
    const double horizon = 128;

    // Sky: deep violet to near-black, brushed with stretched noise and fine scanlines.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double ty = double(y) / horizon;
            rgb col = ramp({hex(0x04030C), hex(0x0E0A2A), hex(0x2A1248), hex(0x5A1A50)}, ty);
            double n = fbm(double(x) / 80.0, double(y) / 3.0, 4, 67, 4, 11);
            col = col * (0.75 + 0.5 * n);
            if (y % 2 == 1) col = col * 0.86;
            c.at(x, y) = col;
        }
    // Stars, sparse, dimmer toward the horizon.
    rng r(7);
    for (int i = 0; i < 90; ++i) {
        int x = r.range(0, width - 1), y = r.range(0, int(horizon) - 20);
        double b = 40 + r.unit() * 120 * (1 - double(y) / horizon);
        c.add(x, y, rgb{b * 0.8, b * 0.85, b});
    }
    // Horizon glow: a band of warm light that the sideways blur turns into a bar.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double d = (double(y) + 0.5 - horizon);
            double k = 1 / (1 + d * d / 30);
            double side = 0.55 + 0.45 * (1 - (double(x) - 160) * (double(x) - 160) / 25600);
            c.at(x, y) = c.at(x, y) + hex(0xFF5A8A) * (0.55 * k * side);
        }
    // Floor: perspective grid of cyan lines on a dark plum ground.
    for (int y = int(horizon) + 1; y < height; ++y) {
        double dz = double(y) + 0.5 - horizon;  // 0 at the horizon
        double z = 900.0 / dz;                  // distance into the screen
        for (int x = 0; x < width; ++x) {
            double fade = clamp01(dz / 60);
            rgb col = mix(hex(0x1A0820), hex(0x08040E), fade);
            // horizontal lines at even steps of distance
            double lz = fract(z / 10.0);
            double lw = 0.045 * (1 + 4 * clamp01(1 - dz / 40));
            double hline = smoothstep(lw, 0, std::min(lz, 1 - lz)) * (0.35 + 0.65 * fade);
            // vertical lines converge to (160, horizon)
            double gx = (double(x) + 0.5 - 160) / dz * 16.0;  // world units across
            double lx = fract(gx / 10.0 + 0.5);
            double vw = 0.025 + 0.02 * clamp01(dz / 70);
            double vline = smoothstep(vw, 0, std::min(lx, 1 - lx)) * fade;
            double glow = std::max(hline, vline);
            col = col + hex(0x20D8FF) * (glow * 0.85);
            col = col + hex(0xFF4090) * (0.35 / (1 + dz * dz / 20));
            c.at(x, y) = col;
        }
    }

    // The logo.
    const text_style s{.cap = 46, .weight = 5.0, .gap = 2.5, .slant = 0.12, .wide = 0.70};
    const double top = 58;
    strokes logo = layout_centred("ZAXAMATOR", 160 - 2.5, top, s);

    // Soft magenta halo behind the letters.
    {
        distance_field f = make_field(logo, width, height, 24);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                double d = f.dist(x, y) - s.weight;
                if (d < 24)
                    c.at(x, y) = c.at(x, y) + hex(0xC02890) * (0.7 * (1 - d / 24) * (1 - d / 24));
            }
    }
    const fancy_text t =
        spanning(chrome_look(1.6, 2.4, 4, 5, 2.5), top - s.weight, top + s.cap + s.weight);
    layer cov = paint_strokes(c, logo, s.weight, t);
    // Sharpen the chrome's horizon into a hard line inside the letters, and slice the
    // lower half with two thin dark gaps: horizontal structure that survives the blur.
    const double mid = t.y_top + (t.y_bottom - t.y_top) * 0.52;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double a = cov.at(x, y);
            if (a <= 0) continue;
            double yy = double(y) + 0.5;
            if (yy > mid - 1 && yy < mid + 1) c.at(x, y) = mix(c.at(x, y), hex(0xFFFFFF), 0.5 * a);
            for (double cut : {mid + 9.0, mid + 17.0})
                if (yy > cut && yy < cut + 1.6)
                    c.at(x, y) = mix(c.at(x, y), hex(0x0A0614), 0.9 * a);
        }
    // A gleam on the crossbar of the first A.
    glow_dot(c, 78, 62, 3.5, hex(0xFFFFFF) * 1.2);
    glow_dot(c, 250, 80, 2.5, hex(0xFFFFFF) * 0.9);

    // Rules and subtitle.
    for (int x = 24; x < width - 24; ++x) {
        double k = smoothstep(24, 70, x) * smoothstep(width - 24, width - 70, x);
        c.at(x, 30) = mix(c.at(x, 30), hex(0xFF80C0), 0.6 * k);
        c.at(x, 122) = mix(c.at(x, 122), hex(0x80E0FF), 0.55 * k);
    }
    const text_style sub{.cap = 7, .weight = 0.85, .gap = 3.2};
    paint_strokes(
        c, layout_centred("A TRUE COLOUR PC DEMO", 160, 19, sub), sub.weight,
        spanning(shadowed_print_look({hex(0xFFFFFF), hex(0xB8E8FF)}, 1.0, 0.7, 0.5), 20, 27));
    paint_strokes(
        c, layout_centred("\xC2\xB7  REBUILT IN C++20  \xC2\xB7", 160, 110, sub), sub.weight,
        spanning(shadowed_print_look({hex(0xFFE0F0), hex(0xFF90C8)}, 1.0, 0.7, 0.5), 110, 117));

    // Vignette at the corners.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double dx = (double(x) - 160) / 190, dy = (double(y) - 100) / 140;
            c.at(x, y) = c.at(x, y) * (1 - 0.45 * clamp01(dx * dx + dy * dy - 0.35));
        }
    return c;
}
