// libX11, loaded at run time for the tests that look at an X server's
// screen (SDL's X11 driver loads it anyway; the tests need not link it).
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

struct xlib {
    void* library = nullptr;
    Display* (*open_display)(const char*) = nullptr;
    XImage* (*get_image)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long,
                         int) = nullptr;
    int (*close_display)(Display*) = nullptr;
    Status (*query_tree)(Display*, Window, Window*, Window*, Window**, unsigned*) = nullptr;
    Status (*get_window_attributes)(Display*, Window, XWindowAttributes*) = nullptr;
    int (*free)(void*) = nullptr;
    XErrorHandler (*set_error_handler)(XErrorHandler) = nullptr;

    template <class F>
    bool find(F& function, const char* name) {
        function = reinterpret_cast<F>(dlsym(library, name));
        return function != nullptr;
    }
    bool load() {
        library = dlopen("libX11.so.6", RTLD_NOW);
        return library && find(open_display, "XOpenDisplay") && find(get_image, "XGetImage") &&
               find(close_display, "XCloseDisplay") && find(query_tree, "XQueryTree") &&
               find(get_window_attributes, "XGetWindowAttributes") && find(free, "XFree") &&
               find(set_error_handler, "XSetErrorHandler");
    }

    // For a test that looks at other programs' windows: they come and go
    // while it looks, so one listed by XQueryTree may be gone when its
    // attributes or picture are asked for.  Xlib's own handler ends the
    // process on that BadWindow; after this the call just fails (a zero
    // status, a null image) and the test looks again on its next pass.
    void ignore_errors() {
        set_error_handler([](Display*, XErrorEvent*) { return 0; });
    }
};
