// See sharp_scaler.h.
#include "host/recording/sharp_scaler.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pc/video.h"

namespace {

// Each channel: a * (256 - w) + b * w, rounded, over 256.  Red and blue
// side by side in one word: each sum stays under 16 bits, so neither spills
// into the other.
inline uint32_t blend(uint32_t a, uint32_t b, uint32_t w) {
    if (w == 0) return a & 0xFFFFFF;
    const uint32_t red_blue =
        (((a & 0xFF00FF) * (256 - w) + (b & 0xFF00FF) * w + 0x800080) >> 8) & 0xFF00FF;
    const uint32_t green = (((a & 0xFF00) * (256 - w) + (b & 0xFF00) * w + 0x8000) >> 8) & 0xFF00;
    return red_blue | green;
}

// Two rows blended by w into out: the same sums as blend(), 16 bits a lane.
void blend_rows(const uint32_t* a, const uint32_t* b, uint32_t w, int count, uint32_t* out) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i weight_a = _mm_set1_epi16(int16_t(256 - w)),
                  weight_b = _mm_set1_epi16(int16_t(w));
    const __m128i half = _mm_set1_epi16(128);
    auto mix = [&](__m128i pa, __m128i pb) {
        return _mm_srli_epi16(
            _mm_add_epi16(
                _mm_add_epi16(_mm_mullo_epi16(pa, weight_a), _mm_mullo_epi16(pb, weight_b)), half),
            8);
    };
    for (; x + 4 <= count; x += 4) {
        const __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
        const __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
        const __m128i low = mix(_mm_unpacklo_epi8(pa, zero), _mm_unpacklo_epi8(pb, zero));
        const __m128i high = mix(_mm_unpackhi_epi8(pa, zero), _mm_unpackhi_epi8(pb, zero));
        // The top byte of each word comes out 0 or rounded noise: clear it.
        const __m128i words = _mm_and_si128(_mm_packus_epi16(low, high), _mm_set1_epi32(0xFFFFFF));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), words);
    }
#endif
    for (; x < count; ++x) out[x] = blend(a[x], b[x], w);
}

constexpr sharp_scaler::tap black_row{0xFFFF, 0xFFFF, 0};

}  // namespace

std::vector<sharp_scaler::tap> sharp_taps(int screen, int output) {
    const int64_t k = std::max(1, output / screen);  // the whole-number blow-up
    const int64_t big = screen * k;                  // pixels of the blown-up picture
    std::vector<sharp_scaler::tap> taps(static_cast<size_t>(output));
    for (int64_t i = 0; i < output; ++i) {
        // u - 0.5 = ((2i + 1) * screen * k - output) / (2 * output), exactly.
        const int64_t numerator = (2 * i + 1) * big - output, denominator = 2 * output;
        int64_t j = numerator >= 0 ? numerator / denominator
                                   : -((-numerator + denominator - 1) / denominator);
        const int64_t left_over = numerator - j * denominator;  // 0 .. denominator - 1
        int64_t weight = (left_over * 256 + output) / denominator;
        int64_t first = std::clamp<int64_t>(j, 0, big - 1) / k;
        int64_t second = std::clamp<int64_t>(j + 1, 0, big - 1) / k;
        if (weight == 256) first = second;
        if (first == second) weight = 0;
        if (weight == 0) second = first;
        taps[size_t(i)] = {uint16_t(first), uint16_t(second), uint16_t(weight)};
    }
    return taps;
}

sharp_scaler::sharp_scaler(const capture_size& size)
    : size_(size),
      columns_(sharp_taps(screen_width, size.picture_width)),
      rows_(sharp_taps(screen_height, size.picture_height)),
      stretched_(size_t(screen_height) * stretched_stride()),
      stretched_frame_(screen_height, 0) {
    for (size_t x = 0; x < columns_.size(); ++x) {
        const tap t = columns_[x];
        if (t.weight != 0)
            blended_columns_.push_back(uint16_t(x));
        else if (!runs_.empty() && runs_.back().pixel == t.a &&
                 runs_.back().start + runs_.back().length == int(x))
            ++runs_.back().length;
        else
            runs_.push_back({uint16_t(x), 1, t.a});
    }
    for (made_row& m : made_) m.pixels.resize(size_t(size.width));
}

void sharp_scaler::scale_plain(const uint32_t* screen, uint32_t* frame) const {
    for (int y = 0; y < size_.height; ++y)
        for (int x = 0; x < size_.width; ++x) {
            const int px = x - size_.picture_x, py = y - size_.picture_y;
            uint32_t& out = frame[size_t(y) * size_.width + size_t(x)];
            if (px < 0 || py < 0 || px >= size_.picture_width || py >= size_.picture_height) {
                out = 0;
                continue;
            }
            const tap column = columns_[size_t(px)], row = rows_[size_t(py)];
            const uint32_t* above = screen + row.a * screen_width;
            const uint32_t* below = screen + row.b * screen_width;
            const uint32_t top = blend(above[column.a], above[column.b], column.weight);
            const uint32_t bottom = blend(below[column.a], below[column.b], column.weight);
            out = blend(top, bottom, row.weight);
        }
}

