// Pictures of any even size from 0x00RRGGBB words to planar YUV 4:2:0
// (I420: the Y plane, then U, then V), limited range (Y 16..235, U and V
// 16..240), by the BT.601 matrix (pictures under 720 lines) or BT.709 (HD):
// players assume the same rule for untagged video, and the capture tags it.
// Each chroma sample is that of the average colour of its 2x2 block.
//
// Two rows at a time, or luma and chroma apart, so a caller that knows rows
// repeat (a scaled picture's do) can copy them instead.  The vector form (SSE2)
// gives exactly the plain form's bytes.
#pragma once

#include <cstddef>
#include <cstdint>

enum class yuv_matrix { bt601, bt709 };

// The matrix players assume for a picture of this height.
inline yuv_matrix matrix_for_height(int height) {
    return height >= 720 ? yuv_matrix::bt709 : yuv_matrix::bt601;
}

inline size_t i420_bytes(int width, int height) { return size_t(width) * height * 3 / 2; }

// Rows `top` and `bottom` of `width` pixels (even) into two rows of luma
// and one row each of U and V (width / 2 samples).
void rgb_rows_to_i420(const uint32_t* top, const uint32_t* bottom, int width, yuv_matrix matrix,
                      uint8_t* y_top, uint8_t* y_bottom, uint8_t* u, uint8_t* v);
void rgb_rows_to_i420_plain(const uint32_t* top, const uint32_t* bottom, int width,
                            yuv_matrix matrix, uint8_t* y_top, uint8_t* y_bottom, uint8_t* u,
                            uint8_t* v);

// The same in parts: one row's luma; two rows' chroma.
void rgb_row_to_luma(const uint32_t* row, int width, yuv_matrix matrix, uint8_t* y);
void rgb_rows_to_chroma(const uint32_t* top, const uint32_t* bottom, int width, yuv_matrix matrix,
                        uint8_t* u, uint8_t* v);

// A whole picture (width and height even) into i420_bytes(width, height).
void rgb_to_i420(const uint32_t* rgb, int width, int height, yuv_matrix matrix, uint8_t* out);
