// The multimedia timer's 1 ms resolution, held while the real clock runs.
#include <windows.h>

#include "pc/internal/timer_resolution.h"

void timer_resolution_fine(bool on) {
    if (on)
        timeBeginPeriod(1);
    else
        timeEndPeriod(1);
}
