// map0.raw … map8.raw: the tunnel's nine surfaces.
//
// How the tunnel reads them: the column is the depth along the tunnel
// and wraps 255 → 0 as the camera flies, so every pattern here is periodic across
// 256 columns.  The row is the angle around the tunnel: only rows 0..128 are seen,
// each quarter turn shows them and the next quarter mirrors them, so rows 0 and 128
// are mirror lines.  Each map is painted for rows 0..128 with patterns that are
// symmetric about those two rows (panel seams, brick courses, hex rows sit on
// them), and rows 129..255 repeat row 256 − r so the file itself is consistent.
// Glow particles are added on top, so no surface goes to pure white.
#include <algorithm>
#include <cmath>

#include "art/pictures.h"

namespace {

constexpr int S = 256;     // texture size
constexpr int SEEN = 129;  // rows 0..128 are seen

// Height field helpers: heights on rows 0..128, periodic in x, mirrored at rows 0 and 128.
double hget(const layer& h, int x, int y) {
    x = imod(x, S);
    if (y < 0) y = -y;
    if (y > 128) y = 256 - y;
    return h.at(x, y);
}

// Diffuse light factor from a height field: light from "above-left" in texture space.
double relief(const layer& h, int x, int y, double strength) {
    double dx = hget(h, x + 1, y) - hget(h, x - 1, y);
    double dy = hget(h, x, y + 1) - hget(h, x, y - 1);
    double nx = -dx * strength, ny = -dy * strength, nz = 1;
    double len = dsqrt(nx * nx + ny * ny + nz * nz);
    const double lx = -0.45, ly = -0.55, lz = 0.70;
    return (nx * lx + ny * ly + nz * lz) / len;
}

canvas finish(canvas c) {
    // Mirror the seen rows into the unseen half and keep everything below white.
    for (int y = SEEN; y < S; ++y)
        for (int x = 0; x < S; ++x) c.at(x, y) = c.at(x, 256 - y);
    for (auto& p : c.px) {
        p.r = clampd(p.r, 0, 238);
        p.g = clampd(p.g, 0, 238);
        p.b = clampd(p.b, 0, 238);
    }
    return c;
}

// Distance to the nearest mirror line of a pattern of period p whose lines sit at multiples of p.
double line_dist(double v, double p) {
    double f = fract(v / p) * p;
    return std::min(f, p - f);
}

// ---------------------------------------------------------------- 0: riveted panels
canvas panels() {
    canvas c(S, S);
    layer h(S, SEEN);
    const int pw = 64, ph = 32;
    for (int y = 0; y < SEEN; ++y)
        for (int x = 0; x < S; ++x) {
            int px = x % pw, py = y % ph;
            double ex = std::min(px, pw - 1 - px), ey = std::min(double(py), double(ph - py));
            double e = std::min(ex, ey);
            double hh = smoothstep(0, 3, e) * 1.0;  // bevelled edge
            int rx = (px < pw / 2 ? 5 : pw - 6), ry = (py < ph / 2 ? 5 : ph - 5);
            double rd = dsqrt(double((px - rx) * (px - rx) + (py - ry) * (py - ry)));
            hh += 0.9 * clamp01(1 - rd * rd / 5.5);  // rivet dome
            h.at(x, y) = hh;
        }
    for (int y = 0; y < SEEN; ++y)
        for (int x = 0; x < S; ++x) {
            int panel = (x / pw) + 4 * (y / ph);
            int pyc = std::min(y / ph, 3);  // panel row (row 128 belongs to the last)
            double tone = 0.85 + 0.3 * hash01(x / pw, pyc, 3);
            double brush = fbm(double(x) / 64.0, double(y) / 2.0, 4, 65, 3, 5 + panel % 2);
            double grime = fbm(double(x) / 32.0, double(y) / 32.0, 8, 5, 4, 9);
            rgb base = mix(hex(0x5A6470), hex(0x8A96A4), brush) * tone;
            if (hash01(x / pw, pyc, 4) > 0.78)
                base = mix(hex(0x7A5A20), hex(0xA07C30), brush) * tone;  // brass panel
            base = base * (0.65 + 0.5 * grime);
            double l = relief(h, x, y, 2.2);
            rgb col = base * (0.35 + 0.9 * clamp01(l));
            // Seams: dark gaps between panels.
            int px = x % pw, py = y % ph;
            double seam = std::min(std::min(px, pw - px), std::min(py, ph - py));
            if (seam < 1) col = col * 0.25;
            // Hazard stripes along the panel row that straddles row 64.
            if (y >= 58 && y <= 70) {
                double sd = fract((double(x) + double(y)) / 16.0);
                rgb hz = sd < 0.5 ? hex(0xD8A018) : hex(0x1A1A1A);
                double edge = std::min(double(y) - 58, 70 - double(y));
                if (edge >= 1)
                    col = mix(col, hz * (0.7 + 0.4 * grime), 0.85);
                else
                    col = col * 0.4;
            }
            c.at(x, y) = col;
        }
    return finish(c);
}

// ---------------------------------------------------------------- 1: bricks
canvas bricks() {
    canvas c(S, S);
    const int bw = 32, bh = 16;
    layer h(S, SEEN);
    for (int y = 0; y < SEEN; ++y)
        for (int x = 0; x < S; ++x) {
            int course = y / bh;
            int off = (course % 2) * (bw / 2);
            int px = imod(x + off, bw), py = y % bh;
            double e = std::min(std::min(double(px), double(bw - px)),
                                std::min(double(py), double(bh - py)));
            double rough = fbm(double(x) / 16.0, double(y) / 16.0, 16, 8, 3, 21);
            h.at(x, y) = smoothstep(0.5, 3.0, e) * (0.8 + 0.4 * rough);
        }
    for (int y = 0; y < SEEN; ++y)
        for (int x = 0; x < S; ++x) {
            int course = y / bh;
            int off = (course % 2) * (bw / 2);
            int bx = imod(x + off, S) / bw;
            double v = hash01(bx, course, 31);
            rgb brick = ramp({hex(0x6A2418), hex(0x9A3A22), hex(0xB8583A), hex(0x8A4A30)}, v);
            double n = fbm(double(x) / 8.0, double(y) / 8.0, 32, 16, 3, 33);
            brick = brick * (0.75 + 0.45 * n);
            double hh = h.at(x, y);
            rgb mortar = hex(0x4A4238) * (0.7 + 0.5 * n);
            rgb col = mix(mortar, brick, smoothstep(0.15, 0.5, hh));
            double l = relief(h, x, y, 3.0);
            col = col * (0.45 + 0.8 * clamp01(l));
            // soot toward the mirror lines, a warm light band in the middle
            double soot = fbm(double(x) / 64.0, double(y) / 32.0, 4, 4, 3, 35);
            col = col * (0.7 + 0.45 * soot);
            c.at(x, y) = col;
        }
    return finish(c);
}

// ---------------------------------------------------------------- 2: circuit board
canvas circuit() {
    canvas c(S, S);
    layer trace(S, SEEN), pad(S, SEEN), chip(S, SEEN);
    rng r(42);
    // Traces: horizontal runs on lanes every 8 rows, each ending in a pad, with
    // diagonal jogs to the next lane.  Drawn by distance to segments (periodic in x).
    struct seg {
        double x0, y0, x1, y1;
    };
    std::vector<seg> segs;
    std::vector<std::pair<double, double>> pads;
    for (int lane = 1; lane < 16; ++lane) {
        double y = lane * 8;
        int x = r.range(0, 255);
        int n = r.range(2, 4);
        for (int k = 0; k < n; ++k) {
            int len = r.range(16, 70);
            double ly = y;
            segs.push_back({double(x), ly, double(x + len), ly});
            int jog = r.range(0, 2);
            double x1 = x + len;
            if (jog == 1 && lane < 15) {
                segs.push_back({x1, ly, x1 + 8, ly + 8});
                segs.push_back({x1 + 8, ly + 8, x1 + 8 + r.range(8, 30), ly + 8});
                pads.push_back({segs.back().x1, ly + 8});
            } else {
                pads.push_back({x1, ly});
            }
            pads.push_back({double(x), ly});
            x += len + r.range(10, 40);
        }
    }
    for (int y = 0; y < SEEN; ++y)
        for (int x = 0; x < S; ++x) {
            double best = 99, bestp = 99;
            for (const seg& s : segs)
                for (int wrap = -1; wrap <= 1; ++wrap) {
                    double px = double(x) + 0.5 + wrap * 256, py = double(y) + 0.5;
                    double ex = s.x1 - s.x0, ey = s.y1 - s.y0;
                    double t = clamp01(((px - s.x0) * ex + (py - s.y0) * ey) / (ex * ex + ey * ey));
                    double dx = px - (s.x0 + ex * t), dy = py - (s.y0 + ey * t);
                    best = std::min(best, dx * dx + dy * dy);
                }
            for (auto& p : pads)
                for (int wrap = -1; wrap <= 1; ++wrap) {
                    double dx = double(x) + 0.5 + wrap * 256 - p.first,
                           dy = double(y) + 0.5 - p.second;
                    bestp = std::min(bestp, dx * dx + dy * dy);
                }
            trace.at(x, y) = clamp01(1.6 - dsqrt(best));
            pad.at(x, y) =
                clamp01(3.2 - dsqrt(bestp)) - clamp01(1.4 - dsqrt(bestp));  // ring with a hole
        }
    // Chips: dark packages with silver legs, placed on a coarse grid.
    for (int i = 0; i < 5; ++i) {
        int cx = 20 + i * 52 + r.range(0, 10), cy = i % 2 ? 40 : 92;
        int w = r.range(26, 36), hgt = 20;
        for (int y = cy - hgt / 2 - 4; y < cy + hgt / 2 + 4; ++y)
            for (int x = cx - w / 2; x < cx + w / 2; ++x) {
                int xx = imod(x, S);
                if (y < 0 || y >= SEEN) continue;
                bool body = y >= cy - hgt / 2 && y < cy + hgt / 2;
                bool leg =
                    !body && (x - cx + w / 2) % 4 < 2 && x > cx - w / 2 + 1 && x < cx + w / 2 - 2;
                if (body)
                    chip.at(xx, y) = 1;
                else if (leg)
                    chip.at(xx, y) = 0.5;
            }
    }
    for (int y = 0; y < SEEN; ++y)
        for (int x = 0; x < S; ++x) {
            double n = fbm(double(x) / 32.0, double(y) / 32.0, 8, 4, 3, 44);
            rgb board = mix(hex(0x0A3A1A), hex(0x14582A), n);
            // faint substrate weave
            if ((x + y) % 4 == 0) board = board * 1.08;
            rgb col = board;
            double t = trace.at(x, y);
            col = mix(col, hex(0xC89A3A) * (0.8 + 0.3 * n), t);
            // a soft green glow beside traces
            col = col + hex(0x20FF60) * (0.08 * clamp01(t * 3));
            double p = pad.at(x, y);
            col = mix(col, hex(0xE0C070), clamp01(p));
            double ch = chip.at(x, y);
            if (ch >= 1) {
                double edge = std::min(fract(double(x) / 4.0), 1.0);
                col = mix(hex(0x141418), hex(0x24242C), edge * 0.3 + 0.5 * n);
            } else if (ch > 0) {
                col = hex(0xB8BCC4);
            }
            c.at(x, y) = col;
        }
    return finish(c);
}

// ---------------------------------------------------------------- 3: glowing grid
canvas neon_grid() {
    canvas c(S, S);
    for (int y = 0; y < SEEN; ++y)
        for (int x = 0; x < S; ++x) {
            double fx = double(x) + 0.5, fy = double(y);
            double n = fbm(fx / 64.0, fy / 32.0, 4, 4, 3, 55);
            rgb col = mix(hex(0x040818), hex(0x0C1030), n);
            double dx = line_dist(fx, 32), dy = line_dist(fy, 32);
            double major = 1 / (1 + dx * dx * 1.5) + 1 / (1 + dy * dy * 1.5);
            double minor =
                (line_dist(fx, 8) < 0.5 ? 0.25 : 0) + (line_dist(fy, 8) < 0.5 ? 0.25 : 0);
            double node = 1 / (1 + (dx * dx + dy * dy) * 0.15);
            // colour drifts along depth: cyan to violet and back
            double hue = 0.5 + 0.5 * dsin(fx / 256.0 * 2 * pi);
            rgb line = mix(hex(0x10C8F0), hex(0xB040F0), hue);
            col = col + line * (0.9 * clamp01(major)) + line * (0.35 * minor) +
                  hex(0xF0A0FF) * (0.5 * node);
            c.at(x, y) = col;
        }
    return finish(c);
}

// ---------------------------------------------------------------- 4: organic veins
canvas veins() {
    canvas c(S, S);
    layer h(S, SEEN);
    for (int y = 0; y < SEEN; ++y)
        for (int x = 0; x < S; ++x) {
            double fx = double(x) / 32.0, fy = double(y) / 32.0;
            double wx = fx + 0.35 * fbm(fx, fy, 8, 8, 2, 61),
                   wy = fy + 0.35 * fbm(fx + 3, fy, 8, 8, 2, 62);
            cell_hit w = worley(wx, wy, 8, 8, 63);
            double vein = clamp01(1 - (w.d2 - w.d1) * 9);
            cell_hit w2 = worley(wx * 2, wy * 2, 16, 16, 64);
            double small = clamp01(1 - (w2.d2 - w2.d1) * 14) * 0.5;
            h.at(x, y) = std::max(vein, small) + 0.3 * (1 - w.d1);
        }
    for (int y = 0; y < SEEN; ++y)
        for (int x = 0; x < S; ++x) {
            double n = fbm(double(x) / 16.0, double(y) / 16.0, 16, 8, 4, 65);
            double hh = hget(h, x, y);
            rgb flesh = ramp({hex(0x3A0810), hex(0x7A1A28), hex(0xB04048)}, 0.3 + 0.6 * n);
            rgb vein = mix(hex(0x501040), hex(0xD02850), clamp01(hh - 0.4));
            rgb col = mix(flesh, vein, smoothstep(0.35, 0.9, hh));
            double l = relief(h, x, y, 5.0);
            col = col * (0.45 + 0.75 * clamp01(l));
            double spec = clamp01(l - 0.82) * 4;
            col = col + hex(0xFFB0B0) * (0.45 * spec);
            c.at(x, y) = col;
        }
    return finish(c);
}

// ---------------------------------------------------------------- 5: hexagon tiles
// Pointy-top hexagons, 8 across the 256 columns, hex rows centred on rows 0, 25.6, … 128.
void hex_cell(double x, double y, int& ci, int& cj, double& edge) {
    const double a = 32, rs = 25.6;
    double best = 1e9, second = 1e9;
    int bi = 0, bj = 0;
    int j0 = int(std::floor(y / rs));
    for (int j = j0 - 1; j <= j0 + 2; ++j) {
        double cy = j * rs, ox = (imod(j, 2) == 1) ? a / 2 : 0;
        int i0 = int(std::floor((x - ox) / a));
        for (int i = i0 - 1; i <= i0 + 2; ++i) {
            double cx = i * a + ox + a / 2;
            // hexagonal distance (scaled so rows of 25.6 look regular)
            double dx = std::abs(x - cx), dy = std::abs(y - cy) * (a * 0.866 / rs);
            double d = std::max(dx, dx * 0.5 + dy * 0.866);
            if (d < best) {
                second = best;
                best = d;
                bi = i;
                bj = j;
            } else if (d < second)
                second = d;
        }
    }
    ci = imod(bi, 8);
    cj = bj < 0 ? -bj : bj;  // mirror-symmetric ids
    if (cj > 5) cj = 10 - cj;
    edge = (second - best) * 0.5;  // distance to the cell's border
}

canvas hexagons() {
    canvas c(S, S);
    layer h(S, SEEN);
    std::vector<int> ids(size_t(S) * SEEN);
    for (int y = 0; y < SEEN; ++y)
        for (int x = 0; x < S; ++x) {
            int ci, cj;
            double e;
            hex_cell(double(x) + 0.5, double(y) + 0.5, ci, cj, e);
            h.at(x, y) = smoothstep(0.5, 4.5, e);
            ids[size_t(y) * S + x] = ci * 16 + cj;
        }
    for (int y = 0; y < SEEN; ++y)
        for (int x = 0; x < S; ++x) {
            int id = ids[size_t(y) * S + x];
            double v = hash01(id / 16, id % 16, 71);
            rgb tile = v < 0.55 ? mix(hex(0x0E5058), hex(0x1A7A80), v / 0.55)
                                : mix(hex(0x8A5A18), hex(0xC88A28), (v - 0.55) / 0.45);
            double n = fbm(double(x) / 16.0, double(y) / 16.0, 16, 8, 3, 72);
            tile = tile * (0.8 + 0.35 * n);
            double hh = h.at(x, y);
            rgb grout = hex(0x101418);
            rgb col = mix(grout, tile, smoothstep(0.0, 0.25, hh));
            double l = relief(h, x, y, 5.0);
            col = col * (0.5 + 0.7 * clamp01(l));
            // some tiles carry a glowing core
            if (v > 0.88) {
                double glow = smoothstep(0.6, 1.0, hh);
                col = col + hex(0x60F0E0) * (0.55 * glow);
            }
            c.at(x, y) = col;
        }
    return finish(c);
}

// ---------------------------------------------------------------- 6: starfield
canvas starfield() {
    canvas c(S, S);
    for (int y = 0; y < SEEN; ++y)
        for (int x = 0; x < S; ++x) {
            double fx = double(x) / 64.0, fy = double(y) / 64.0;
            double n1 = fbm(fx, fy, 4, 4, 5, 81), n2 = fbm(fx + 7, fy, 4, 4, 5, 82);
            double cloud = smoothstep(0.42, 0.8, n1);
            rgb col = hex(0x020208);
            col = col + mix(hex(0x301060), hex(0x104070), n2) * (1.3 * cloud);
            col = col + hex(0xC04080) * (0.5 * smoothstep(0.6, 0.85, n1) * n2);
            c.at(x, y) = col;
        }
    rng r(83);
    for (int i = 0; i < 520; ++i) {
        double x = r.unit() * 256, y = r.unit() * 128;
        double m = r.unit();
        double size = 0.35 + m * m * m * 1.6;
        double t = r.unit();
        rgb col = t < 0.3 ? hex(0xA0C0FF) : (t < 0.8 ? hex(0xF0F0FF) : hex(0xFFD0A0));
        glow_dot(c, x, y, size, col * (0.5 + 0.9 * m), true);
        if (m > 0.93) {  // the big ones get a cross flare
            for (int k = -6; k <= 6; ++k) {
                double f = 0.5 * (1 - std::abs(double(k)) / 7);
                c.add(imod(int(x) + k, S), int(y), col * (f * 0.6));
                int yy = int(y) + k;
                if (yy >= 0 && yy < SEEN) c.add(imod(int(x), S), yy, col * (f * 0.6));
            }
        }
    }
    // Stars near row 0 and 128 are cut by the mirror: fold what spilled past row 0 back in.
    return finish(c);
}

// ---------------------------------------------------------------- 7: lava cracks
canvas lava() {
    canvas c(S, S);
    for (int y = 0; y < SEEN; ++y)
        for (int x = 0; x < S; ++x) {
            double fx = double(x) / 32.0, fy = double(y) / 32.0;
            double wx = fx + 0.25 * fbm(fx * 2, fy * 2, 16, 16, 2, 91),
                   wy = fy + 0.25 * fbm(fx * 2 + 5, fy * 2, 16, 16, 2, 92);
            cell_hit w = worley(wx, wy, 8, 8, 93);
            double crack = w.d2 - w.d1;
            double n = fbm(double(x) / 16.0, double(y) / 16.0, 16, 8, 4, 94);
            double heat = clamp01(1 - crack * 6);
            heat = heat * heat;
            rgb rock =
                mix(hex(0x141010), hex(0x3A302C), n * (0.5 + 0.5 * smoothstep(0.05, 0.3, crack)));
            // crust edge glows dull red near the cracks
            rgb col = rock + hex(0x802008) * (0.6 * clamp01(1 - crack * 3.5));
            rgb glow = ramp({hex(0x600800), hex(0xE03800), hex(0xFF9010), hex(0xFFD060)}, heat);
            col = mix(col, glow, smoothstep(0.35, 0.7, heat));
            c.at(x, y) = col;
        }
    return finish(c);
}

// ---------------------------------------------------------------- 8: ribbed conduit
canvas conduit() {
    canvas c(S, S);
    layer h(S, SEEN);
    for (int y = 0; y < SEEN; ++y)
        for (int x = 0; x < S; ++x) {
            int px = x % 32;
            double hh;
            if (px < 12)
                hh = 0.6 + 0.4 * dsin(double(px) / 12.0 * pi);  // a rounded rib
            else
                hh = 0.2 + 0.05 * ((y % 8) < 1 ? 0 : 1);  // grooved plate between ribs
            h.at(x, y) = hh;
        }
    for (int y = 0; y < SEEN; ++y)
        for (int x = 0; x < S; ++x) {
            int px = x % 32;
            double n = fbm(double(x) / 32.0, double(y) / 4.0, 8, 32, 3, 101);
            rgb col;
            if (px < 12)
                col = mix(hex(0x48505C), hex(0x98A4B0), n);
            else
                col = mix(hex(0x20242C), hex(0x30363E), n);
            double l = relief(h, x, y, 4.0);
            col = col * (0.35 + 0.95 * clamp01(l));
            if (px >= 12) {
                // light strips in the middle of each plate: amber on every other plate, blue between
                int ring = x / 32;
                double cx = 22, dxl = std::abs(double(px) + 0.5 - cx);
                double seg = line_dist(double(y) + 0.5 - 8, 16);  // lamps centred on rows 8, 24, …
                rgb lamp = ring % 2 ? hex(0xFFA030) : hex(0x40A0FF);
                double on = clamp01(3 - dxl) * clamp01(5 - seg);
                double glow = 1 / (1 + dxl * dxl * 0.08 + seg * seg * 0.05);
                col = col + lamp * (0.75 * on + 0.35 * glow);
            }
            c.at(x, y) = col;
        }
    return finish(c);
}

}  // namespace

canvas paint_tunnel_map(int index) {
    switch (index) {
    case 0:
        return panels();
    case 1:
        return bricks();
    case 2:
        return circuit();
    case 3:
        return neon_grid();
    case 4:
        return veins();
    case 5:
        return hexagons();
    case 6:
        return starfield();
    case 7:
        return lava();
    default:
        return conduit();
    }
}
