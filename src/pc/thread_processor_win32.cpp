// Windows adds a thread's processor time up at its scheduler's clock
// interrupts (GetThreadTimes moves in steps of 15.6 ms), far too coarsely
// for what is measured here (a fraction of a millisecond): not told.
#include "pc/host/clock.h"

int64_t thread_processor_ns() { return -1; }
