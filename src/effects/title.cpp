// The title blur-in.  See title.h.
#include "effects/title.h"

#include <cstdlib>
#include <cstring>

#include "control/music_control.h"
#include "control/power_on.h"
#include "control/tick_clock.h"
#include "display/display.h"
#include "display/vector_units.h"
#include "pictures/raw_image.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if ZAX_AVX2_CODE
#include <immintrin.h>
#endif

int32_t reciprocal_table[reciprocal_rows][reciprocal_span];
uint32_t* title_picture = nullptr;
title_state title;

namespace {
constexpr int32_t schedule_ticks = 420;
constexpr int32_t widest_radius = 31;
}  // namespace

void build_reciprocal_table() {
    for (int j = 0; j < reciprocal_rows; ++j)
        for (int i = 0; i < reciprocal_span; ++i) reciprocal_table[j][i] = i / (2 * j + 1);
}

void load_title_picture() { load_picture_block(title_picture, picture("TITRE.RAW")); }

namespace {

// Two running sums cover three channels: red and blue share one word (red in
// the top half, blue in the bottom), green sits in the other above bit 8.
void box_blur_rows_plain(uint32_t* dst, const uint32_t* src, int32_t radius, int32_t first_row,
                         int32_t end_row) {
    const int r = radius;
    const int32_t* divide = reciprocal_table[r];
    for (int y = first_row; y < end_row; ++y) {
        const uint32_t* in = src + y * frame_width;
        uint32_t* out = dst + y * frame_width;
        uint32_t rb = 0;
        uint32_t g = 0;
        auto put = [&](int x) {
            out[x] = (uint32_t(divide[rb >> 16]) << 16) + uint32_t(divide[rb & 0xFFFF]) +
                     (uint32_t(divide[g >> 8]) << 8);
        };
        for (int x = 0; x < r; ++x) {
            rb += in[x] & 0x00FF00FF;
            g += in[x] & 0x0000FF00;
        }
        for (int x = 0; x <= r; ++x) {
            rb += in[x + r] & 0x00FF00FF;
            g += in[x + r] & 0x0000FF00;
            put(x);
        }
        for (int x = r + 1; x <= frame_width - 1 - r; ++x) {
            const uint32_t leaving = in[x - r - 1];
            const uint32_t entering = in[x + r];
            rb += (entering & 0x00FF00FF) - (leaving & 0x00FF00FF);
            g += (entering & 0x0000FF00) - (leaving & 0x0000FF00);
            put(x);
        }
        for (int x = frame_width - r; x < frame_width; ++x) {
            rb -= in[x - r - 1] & 0x00FF00FF;
            g -= in[x - r - 1] & 0x0000FF00;
            put(x);
        }
    }
}

// The vector paths keep each channel's window sum in its own 16-bit lane
// (blue, green, red, and alpha, which is dropped) and slide the window along
// the row: sum(x) = sum(x - 1) + pixel(x + r) - pixel(x - r - 1).  The row
// is copied between zero pixels first, so the edges need no special case.
// The sums stay below 255 * 63 < 2^16, so the lanes never carry into one
// another and wrapping differences are exact.
constexpr int row_margin = 64;  // more than the widest radius plus one vector
struct padded_row {
    alignas(32) uint32_t pixels[row_margin + frame_width + row_margin] = {};
    const uint32_t* fill(const uint32_t* in) {
        std::memcpy(pixels + row_margin, in, frame_width * sizeof(uint32_t));
        return pixels + row_margin;
    }
};

// The table divides a channel sum by d = 2r + 1; the vector paths take the
// high half of sum * multiplier and shift it right, where multiplier is
// 2^k / d rounded up, with the largest k that keeps it below 2^16.  The
// quotient is exact while sum * e < 2^k, e = multiplier * d - 2^k < d: here
// sum <= 255 * d and 2^k > 32767 * d, which holds for every d below 129.
// The multiplier is zero in the alpha lane, so that quotient comes out zero
// as the plain loop leaves the top byte.
struct divisor_magic {
    uint16_t multiplier;
    int shift;
    int64_t colour_lanes() const { return int64_t(uint64_t(multiplier) * 0x0000000100010001ULL); }
};
[[maybe_unused]] divisor_magic magic_for(int32_t radius) {
    const uint64_t d = uint64_t(2 * radius + 1);
    auto multiplier_at = [d](int k) { return ((uint64_t(1) << k) + d - 1) / d; };
    int k = 16;
    while (multiplier_at(k + 1) < 65536) ++k;
    return {uint16_t(multiplier_at(k)), k - 16};
}

#if defined(__SSE2__)
// The window sum of the pixel before x = 0, in 16-bit lanes (both halves):
// the pixels 0 .. r - 1, four at a time from r - 4 down, the last group
// reaching into the zero margin.  31 bytes never carry out of a lane.
inline __m128i window_before_row(const uint32_t* p, int r) {
    const __m128i zero = _mm_setzero_si128();
    __m128i sum = zero;
    for (int x = r - 4; x > -4; x -= 4) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x));
        sum = _mm_add_epi16(
            sum, _mm_add_epi16(_mm_unpacklo_epi8(four, zero), _mm_unpackhi_epi8(four, zero)));
    }
    return _mm_add_epi16(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
}
#endif

