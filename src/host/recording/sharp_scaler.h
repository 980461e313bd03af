// The screen scaled up for a recording, "sharp bilinear" as the best
// scalers for old computers do it: the picture is blown up by the largest
// whole number that fits along each axis, then stretched the rest of the way
// linearly, so that only the one row or column of output pixels that
// straddles the border between two screen pixels is a blend of the two.
// Every screen pixel stays a sharp block of (nearly) the same size and
// nothing shimmers as the picture moves; where the size is a whole multiple
// (1200p: 5x6 blocks) nothing is blended at all.
//
// One axis: output pixel i of m covers screen coordinates around
// t = (i + 0.5) * n / m.  Blown up k = m / n times (whole), that is
// u = t * k in the big picture, whose pixels have their centres at j + 0.5;
// the linear step blends pixels j = floor(u - 0.5) and j + 1 by the fraction
// left over, in 256ths.  Two big pixels of one screen pixel blend to itself.
//
//   sharp_scaler scaler(size);              // tables for this size
//   scaler.scale(screen, frame);            // 320x200 words in, WxH words out
//   scaler.scale_to_i420(screen, matrix, yuv);  // the same picture as YUV 4:2:0
//
// The picture is centred in the frame with black around it where the frame
// is not 4:3 (capture_format.h).  `scale_plain` is the reference: one output
// pixel at a time by the formula; the others give exactly its pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "host/recording/rgb_to_yuv.h"
#include "viewer/capture_format.h"

class sharp_scaler {
  public:
    explicit sharp_scaler(const capture_size& size);

    int width() const { return size_.width; }
    int height() const { return size_.height; }

    // screen: 320x200 words 0x00RRGGBB; frame: width() * height() words.
    void scale(const uint32_t* screen, uint32_t* frame);
    void scale_plain(const uint32_t* screen, uint32_t* frame) const;

    // The scaled frame as I420 (width and height even): i420_bytes() bytes.
    // Two rows that show the same as the two above are copied, not converted
    // again, so a big blow-up costs little more than a small one.
    void scale_to_i420(const uint32_t* screen, yuv_matrix matrix, uint8_t* out);

    // One output pixel along an axis: screen pixels a and b, b's weight in
    // 256ths (0: a alone).
    struct tap {
        uint16_t a, b, weight;
        bool operator==(const tap&) const = default;
    };

  private:
    // What output row y shows: a blend of two screen rows, or black.
    tap row_source(int y) const;
    bool is_picture_row(int y) const {
        return y >= size_.picture_y && y < size_.picture_y + size_.picture_height;
    }
    const uint32_t* stretched_row(const uint32_t* screen, int screen_row);
    // A stretched row and three words spare, for stores four pixels wide.
    size_t stretched_stride() const { return size_t(size_.picture_width) + 3; }
    void build_row(const uint32_t* screen, int y, uint32_t* out);
    const uint32_t* row_of(const uint32_t* screen, int y);

    capture_size size_;
    std::vector<tap> columns_, rows_;
    // Each screen row stretched to the picture's width, made once a frame
    // when first needed.
    std::vector<uint32_t> stretched_;
    std::vector<uint32_t> stretched_frame_;  // the frame each row was made for
    uint32_t frame_number_ = 0;
    // Runs of output pixels along a row that show one screen pixel whole.
    struct run {
        uint16_t start, length, pixel;
    };
    std::vector<run> runs_;
    std::vector<uint16_t> blended_columns_;
    // The last output rows made for the conversion, by what they show.
    struct made_row {
        tap source{0xFFFE, 0xFFFE, 0};
        uint32_t frame = 0;
        std::vector<uint32_t> pixels;
    };
    made_row made_[2];
    int last_made_ = 0;
};

// The taps of one axis: `screen` pixels onto `output` pixels.
std::vector<sharp_scaler::tap> sharp_taps(int screen, int output);
