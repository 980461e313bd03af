// The dot spiral: 2000 dots on a 3D spiral over grey and white bands.
#include "effects/dot_spiral.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "control/power_on.h"
#include "control/show_timeline.h"
#include "control/tick_clock.h"
#include "display/display.h"
#include "display/vector_units.h"
#include "pc/runtime.h"
#include "pictures/picture_files.h"
#include "pictures/pixel_ops.h"
#include "pictures/raw_image.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if ZAX_AVX2_CODE
#include <immintrin.h>
#endif

float spiral_sin[360];
float spiral_cos[360];
spiral_dot spiral_dots[spiral_dot_count];
spiral spiral_state = {spiral_dots, 0, 0, 0};
int32_t spiral_zoom = 0;
uint32_t* dot_picture = nullptr;
uint32_t* dot_picture_mask = nullptr;

namespace {

constexpr int32_t part_length = dot_spiral_length;

// A stamp darkens whole pixel words: a channel short of the amount borrows
// from the one above it (red from the top byte), as a plain 32-bit SUB does.
constexpr uint32_t light = 0x202020;
constexpr uint32_t heavy = 0x404040;

// Each stamp as what it takes from the 4x4 block around its dot, the dot at
// row 1, column 1: one pixel, a 2x2 block, a plus, a rounded 4x4.  Every
// block is handled whole, whatever its shape, so no stamp needs a branch
// of its own.  In units of the light amount: a heavy stamp is two.
static_assert(heavy == 2 * light);
constexpr uint16_t stamp_units[4][4][4] = {
    {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {{0, 0, 0, 0}, {0, 1, 1, 0}, {0, 1, 1, 0}, {0, 0, 0, 0}},
    {{0, 1, 0, 0}, {1, 2, 1, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}},
    {{0, 1, 1, 0}, {1, 2, 2, 1}, {1, 2, 2, 1}, {0, 1, 1, 0}},
};

// The stamps two ways: as the amounts themselves, and each row as four
// 16-bit counts of units in one word, the first column lowest (what a row
// adds to four counts at once).
struct stamp_table {
    alignas(16) uint32_t amounts[4][4][4];
    uint64_t rows[4][4];
};
constexpr stamp_table make_stamp_table() {
    stamp_table table{};
    for (int s = 0; s < 4; ++s)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                table.amounts[s][r][c] = stamp_units[s][r][c] * light;
                table.rows[s][r] |= uint64_t(stamp_units[s][r][c]) << (16 * c);
            }
    return table;
}
constexpr stamp_table stamps = make_stamp_table();

// Grey bands over and under a white one; every byte is set, the top one too.
constexpr uint32_t band_at_row(int32_t y) { return y < 20 || y >= 180 ? 0xD0D0D0D0 : 0xFFFFFFFF; }

// The pictures and the bands stay the same all through the part, so a frame
// differs from the one before only where the dots of the two lie.  The
// frame is kept in runs of 8 pixels, half a cache line each; a frame redraws
// only the runs its dots or the last frame's dots touch.
constexpr int32_t run_pixels = 8;
static_assert(320 % run_pixels == 0);
// The runs of a row are marked by the bits of one word, a bit a run.
constexpr int32_t run_columns = 320 / run_pixels;
static_assert(run_columns <= 64 && run_pixels == 1 << 3);
constexpr int32_t run_of(int32_t x) { return x >> 3; }

// The dots that land on the screen, in any order (their stamps add up the
// same in every order): the top-left pixel of each block, its shape, its
// top row and the runs its first and last columns fall in.  Room for one
// more group of eight past the end, which the vector path may write.
struct dot_blocks {
    int32_t count;
    int32_t corner[spiral_dot_count + 8];
    int32_t shape[spiral_dot_count + 8];
    int32_t top[spiral_dot_count + 8];
    int32_t runs[spiral_dot_count + 8];  // first | last << 8
};

// Per pixel, how many light amounts this frame's dots take from the band
// (0 again once its run is shown): the stamped band is the band less that
// many times the light amount, modulo 2^32.  2000 dots, each at most two
// units on a pixel, keep every count below 2^16, so the four counts of a
// block's row can be added as one 64-bit word without carrying into each
// other.
static_assert(spiral_dot_count * 2 < 0x10000);
alignas(64) uint16_t stamp_counts[frame_pixels];
// Per row, the runs this frame's dots touch, and those the last frame's did.
// Blocks one after another mostly share rows: four sets of marks, taken in
// turn, let the processor mark four blocks at once instead of waiting for
// each word's last change.
constexpr int32_t mark_sets = 4;
uint64_t touched_now[mark_sets][200];
uint64_t touched_last[200];
// The frame the last frame was drawn into.
const uint32_t* shown_frame = nullptr;

}  // namespace

