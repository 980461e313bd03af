// The adapter's scan-out on the page's canvas.
#include <emscripten.h>

#include <array>
#include <vector>

#include "viewer/crt_look.h"
#include "player/show_clock.h"
#include "web/page.h"

namespace {

// RGBA bytes as the canvas's ImageData wants them: in WebAssembly's
// little-endian memory, the words 0xAABBGGRR.  The page's ImageData looks
// straight at this array.
std::array<uint32_t, screen_pixels> canvas_pixels;

}  // namespace

EM_JS(void, js_mode_set, (int mode), { zaxPage.modeSet(mode); });
EM_JS(void, js_frame_ready, (double tick, double show_time), {
    zaxPage.frameReady(tick, show_time);
});

void page_canvas::mode_set(int mode) { js_mode_set(mode); }

void page_canvas::frame(const presented_frame& frame) {
    js_frame_ready(double(frame.platform_tick), double(show_ticks()));
}

// Called by the page when it paints: the screen as it is now (0x00RRGGBB
// words) as RGBA bytes, red and blue swapped and alpha opaque in whole words
// (which the compiler turns into vector operations).  Returns where they are.
extern "C" EMSCRIPTEN_KEEPALIVE uint32_t* zax_screen_rgba() {
    const uint32_t* screen = video_screen();
    for (size_t i = 0; i < canvas_pixels.size(); ++i) {
        uint32_t p = screen[i];
        canvas_pixels[i] = 0xFF000000u | (p & 0xFF) << 16 | (p & 0xFF00) | (p >> 16 & 0xFF);
    }
    return canvas_pixels.data();
}

// The monitor's look of the screen as it is now, drawn by the native
// program's reference at width x height, as RGBA bytes: what the page's
// WebGL drawing of it is checked against (window.zaxamator.crtPictures), and
// the page's look where WebGL 2 is missing.
extern "C" EMSCRIPTEN_KEEPALIVE uint8_t* zax_crt_reference(int width, int height) {
    static crt_look look;
    static std::vector<uint32_t> pixels;
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) return nullptr;
    pixels.resize(size_t(width) * size_t(height));
    look.draw(video_screen(), width, height, pixels.data());
    for (uint32_t& p : pixels)
        p = 0xFF000000u | (p & 0xFF) << 16 | (p & 0xFF00) | (p >> 16 & 0xFF);
    return reinterpret_cast<uint8_t*>(pixels.data());
}
