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
    int32_t found = vector_none;
#if defined(__SSE2__)
    found = vector_sse2;
#endif
#if ZAX_AVX2_CODE
    // Asks for the instructions and the operating system's saving of the
    // wide registers alike.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) found = vector_avx2;
#endif
    const char* cap = std::getenv("ZAX_SIMD");
    if (!cap || !*cap) return found;
    if (std::strcmp(cap, "none") == 0) return vector_none;
    if (std::strcmp(cap, "sse2") == 0) return found < vector_sse2 ? found : vector_sse2;
    if (std::strcmp(cap, "avx2") == 0) return found;
    std::fprintf(stderr, "ZAX_SIMD=%s is not one of none, sse2, avx2: ignored\n", cap);
    return found;
}

int32_t vector_units = detect_vector_units();

void processor_power_on() { has_mmx = 0; }