void dot_spiral_setup() {
    for (int i = 0; i < 360; ++i) {
        double angle = i * 3.1415927 / 180;
        spiral_sin[i] = static_cast<float>(std::sin(angle));
        spiral_cos[i] = static_cast<float>(std::cos(angle));
    }

    spiral_state = {spiral_dots, 0, 0, 0};
    // A circle of radius 50 turning 7.5 degrees a dot, its centre wandering
    // on a circle of radius 10; runs of 60 dots climb through the whole depth.
    // The shapes come from the run-time's generator, never seeded before
    // this, so they are the same on every run.
    for (int i = 0; i < spiral_dot_count; ++i) {
        double a = i * 3.14 / 720;
        double b = i * 3.14 / 24;
        spiral_dot& dot = spiral_dots[i];
        dot.x = static_cast<int32_t>(10 * std::cos(a) + 50 * std::cos(b));
        dot.y = static_cast<int32_t>(50 * std::sin(b) + 10 * std::sin(a));
        dot.z = (10 * i % 600) - 300;
        dot.shape = static_cast<uint8_t>(rt_rand() % 4);
    }

    load_picture_block(dot_picture, picture("PIX1.RAW"));
    load_picture_block(dot_picture_mask, picture("PIX1M.RAW"));
    shown_frame = nullptr;
}

void update_spiral(spiral& state, int32_t t) {
    state.roll = 0;
    if (t < 1015) {
        // Zoom in from 8x to about 1x, seen end-on.
        state.tilt = 0;
        spiral_zoom = 2048 - (1792 * t) / 1015;
    } else if (t < 2030) {
        // Tilted 45 degrees while the zoom settles, 8 units a frame.
        state.tilt = 45;
        if (spiral_zoom > 256) spiral_zoom -= 8;
    } else if (t < 3045) {
        // Swing over to 217 degrees and wind back down to 1.
        state.tilt = 45 - (90 * (t - 2835)) / 420;
    }
    if (--state.spin < 0) state.spin += 360;
}

void move_spiral_dots(spiral_dot* dots) {
    for (int i = 0; i < spiral_dot_count; ++i) {
        dots[i].z -= 10;
        if (dots[i].z < -300) dots[i].z += 600;
    }
}

