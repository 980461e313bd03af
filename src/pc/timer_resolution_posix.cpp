// POSIX systems wake a waiting thread at its deadline: nothing to ask for.
#include "pc/internal/timer_resolution.h"

void timer_resolution_fine(bool) {}