sharp_scaler::tap sharp_scaler::row_source(int y) const {
    return is_picture_row(y) ? rows_[size_t(y - size_.picture_y)] : black_row;
}

const uint32_t* sharp_scaler::stretched_row(const uint32_t* screen, int screen_row) {
    uint32_t* row = stretched_.data() + size_t(screen_row) * stretched_stride();
    if (stretched_frame_[size_t(screen_row)] == frame_number_) return row;
    stretched_frame_[size_t(screen_row)] = frame_number_;
    const uint32_t* in = screen + screen_row * screen_width;
    // Each run of columns from its screen pixel, then the blended columns
    // over them.
#if defined(__SSE2__)
    // Four pixels a store, a run's last store running on into the next run
    // (written after it) or into the row's spare end.
    for (const run& r : runs_) {
        const __m128i pixel = _mm_set1_epi32(int32_t(in[r.pixel] & 0xFFFFFF));
        for (int x = r.start; x < r.start + r.length; x += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), pixel);
    }
#else
    for (const run& r : runs_) std::fill_n(row + r.start, r.length, in[r.pixel] & 0xFFFFFF);
#endif
    for (uint16_t x : blended_columns_) {
        const tap t = columns_[x];
        row[x] = blend(in[t.a], in[t.b], t.weight);
    }
    return row;
}

void sharp_scaler::build_row(const uint32_t* screen, int y, uint32_t* out) {
    const tap source = row_source(y);
    if (source == black_row) {
        std::fill_n(out, size_.width, 0u);
        return;
    }
    std::fill_n(out, size_.picture_x, 0u);
    const int right = size_.picture_x + size_.picture_width;
    std::fill(out + right, out + size_.width, 0u);
    const uint32_t* a = stretched_row(screen, source.a);
    if (source.weight == 0)
        std::memcpy(out + size_.picture_x, a, size_t(size_.picture_width) * 4);
    else
        blend_rows(a, stretched_row(screen, source.b), source.weight, size_.picture_width,
                   out + size_.picture_x);
}

void sharp_scaler::scale(const uint32_t* screen, uint32_t* frame) {
    if (++frame_number_ == 0) {  // wrapped: forget every row
        std::fill(stretched_frame_.begin(), stretched_frame_.end(), 0u);
        frame_number_ = 1;
    }
    const size_t width = size_t(size_.width);
    for (int y = 0; y < size_.height; ++y) {
        uint32_t* out = frame + size_t(y) * width;
        if (y > 0 && row_source(y) == row_source(y - 1))
            std::memcpy(out, out - width, width * 4);
        else
            build_row(screen, y, out);
    }
}

// Output row y made (or found made) for the conversion.
const uint32_t* sharp_scaler::row_of(const uint32_t* screen, int y) {
    // Two are kept, the one used last spared: the two rows of a chroma row
    // are both at hand.
    const tap source = row_source(y);
    for (int i = 0; i < 2; ++i)
        if (made_[i].frame == frame_number_ && made_[i].source == source) {
            last_made_ = i;
            return made_[i].pixels.data();
        }
    last_made_ ^= 1;
    made_row& m = made_[last_made_];
    build_row(screen, y, m.pixels.data());
    m.source = source;
    m.frame = frame_number_;
    return m.pixels.data();
}

void sharp_scaler::scale_to_i420(const uint32_t* screen, yuv_matrix matrix, uint8_t* out) {
    if (++frame_number_ == 0) {
        std::fill(stretched_frame_.begin(), stretched_frame_.end(), 0u);
        for (made_row& m : made_) m.frame = 0;
        frame_number_ = 1;
    }
    const int width = size_.width;
    const size_t row_bytes = size_t(width), half = row_bytes / 2;
    uint8_t* y_plane = out;
    uint8_t* u_plane = out + row_bytes * size_t(size_.height);
    uint8_t* v_plane = u_plane + half * size_t(size_.height / 2);
    // A row that shows what the row above shows is copied, as is a row of
    // chroma whose two rows show what the two above show.
    for (int y = 0; y < size_.height; ++y) {
        uint8_t* luma = y_plane + size_t(y) * row_bytes;
        if (y > 0 && row_source(y) == row_source(y - 1))
            std::memcpy(luma, luma - row_bytes, row_bytes);
        else
            rgb_row_to_luma(row_of(screen, y), width, matrix, luma);
        if (y % 2 == 0) continue;
        uint8_t* u = u_plane + size_t(y / 2) * half;
        uint8_t* v = v_plane + size_t(y / 2) * half;
        if (y > 1 && row_source(y - 1) == row_source(y - 3) && row_source(y) == row_source(y - 2)) {
            std::memcpy(u, u - half, half);
            std::memcpy(v, v - half, half);
        } else {
            const uint32_t* top = row_of(screen, y - 1);
            rgb_rows_to_chroma(top, row_of(screen, y), width, matrix, u, v);
        }
    }
}