#if defined(__SSE2__)
void box_blur_rows_sse2(uint32_t* dst, const uint32_t* src, int32_t radius, int32_t first_row,
                        int32_t end_row) {
    const int r = radius;
    const divisor_magic magic = magic_for(r);
    const __m128i multiplier = _mm_set1_epi64x(magic.colour_lanes());
    const __m128i shift = _mm_cvtsi32_si128(magic.shift);
    const __m128i zero = _mm_setzero_si128();
    padded_row row;
    for (int y = first_row; y < end_row; ++y) {
        const uint32_t* p = row.fill(src + y * frame_width);
        uint32_t* out = dst + y * frame_width;
        // The running sum of the pixel before, in both halves.
        __m128i carry = window_before_row(p, r);
        auto two_sums = [&](__m128i change) {  // change: two pixels' steps
            const __m128i steps = _mm_add_epi16(change, _mm_slli_si128(change, 8));
            const __m128i sums = _mm_add_epi16(steps, carry);
            carry = _mm_add_epi16(carry, _mm_shuffle_epi32(steps, 0xEE));
            return _mm_srl_epi16(_mm_mulhi_epu16(sums, multiplier), shift);
        };
        for (int x = 0; x < frame_width; x += 4) {
            const __m128i entering = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x + r));
            const __m128i leaving =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x - r - 1));
            const __m128i low = two_sums(
                _mm_sub_epi16(_mm_unpacklo_epi8(entering, zero), _mm_unpacklo_epi8(leaving, zero)));
            const __m128i high = two_sums(
                _mm_sub_epi16(_mm_unpackhi_epi8(entering, zero), _mm_unpackhi_epi8(leaving, zero)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(low, high));
        }
    }
}
#endif

// The AVX2 path shares the SSE2 path's start of a row (every x86-64 has SSE2).
#if ZAX_AVX2_CODE && defined(__SSE2__)
// Four pixels' window sums divided: `carry` holds the sum of the pixel
// before them in every lane and moves on to their last one.
ZAX_TARGET_AVX2 inline __m256i four_sums(const uint32_t* enter_at, const uint32_t* leave_at,
                                         __m256i& carry, __m256i multiplier, __m128i shift) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i entering =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(enter_at)));
    const __m256i leaving =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(leave_at)));
    const __m256i change = _mm256_sub_epi16(entering, leaving);
    // Steps summed along the four pixels: within each half, then
    // the low half's last one added to the high half.
    const __m256i pairs = _mm256_add_epi16(change, _mm256_slli_si256(change, 8));
    const __m256i low_last = _mm256_blend_epi32(zero, _mm256_permute4x64_epi64(pairs, 0x50), 0xF0);
    const __m256i steps = _mm256_add_epi16(pairs, low_last);
    const __m256i sums = _mm256_add_epi16(steps, carry);
    carry = _mm256_add_epi16(carry, _mm256_permute4x64_epi64(steps, 0xFF));
    return _mm256_srl_epi16(_mm256_mulhi_epu16(sums, multiplier), shift);
}

