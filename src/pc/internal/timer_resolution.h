// How finely the system wakes the timer thread.  Linux wakes it to the
// microsecond anyway; Windows wakes threads every 15.6 ms unless asked for
// its 1 ms resolution while the real clock runs.
#pragma once

void timer_resolution_fine(bool on);
