// The platform seam on Windows.
#include <fcntl.h>
#include <io.h>

#include "host/platform.h"

const option_host this_host = on_windows;

bool display_available() { return true; }  // Windows always has its desktop

// The picture in the console is drawn with POSIX terminal sequences only.
bool terminal_picture_possible() { return false; }

void hold_standard_descriptors_open() {
    // The C runtime's descriptors: a closed one has no handle behind it.
    for (int fd = 0; fd <= 2; ++fd) {
        if (_get_osfhandle(fd) != -1) continue;
        int held = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
        if (held >= 0 && held != fd) _close(held);
    }
}
