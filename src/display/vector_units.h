// The vector instructions the port's own inner loops may use.
//
// The demo chose its MMX path at run time from CPUID; the port does the same
// for its own fast loops: SSE2 where the compiler targets it (every x86-64),
// AVX2 in functions compiled for it and only called when the processor has
// it.  Every path draws exactly the same pixels as the portable C++ one.
//
// ZAX_SIMD=none or ZAX_SIMD=sse2 in the environment caps the choice, so the
// other paths can be run and compared on a processor that has AVX2.
#pragma once

#include <cstdint>

#include "pc/vector_code.h"  // ZAX_AVX2_CODE, ZAX_TARGET_AVX2

inline constexpr int32_t vector_none = 0;  // plain C++ only
inline constexpr int32_t vector_sse2 = 1;
inline constexpr int32_t vector_avx2 = 2;

// Chosen once at start-up; tests and benchmarks may set it to a lower level.
extern int32_t vector_units;

// What this processor offers, capped by ZAX_SIMD.
int32_t detect_vector_units();

// SSE2 code is compiled only where the compiler targets SSE2 as a whole.
inline bool use_sse2() {
#if defined(__SSE2__)
    return vector_units >= vector_sse2;
#else
    return false;
#endif
}
inline bool use_avx2() {
#if ZAX_AVX2_CODE
    return vector_units >= vector_avx2;
#else
    return false;
#endif
}