ZAX_TARGET_AVX2 void box_blur_rows_avx2(uint32_t* dst, const uint32_t* src, int32_t radius,
                                        int32_t first_row, int32_t end_row) {
    const int r = radius;
    const divisor_magic magic = magic_for(r);
    const __m256i multiplier = _mm256_set1_epi64x(magic.colour_lanes());
    const __m128i shift = _mm_cvtsi32_si128(magic.shift);
    padded_row row;
    for (int y = first_row; y < end_row; ++y) {
        const uint32_t* p = row.fill(src + y * frame_width);
        uint32_t* out = dst + y * frame_width;
        __m256i carry = _mm256_broadcastsi128_si256(window_before_row(p, r));
        for (int x = 0; x < frame_width; x += 8) {
            const __m256i low = four_sums(p + x + r, p + x - r - 1, carry, multiplier, shift);
            const __m256i high = four_sums(p + x + 4 + r, p + x + 3 - r, carry, multiplier, shift);
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), packed);
        }
    }
}
#endif

}  // namespace

// The vector paths cover the radii the show uses; others take the plain loop.
// A radius past 31 would index beyond a table row (and at 63 beyond the
// table), a negative one before it: both are held to the nearest radius the
// table divides for.
void box_blur_rows(uint32_t* dst, const uint32_t* src, int32_t radius, int32_t first_row,
                   int32_t end_row) {
    radius = radius < 0 ? 0 : radius > widest_radius ? widest_radius : radius;
    [[maybe_unused]] const bool vector_radius = radius >= 1 && radius <= widest_radius;
#if ZAX_AVX2_CODE && defined(__SSE2__)
    if (vector_radius && use_avx2())
        return box_blur_rows_avx2(dst, src, radius, first_row, end_row);
#endif
#if defined(__SSE2__)
    if (vector_radius && use_sse2())
        return box_blur_rows_sse2(dst, src, radius, first_row, end_row);
#endif
    box_blur_rows_plain(dst, src, radius, first_row, end_row);
}

void update_blur_radius(int32_t t) {
    if (t < schedule_ticks)
        title.blur_radius = int32_t(widest_radius - int64_t(widest_radius) * t / schedule_ticks);
}

void title_part() {
    if (!enter_title_part()) return;
    while (title_part_frame()) {}
}

namespace {
// Held until the music moves to another pattern, or stops: a song that
// never leaves its first pattern would otherwise hold the title for ever.
bool title_music_holds() {
    return play_status.pattern == title.title_first_pattern && play_status.loop_count == 0;
}
}  // namespace

bool enter_title_part() {
    poll_play_status();
    title = {1, play_status.pattern};
    return title_music_holds();
}

bool title_part_frame() {
    const int32_t t = tick_count;
    poll_play_status();
    update_blur_radius(t);
    // Each frame is the picture blurred afresh (the radius never falls
    // to 0 on the schedule), so a frame nobody sees needs no blur.
    if (title.blur_radius > 0 && video_frame_will_be_seen())
        box_blur_rows(frame_buffer, title_picture, title.blur_radius, 0, frame_height);
    wait_next_tick(t);
    present_frame();
    return !escape_pressed() && title_music_holds();
}

void title_power_on() {
    std::memset(reciprocal_table, 0, sizeof reciprocal_table);
    std::free(title_picture);
    title_picture = nullptr;
    power_on(title);
}