namespace {

// The turn of the whole spiral and the zoom, as every dot is projected.
struct projection {
    float m11, m12, m13, m21, m22, m23, m31, m32, m33;
    int32_t zoom;
};

projection spiral_projection(int32_t roll, int32_t tilt, int32_t spin) {
    const float sa = spiral_sin[roll], ca = spiral_cos[roll];
    const float sb = spiral_sin[tilt], cb = spiral_cos[tilt];
    const float sc = spiral_sin[spin], cc = spiral_cos[spin];
    return {cc * cb,
            sc * cb,
            -sb,
            cc * sb * sa - sc * ca,
            sc * sb * sa + ca * cc,
            sa * cb,
            cc * sb * ca + sc * sa,
            sc * sb * ca - cc * sa,
            ca * cb,
            spiral_zoom};
}

// Where a dot lands on the screen.
inline void project_dot(const projection& m, const spiral_dot& dot, int32_t& sx, int32_t& sy) {
    const float x = static_cast<float>(dot.x);
    const float y = static_cast<float>(dot.y);
    const float z = static_cast<float>(dot.z);
    const int32_t rx = static_cast<int32_t>((m.m12 * y + m.m11 * x) + m.m13 * z);
    const int32_t ry = static_cast<int32_t>((m.m22 * y + m.m21 * x) + m.m23 * z);
    const int32_t rz = static_cast<int32_t>((m.m32 * y + m.m31 * x) + m.m33 * z);

    const int32_t px = (rx * m.zoom) >> 8;
    const int32_t py = (ry * m.zoom) >> 8;
    int32_t depth = ((rz * m.zoom) >> 8) + 300;
    // Dots behind the eye are not culled: they land mirrored through
    // the centre and make up part of the cloud.
    if (depth == 0) depth = 1;
    sx = px * 256 / depth + 160;
    sy = py * 256 / depth + 100;
}

// These bounds keep the whole block, -1..+2 either way, on screen.
inline bool on_screen(int32_t sx, int32_t sy) {
    return sx >= 1 && sx <= 317 && sy >= 1 && sy <= 197;
}

void find_dot_blocks_plain(const projection& m, const spiral_dot* dots, dot_blocks& found) {
    int32_t n = 0;
    for (int i = 0; i < spiral_dot_count; ++i) {
        int32_t sx, sy;
        project_dot(m, dots[i], sx, sy);
        if (!on_screen(sx, sy)) continue;
        found.corner[n] = (sy - 1) * 320 + sx - 1;
        found.shape[n] = dots[i].shape & 3;
        found.top[n] = sy - 1;
        found.runs[n] = run_of(sx - 1) | run_of(sx + 2) << 8;
        ++n;
    }
    found.count = n;
}

#if ZAX_AVX2_CODE
// Eight dots at a time, with the same single-precision sums in the same
// order.  Each quotient is the numerator times the depth's reciprocal in
// double precision, made 2^-40 larger in magnitude: the rounding errors
// (a few 2^-53) can then never leave an exact quotient just under its
// integer, and the extra is too small to reach the next integer from any
// other quotient of 32-bit operands (closer than 1/|depth| to it only if the
// numerator passed 2^39).  Truncated, that is exactly the integer division.
ZAX_TARGET_AVX2 inline __m256d reciprocal(__m128i depth) {
    return _mm256_div_pd(_mm256_set1_pd(1.0 + 0x1p-40), _mm256_cvtepi32_pd(depth));
}

ZAX_TARGET_AVX2 inline __m256i divided(__m256i numerator, __m256d low, __m256d high) {
    const __m256d n_low = _mm256_cvtepi32_pd(_mm256_castsi256_si128(numerator));
    const __m256d n_high = _mm256_cvtepi32_pd(_mm256_extracti128_si256(numerator, 1));
    return _mm256_setr_m128i(_mm256_cvttpd_epi32(_mm256_mul_pd(n_low, low)),
                             _mm256_cvttpd_epi32(_mm256_mul_pd(n_high, high)));
}

// (a y + b x) + c z, truncated.
ZAX_TARGET_AVX2 inline __m256i turned(float a, float b, float c, __m256 x, __m256 y, __m256 z) {
    const __m256 sum =
        _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(a), y), _mm256_mul_ps(_mm256_set1_ps(b), x));
    return _mm256_cvttps_epi32(_mm256_add_ps(sum, _mm256_mul_ps(_mm256_set1_ps(c), z)));
}

// For each set of lanes kept (a bit each), the lanes to move to the front.
struct keep_table {
    int32_t lanes[256][8];
};
constexpr keep_table make_keep_table() {
    keep_table table{};
    for (int kept = 0; kept < 256; ++kept) {
        int n = 0;
        for (int lane = 0; lane < 8; ++lane)
            if (kept >> lane & 1) table.lanes[kept][n++] = lane;
    }
    return table;
}
constexpr keep_table keep_lanes = make_keep_table();

// Stores the kept lanes of v at the front of out, eight words in all.
ZAX_TARGET_AVX2 inline void store_kept(int32_t* out, __m256i v, __m256i order) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permutevar8x32_epi32(v, order));
}

