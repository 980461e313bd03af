// What the program found out about the processor.  Kept apart from the
// display set-up so that the drawing routines that read it (the pixel
// operations) can be linked without the display, as the picture tools do.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "control/power_on.h"
#include "display/display.h"
#include "display/vector_units.h"

int32_t has_mmx = 0;

int32_t detect_vector_units() {
    static_assert(vector_none == 0 && vector_sse2 == 1 && vector_avx2 == 2);
    bool unknown_cap = false;
    const int32_t found = usable_vector_level(&unknown_cap);
    if (unknown_cap)
        std::fprintf(stderr, "ZAX_SIMD=%s is not one of none, sse2, avx2: ignored\n",
                     std::getenv("ZAX_SIMD"));
    return found;
}

int32_t vector_units = detect_vector_units();

void processor_power_on() { has_mmx = 0; }
