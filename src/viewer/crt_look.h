// The look of a VGA monitor of the time: the 320x200 scan-out drawn at the
// size of the window (or of a recording) the way the tube showed it.
//
//   crt_look crt;
//   crt.draw(video_screen(), 1440, 1080, out);   // out: 1440 * 1080 words
//
// What the monitor did, and how it is drawn here:
// - Scanlines.  The beam lit one line at a time; its spot was narrow where
//   the signal was dark and spread where it was bright, so dark rows show
//   black gaps and bright rows bloom into each other.  Each output row takes
//   the two nearest scanlines with a profile whose width grows with the
//   brightness of the pixel.  A VGA card scanned mode 13h's 200 rows twice
//   (400 lines, 31.5 kHz): drawn so where a row gets 5 output rows or more
//   (1080 rows and up: two beams a row with thin dark gaps, the VGA's fine
//   lines rather than a 15 kHz monitor's thick ones), as one scanline per
//   row from 3 to 5, and not at all under 3 output rows a row (the gaps
//   would only beat against the output's own pixels).
// - The aperture grille: red, green and blue stripes at the output's own
//   pixel pitch (magenta and green in pairs where the picture is small, none
//   where a source pixel is narrower than two output pixels).
// - The analogue signal: each pixel's edges soften over half a pixel and
//   a little of each pixel leaks into its neighbours.
// - Halation: light from bright areas scattered in the glass.
// - The tube's gamma (about 2.5, where a flat panel has 2.2), and a gain
//   that keeps mid grey as bright as the sharp picture.
// No curvature.
//
// The mathematics is integer, in 16-bit lanes, so the plain C++ below and
// the SSE2 and AVX2 paths give the same bytes (chosen by vector_units); the
// page's WebGL shader does the same steps in floating point.  The tables
// for one output size are made once and kept until the size changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// How the picture is drawn: with sharp square blocks or as the monitor showed it.
enum class picture_look { sharp, crt };

// "sharp" or "crt"; false for anything else.
bool parse_picture_look(const std::string& text, picture_look& look);
const char* picture_look_name(picture_look look);

// What the look does at an output size.
struct crt_plan {
    int scanlines = 0;    // 400 (double scan), 200, or 0 (none)
    int mask_period = 0;  // 3 (RGB stripes), 2 (magenta and green), or 0 (none)
    double gain = 1.0;    // keeps mid grey as bright as the sharp picture
};
crt_plan crt_plan_for(int width, int height);

// The look's vector paths, chosen as the show's own are: SSE2 where the
// compiler targets it, AVX2 where the processor has it, capped by ZAX_SIMD
// (none, sse2) in the environment.  Every path draws the same bytes.
inline constexpr int32_t crt_plain = 0, crt_sse2 = 1, crt_avx2 = 2;
int32_t crt_vector_level();

class crt_look {
  public:
    // Draws the 320x200 picture (0x00RRGGBB words) into out, width * height
    // words, row after row.  Sizes from 1x1 up; vector_level picks the path
    // (crt_plain, crt_sse2, crt_avx2; crt_vector_level() by default).
    void draw(const uint32_t* screen, int width, int height, uint32_t* out);
    void draw(const uint32_t* screen, int width, int height, uint32_t* out, int32_t vector_level);
    // The same into rows `pitch` words apart (a locked texture's pixels).
    void draw(const uint32_t* screen, int width, int height, uint32_t* out, size_t pitch,
              int32_t vector_level);
    const crt_plan& plan() const { return plan_; }

  private:
    struct output_row {
        int16_t a1, a2;                // profile of the two nearest scanlines:
        uint16_t b1, b2;               //   t = clamp(a + b * brightness) (Q13)
        int32_t beam1, beam2;          // the source rows of those scanlines
        int32_t halo;                  // the source row whose halation it shows
    };
    void prepare(int width, int height);
    void prepare_source(const uint32_t* screen);
    void widen_rows(int32_t vector_level);
    void draw_rows(uint32_t* out, size_t pitch, int32_t vector_level);

    int width_ = 0, height_ = 0;
    crt_plan plan_;
    // Per output column: source pixel and the weights of it and its right-hand
    // neighbour, four lanes each (beam: softened step; halation: linear).
    std::vector<int32_t> column_source_, halo_source_;
    std::vector<uint16_t> beam_weights_;  // w0 x4, w1 x4 per column
    std::vector<uint16_t> halo_weights_;
    std::vector<uint16_t> mask_;          // per column, 4 lanes: grille x gain x 510
    std::vector<output_row> rows_;
    // Per frame: the source with the tube's gamma and the signal's spread
    // (Q16), its halation on 4x4 blocks (Q13), both widened to the output's width.
    std::vector<uint16_t> spread_;     // 320 * 200 * 4
    std::vector<uint16_t> halo_;       // 80 * 50 * 4
    std::vector<uint16_t> wide_beam_;  // 200 * width * 4
    std::vector<uint16_t> wide_halo_;  // 50 * width * 4
    std::vector<uint16_t> row_halo_;   // 200 * width * 4: for each source row
    struct halo_row {
        int32_t above, below;        // block rows
        uint16_t w_above, w_below;   // Q16
    };
    std::vector<halo_row> halo_rows_;
    std::vector<uint32_t> sums_;
};