// Eight records of four words (x, y, z, shape) come in as four loads and
// leave as one vector each of x, y, z and shape, the dots in the order
// 0, 2, 4, 6, 1, 3, 5, 7.
ZAX_TARGET_AVX2 void find_dot_blocks_avx2(const projection& m, const spiral_dot* dots,
                                          dot_blocks& found) {
    static_assert(sizeof(spiral_dot) == 16 && offsetof(spiral_dot, shape) == 12);
    static_assert(spiral_dot_count % 8 == 0);
    const __m256i zoom = _mm256_set1_epi32(m.zoom);
    int32_t n = 0;
    for (int i = 0; i < spiral_dot_count; i += 8) {
        const __m256i* records = reinterpret_cast<const __m256i*>(dots + i);
        const __m256i d01 = _mm256_loadu_si256(records), d23 = _mm256_loadu_si256(records + 1);
        const __m256i d45 = _mm256_loadu_si256(records + 2), d67 = _mm256_loadu_si256(records + 3);
        const __m256i xy_a = _mm256_unpacklo_epi32(d01, d23),
                      zs_a = _mm256_unpackhi_epi32(d01, d23);
        const __m256i xy_b = _mm256_unpacklo_epi32(d45, d67),
                      zs_b = _mm256_unpackhi_epi32(d45, d67);
        const __m256 x = _mm256_cvtepi32_ps(_mm256_unpacklo_epi64(xy_a, xy_b));
        const __m256 y = _mm256_cvtepi32_ps(_mm256_unpackhi_epi64(xy_a, xy_b));
        const __m256 z = _mm256_cvtepi32_ps(_mm256_unpacklo_epi64(zs_a, zs_b));
        const __m256i shape =
            _mm256_and_si256(_mm256_unpackhi_epi64(zs_a, zs_b), _mm256_set1_epi32(3));

        const __m256i rx = turned(m.m12, m.m11, m.m13, x, y, z);
        const __m256i ry = turned(m.m22, m.m21, m.m23, x, y, z);
        const __m256i rz = turned(m.m32, m.m31, m.m33, x, y, z);
        const __m256i px = _mm256_srai_epi32(_mm256_mullo_epi32(rx, zoom), 8);
        const __m256i py = _mm256_srai_epi32(_mm256_mullo_epi32(ry, zoom), 8);
        __m256i depth = _mm256_add_epi32(_mm256_srai_epi32(_mm256_mullo_epi32(rz, zoom), 8),
                                         _mm256_set1_epi32(300));
        const __m256i zero = _mm256_cmpeq_epi32(depth, _mm256_setzero_si256());
        depth = _mm256_sub_epi32(depth, zero);  // 0 becomes 1
        const __m256d low = reciprocal(_mm256_castsi256_si128(depth));
        const __m256d high = reciprocal(_mm256_extracti128_si256(depth, 1));
        // The block's left column and top row: sx - 1 and sy - 1.
        const __m256i left =
            _mm256_add_epi32(divided(_mm256_slli_epi32(px, 8), low, high), _mm256_set1_epi32(159));
        const __m256i top =
            _mm256_add_epi32(divided(_mm256_slli_epi32(py, 8), low, high), _mm256_set1_epi32(99));

        // On screen: 0 <= left <= 316 and 0 <= top <= 196.
        const __m256i off =
            _mm256_or_si256(_mm256_or_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), left),
                                            _mm256_cmpgt_epi32(left, _mm256_set1_epi32(316))),
                            _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), top),
                                            _mm256_cmpgt_epi32(top, _mm256_set1_epi32(196))));
        const int kept = ~_mm256_movemask_ps(_mm256_castsi256_ps(off)) & 0xFF;
        const __m256i order =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keep_lanes.lanes[kept]));
        const __m256i row = _mm256_mullo_epi32(top, _mm256_set1_epi32(320));
        const __m256i runs = _mm256_or_si256(
            _mm256_srai_epi32(left, 3),
            _mm256_slli_epi32(_mm256_srai_epi32(_mm256_add_epi32(left, _mm256_set1_epi32(3)), 3),
                              8));
        store_kept(found.corner + n, _mm256_add_epi32(row, left), order);
        store_kept(found.shape + n, shape, order);
        store_kept(found.top + n, top, order);
        store_kept(found.runs + n, runs, order);
        n += __builtin_popcount(unsigned(kept));
    }
    found.count = n;
}
#endif

void find_dot_blocks(const spiral_dot* dots, int32_t roll, int32_t tilt, int32_t spin,
                     dot_blocks& found) {
    const projection m = spiral_projection(roll, tilt, spin);
#if ZAX_AVX2_CODE
    if (use_avx2()) return find_dot_blocks_avx2(m, dots, found);
#endif
    find_dot_blocks_plain(m, dots, found);
}

// Takes each block's stamp from `pixels`.  Stamps that overlap add up: the
// subtractions wrap modulo 2^32, so their order does not matter.
#if defined(__SSE2__)
inline void stamp_row(uint32_t* row, const __m128i* amount) {
    __m128i* p = reinterpret_cast<__m128i*>(row);
    _mm_storeu_si128(p, _mm_sub_epi32(_mm_loadu_si128(p), _mm_load_si128(amount)));
}
#endif

