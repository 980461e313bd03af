// The thread's own processor time: POSIX keeps it per thread, to the nanosecond.
#include <time.h>

#include "pc/host/clock.h"

int64_t thread_processor_ns() {
    timespec now{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return -1;
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}
