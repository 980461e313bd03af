// The adapter's scan-out on the page's canvas.
#include <emscripten.h>

#include <array>

#include "pc/host/clock.h"
#include "web/page.h"

namespace {

// RGBA bytes as the canvas's ImageData wants them.
std::array<uint8_t, 320 * 200 * 4> canvas_pixels;

}  // namespace

EM_JS(void, js_mode_set, (int mode), { zaxPage.modeSet(mode); });
EM_JS(void, js_frame_ready, (double tick), { zaxPage.frameReady(tick); });

void page_canvas::mode_set(int mode) { js_mode_set(mode); }

void page_canvas::frame(const uint32_t*) { js_frame_ready(double(platform_ticks())); }

// Called by the page when it paints: the screen as it is now (0x00RRGGBB
// words) as RGBA bytes.  Returns where they are.
extern "C" EMSCRIPTEN_KEEPALIVE uint8_t* zax_screen_rgba() {
    const uint32_t* screen = video_screen();
    for (size_t i = 0; i < 320 * 200; ++i) {
        uint32_t p = screen[i];
        canvas_pixels[4 * i] = uint8_t(p >> 16);
        canvas_pixels[4 * i + 1] = uint8_t(p >> 8);
        canvas_pixels[4 * i + 2] = uint8_t(p);
        canvas_pixels[4 * i + 3] = 255;
    }
    return canvas_pixels.data();
}