void stamp_blocks(uint32_t* pixels, const dot_blocks& found) {
    const int32_t count = found.count;
    int32_t i = 0;
#if defined(__SSE2__)
    for (const bool sse2 = use_sse2(); sse2 && i < count; ++i) {
        uint32_t* p = pixels + found.corner[i];
        const __m128i* amount = reinterpret_cast<const __m128i*>(stamps.amounts[found.shape[i]]);
        stamp_row(p, amount);
        stamp_row(p + 320, amount + 1);
        stamp_row(p + 640, amount + 2);
        stamp_row(p + 960, amount + 3);
    }
#endif
    for (; i < count; ++i)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                pixels[found.corner[i] + r * 320 + c] -= stamps.amounts[found.shape[i]][r][c];
}

// The stamped band: the band less `units` light amounts, modulo 2^32.
inline uint32_t stamped_band(uint32_t band, uint32_t units) { return band - units * light; }

// Adds each block's stamp to the counts under it, and marks the runs its
// rows fall in.
void count_blocks(const dot_blocks& found) {
    const int32_t count = found.count;
    for (int32_t i = 0; i < count; ++i) {
        uint16_t* p = stamp_counts + found.corner[i];
        const uint64_t* rows = stamps.rows[found.shape[i]];
        for (int r = 0; r < 4; ++r, p += 320) {
            uint64_t counts;
            std::memcpy(&counts, p, 8);
            counts += rows[r];
            std::memcpy(p, &counts, 8);
        }
        uint64_t* marks = touched_now[i % mark_sets] + found.top[i];
        const uint64_t runs = 1ull << (found.runs[i] & 63) | 1ull << (found.runs[i] >> 8);
        marks[0] |= runs, marks[1] |= runs, marks[2] |= runs, marks[3] |= runs;
    }
}

// The runs of row y to draw, a bit each: those either frame touches, or
// all of them for a whole frame.  The marks move on to the next frame as
// they are read.
inline uint64_t take_runs(int32_t y, bool every_run) {
    uint64_t now = 0;
    for (auto& set : touched_now) now |= std::exchange(set[y], 0);
    const uint64_t runs = now | touched_last[y];
    touched_last[y] = now;
    return every_run ? (1ull << run_columns) - 1 : runs;
}

// The first pixel of the first run left in `runs` on row y, which it takes off.
inline int32_t next_run(int32_t y, uint64_t& runs) {
    const int32_t first = y * 320 + std::countr_zero(runs) * run_pixels;
    runs &= runs - 1;
    return first;
}

// Calls show(first pixel, band) for each run to draw, row by row.
template <class Show>
inline void for_each_run(bool every_run, Show show) {
    for (int32_t y = 0; y < 200; ++y)
        for (uint64_t runs = take_runs(y, every_run); runs;)
            show(next_run(y, runs), band_at_row(y));
}

// The runs of the frame: the stamped bands under the picture, the bands
// then left clean for the next frame.
void show_runs_plain(uint32_t* frame, bool every_run) {
    for_each_run(every_run, [frame](int32_t first, uint32_t band) {
        for (int32_t i = first; i < first + run_pixels; ++i) {
            frame[i] = mask_then_overlay(stamped_band(band, stamp_counts[i]), dot_picture_mask[i],
                                         dot_picture[i]);
            stamp_counts[i] = 0;
        }
    });
}

#if defined(__SSE2__)
// units * 0x202020 as three shifted copies of units * 32, added so that
// they carry as the multiplication does.
inline __m128i light_amounts(__m128i units) {
    const __m128i unit32 = _mm_slli_epi32(units, 5);
    return _mm_add_epi32(_mm_add_epi32(unit32, _mm_slli_epi32(unit32, 8)),
                         _mm_slli_epi32(unit32, 16));
}

void show_runs_sse2(uint32_t* frame, bool every_run) {
    for_each_run(every_run, [frame](int32_t first, uint32_t band) {
        const __m128i bands = _mm_set1_epi32(int32_t(band));
        for (int32_t i = first; i < first + run_pixels; i += 4) {
            __m128i* counts = reinterpret_cast<__m128i*>(stamp_counts + i);
            const __m128i units = _mm_unpacklo_epi16(_mm_loadl_epi64(counts), _mm_setzero_si128());
            const __m128i stamped = _mm_sub_epi32(bands, light_amounts(units));
            const __m128i m =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(dot_picture_mask + i));
            const __m128i over = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dot_picture + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(frame + i),
                             _mm_add_epi32(_mm_subs_epu8(stamped, m), over));
            _mm_storel_epi64(counts, _mm_setzero_si128());
        }
    });
}
#endif

