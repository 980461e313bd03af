// TEXTURE1.RAW: the rotozoomer's texture.  Seen magnified about 1.67 times,
// turning about its centre, only columns and rows 14..241 ever on screen, then
// streaked by the light-ray blur: a jewel-coloured mandala whose bright rays and
// gems make long streaks, on a dark lattice that fills the corners.
#include <algorithm>
#include <cmath>

#include "art/pictures.h"

namespace {

// One sample of the emblem at (x, y) in texture pixels.
rgb emblem(double x, double y) {
    const double cx = 128, cy = 128;
    const double dx = x - cx, dy = y - cy;
    const double r = dsqrt(dx * dx + dy * dy);
    const double th = datan2(dy, dx);

    // Background: a dark lattice of diamonds with gold seams.
    double u = (x + y) / 22.0, v = (x - y) / 22.0;
    double su = std::min(fract(u), 1 - fract(u)), sv = std::min(fract(v), 1 - fract(v));
    double seam = std::min(su, sv);
    rgb bg = mix(hex(0x140A30), hex(0x28104A), clamp01(std::max(su, sv) * 2));
    bg = mix(hex(0xB08830), bg, smoothstep(0.02, 0.07, seam));
    double pip = std::max(su, sv);  // centre of each diamond
    bg = mix(
        bg, hex(0xC03070),
        smoothstep(0.40, 0.46, std::min(su, sv) + 0.25) * 0.0 + smoothstep(0.42, 0.48, pip) * 0.0);
    if (std::min(su, sv) > 0.36)
        bg = mix(bg, hex(0xE04080), smoothstep(0.36, 0.42, std::min(su, sv)));

    // Outer rim: a gold ring (r 112..120) with a band of 24 gems inside it (r 96..112).
    rgb col = bg;
    auto band = [&](double r0, double r1) {
        return smoothstep(r0 - 0.7, r0 + 0.7, r) * (1 - smoothstep(r1 - 0.7, r1 + 0.7, r));
    };
    {
        double k = band(112, 121);
        double sh = 0.65 + 0.35 * dcos(th * 2 + 0.8) + 0.25 * dsin((r - 112) / 9 * pi);
        col = mix(col, mix(hex(0x8A5A10), hex(0xFFE08A), clamp01(sh)), k);
        // notches every 15 degrees
        double a = fract(th / (2 * pi) * 48 + 0.5);
        if (r > 114 && r < 119 && (a < 0.12 || a > 0.88)) col = mix(col, hex(0x3A2008), 0.8 * k);
    }
    {
        double k = band(95, 112);
        double seg = th / (2 * pi) * 24;
        double f = fract(seg) - 0.5;
        int idx = imod(int(std::floor(seg)), 24);
        double gx = f * (103.5 * 2 * pi / 24), gy = r - 103.5;
        double gd = dsqrt(gx * gx + gy * gy);
        rgb gem = idx % 3 == 0 ? hex(0xE02040) : (idx % 3 == 1 ? hex(0x20C0E0) : hex(0x40E060));
        rgb ring = mix(hex(0x1A0C28), hex(0x2E1444), 0.5 + 0.5 * dcos(th * 24));
        double g = clamp01(6.5 - gd);
        rgb lit =
            mix(gem * 0.55, gem * 1.15, clamp01((6 - gd) / 6)) +
            hex(0xFFFFFF) * (0.6 * clamp01(1.6 - dsqrt((gx + 2) * (gx + 2) + (gy + 2) * (gy + 2))));
        col = mix(col, mix(ring, lit, g), k);
    }
    // Thin gold line at r 95.
    col = mix(col, hex(0xF0C050), band(93.5, 95.5));

    // Petals: 12 of them, r 58..93, magenta through orange.
    {
        double a = th * 6;          // 12 lobes over a full turn of cos(2a)
        double lobe = dcos(a * 2);  // 1 at petal centres
        double pr = 58 + 35 * (0.55 + 0.45 * lobe);
        double inside = smoothstep(pr + 0.7, pr - 0.7, r) * smoothstep(57, 59, r);
        double t = clamp01((r - 58) / (pr - 58));
        rgb petal = ramp({hex(0xFFD040), hex(0xFF6A20), hex(0xD0206A), hex(0x70108A)}, t);
        petal = petal * (0.75 + 0.25 * lobe);
        // a vein down each petal
        double vein = clamp01(1 - std::abs(dsin(a)) * r * 0.5);
        petal = mix(petal, hex(0xFFF0A0), 0.5 * vein * smoothstep(60, 70, r));
        double edge = smoothstep(pr - 3, pr - 0.5, r) * inside;
        petal = mix(petal, hex(0xFFE080), edge);
        col = mix(col, petal, inside);
        // second layer of petals between the first, darker, peeking out
        double lobe2 = dcos(a * 2 + pi);
        double pr2 = 58 + 28 * (0.5 + 0.5 * lobe2);
        double in2 = smoothstep(pr2 + 0.7, pr2 - 0.7, r) * smoothstep(57, 59, r) * (1 - inside);
        col = mix(col, mix(hex(0x2060C0), hex(0x60E0FF), clamp01((r - 58) / 28)), in2);
    }
    // 8-pointed star, r < 58, on a deep indigo disc.
    {
        col = mix(col,
                  mix(hex(0x0C0620), hex(0x2A1050), clamp01(r / 58) * (0.7 + 0.3 * dcos(th * 16))),
                  smoothstep(58.5, 57.5, r));
        double a = fract(th / (2 * pi) * 8) - 0.5;  // −0.5..0.5 within each point
        double sr = 56 - 30 * std::abs(a) * 2;      // star radius along this direction
        double inside = smoothstep(sr + 0.8, sr - 0.8, r);
        double bevel = a < 0 ? 0.8 : 1.15;  // facets lit on one side
        rgb star = mix(hex(0x10A0A0), hex(0x90FFF0), clamp01(1 - r / sr)) * bevel;
        double rim = smoothstep(sr - 3, sr - 1.2, r) * inside;
        star = mix(star, hex(0xF8D060), rim);
        col = mix(col, star, inside);
        col = mix(col, hex(0x0C0820), band(57.2, 58.6) * (1 - inside));
    }
    // Centre: a sun with a swirl, r < 26.
    {
        double k = smoothstep(26.8, 25.2, r);
        double swirl = 0.5 + 0.5 * dsin(th * 5 + r * 0.35);
        rgb sun = ramp({hex(0xFFF4C0), hex(0xFFD040), hex(0xFF8020), hex(0xC02810)},
                       clamp01(r / 26) * 0.8 + swirl * 0.2);
        col = mix(col, hex(0x2A0C10), band(25, 28.5));
        col = mix(col, sun, k);
    }
    return col;
}

}  // namespace

canvas paint_rotozoom_texture() {
    canvas c(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            rgb s{};
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i)
                    s = s + emblem(double(x) + 0.25 + 0.5 * i, double(y) + 0.25 + 0.5 * j);
            c.at(x, y) = s * 0.25;
        }
    return c;
}
