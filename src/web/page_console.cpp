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

// Until the menu the program starts up without a wait of the timer's (the
// music, the pictures, the tables): each line it writes meanwhile gives the
// browser its turn if the program has held it long enough (page_wait), so
// the page paints and takes input between the start-up's stages.
void page_console::write(const char* text, size_t length) {
    js_screen_write(text, int(length));
    if (!asked_) page_wait(0);
}

int page_console::read_key() {
    asked_ = true;
    if (given_key_ >= 0) return std::exchange(given_key_, -1);
    return js_next_key();
}

void page_console::clear() { js_screen_clear(); }