#if ZAX_AVX2_CODE
// Eight pixels of a run.
ZAX_TARGET_AVX2 inline void show_eight_avx2(uint32_t* frame, int32_t i, __m256i bands) {
    __m128i* counts = reinterpret_cast<__m128i*>(stamp_counts + i);
    const __m256i unit32 = _mm256_slli_epi32(_mm256_cvtepu16_epi32(_mm_load_si128(counts)), 5);
    const __m256i amounts = _mm256_add_epi32(_mm256_add_epi32(unit32, _mm256_slli_epi32(unit32, 8)),
                                             _mm256_slli_epi32(unit32, 16));
    const __m256i stamped = _mm256_sub_epi32(bands, amounts);
    const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dot_picture_mask + i));
    const __m256i over = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dot_picture + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(frame + i),
                        _mm256_add_epi32(_mm256_subs_epu8(stamped, m), over));
    _mm_store_si128(counts, _mm_setzero_si128());
}

// for_each_run, written out: a lambda would not be compiled for AVX2.
ZAX_TARGET_AVX2 void show_runs_avx2(uint32_t* frame, bool every_run) {
    for (int32_t y = 0; y < 200; ++y) {
        const __m256i band = _mm256_set1_epi32(int32_t(band_at_row(y)));
        for (uint64_t runs = take_runs(y, every_run); runs;) {
            show_eight_avx2(frame, next_run(y, runs), band);
        }
    }
}
#endif

void show_runs(uint32_t* frame, bool every_run) {
#if ZAX_AVX2_CODE
    if (use_avx2()) return show_runs_avx2(frame, every_run);
#endif
#if defined(__SSE2__)
    if (use_sse2()) return show_runs_sse2(frame, every_run);
#endif
    show_runs_plain(frame, every_run);
}

dot_blocks frame_blocks;

}  // namespace

void draw_spiral_dots(uint32_t* frame, const spiral_dot* dots, int32_t roll, int32_t tilt,
                      int32_t spin) {
    find_dot_blocks(dots, roll, tilt, spin, frame_blocks);
    stamp_blocks(frame, frame_blocks);
}

void draw_spiral_frame(int32_t t) {
    shown_frame = nullptr;
    draw_next_spiral_frame(t);
}

void skip_spiral_frame(int32_t t) {
    update_spiral(spiral_state, t);
    move_spiral_dots(spiral_state.dots);
}

void draw_next_spiral_frame(int32_t t) {
    update_spiral(spiral_state, t);
    move_spiral_dots(spiral_state.dots);

    find_dot_blocks(spiral_state.dots, spiral_state.roll, spiral_state.tilt, spiral_state.spin,
                    frame_blocks);
    count_blocks(frame_blocks);
    show_runs(frame_buffer, shown_frame != frame_buffer);
    shown_frame = frame_buffer;
}

void dot_spiral_part() {
    const int32_t start = tick_count;
    int32_t t = 0;  // ticks into the part at the frame just shown
    // The first frame is drawn whole over whatever the screen held before.
    for (bool first = true;; first = false) {
        if (escape_pressed()) return;
        if (t >= part_length) return;
        const int32_t now = tick_count;
        t = ticks_between(start, now);
        if (!video_frame_will_be_seen())
            skip_spiral_frame(t);
        else if (first)
            draw_spiral_frame(t);
        else
            draw_next_spiral_frame(t);
        wait_next_tick(now);
        present_frame();
    }
}

void dot_spiral_power_on() {
    std::memset(spiral_sin, 0, sizeof spiral_sin);
    std::memset(spiral_cos, 0, sizeof spiral_cos);
    std::memset(spiral_dots, 0, sizeof spiral_dots);
    spiral_state = {spiral_dots, 0, 0, 0};
    spiral_zoom = 0;
    std::free(dot_picture);
    std::free(dot_picture_mask);
    dot_picture = dot_picture_mask = nullptr;
    std::memset(stamp_counts, 0, sizeof stamp_counts);
    std::memset(touched_now, 0, sizeof touched_now);
    std::memset(touched_last, 0, sizeof touched_last);
    shown_frame = nullptr;
    std::memset(&frame_blocks, 0, sizeof frame_blocks);
}
