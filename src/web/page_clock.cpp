// The timer's waits on a page: the browser has one thread, so the program
// hands it control whenever it waits (ASYNCIFY suspends the program and
// resumes it from the browser's event loop).
#include <emscripten.h>

#include "player/show_clock.h"
#include "web/page.h"

namespace {

// A page that does not get control back for longer than this stutters and
// misses keys; the simulated clock otherwise never lets go.
constexpr double longest_hold_ms = 12.0;

double last_turn_ms = 0;

}  // namespace

// The browser's turn without a timer: setTimeout(0) would hold the show back
// for 4 ms every time once calls nest.
EM_ASYNC_JS(void, js_yield, (), { await zaxPage.yieldToBrowser(); });
// Sleeps until the display's first frame after `ms` (see page.js).
EM_ASYNC_JS(void, js_sleep, (double ms), { await zaxPage.sleep(ms); });
// Shows the frame drawn, lets the browser render it and take its input, and
// says how long until its next display frame (ms; -1: it gets none).
EM_ASYNC_JS(double, js_spare, (), { return await zaxPage.spare(); });

void page_wait(int64_t ns) {
    double now = emscripten_get_now();
    if (ns <= 0 && now - last_turn_ms < longest_hold_ms) return;
    // Backwards, while the block before is made, the held block's frames
    // are painted at each of the display's frames: the run takes its turns
    // there, not between them, where a busy page misses the display's frames.
    if (ns <= 0 && show_backwards_showing_while_making())
        js_sleep(0);
    else if (ns <= 0)
        js_yield();
    else
        js_sleep(double(ns) / 1e6);
    last_turn_ms = emscripten_get_now();
}

int64_t page_spare() {
    const double ms = js_spare();
    last_turn_ms = emscripten_get_now();
    return ms < 0 ? -1 : int64_t(ms * 1e6);
}
