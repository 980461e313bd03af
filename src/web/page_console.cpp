// The console on the page's text screen.
#include <emscripten.h>

#include <utility>

#include "web/page.h"

EM_JS(void, js_screen_write, (const char* text, int length),
      { zaxPage.screenWrite(UTF8ToString(text, length)); });
EM_JS(void, js_screen_clear, (), { zaxPage.screenClear(); });
// Resolves with the next key the viewer gives; the program is suspended
// meanwhile (ASYNCIFY) and the browser runs freely.
EM_ASYNC_JS(int, js_next_key, (), { return await zaxPage.nextKey(); });

void page_console::write(const char* text, size_t length) { js_screen_write(text, int(length)); }

int page_console::read_key() {
    if (given_key_ >= 0) return std::exchange(given_key_, -1);
    return js_next_key();
}

void page_console::clear() { js_screen_clear(); }
