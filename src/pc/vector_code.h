// The vector code the port's own loops may use, for the demo and the hosts
// alike.
//
// AVX2 code is written function by function where the compiler can target
// it: GCC and Clang on x86 (every x86-64 compiler targets SSE2 as a whole
// already).  Elsewhere (the web build) the AVX2 paths do not exist and the
// plain or SSE2 ones run.  A function marked ZAX_TARGET_AVX2 is called only
// once usable_vector_level() has said the processor has AVX2.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define ZAX_AVX2_CODE 1
#define ZAX_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define ZAX_AVX2_CODE 0
#endif

// 0: plain C++ only, 1: SSE2, 2: AVX2 as well: what this build and this
// processor offer (AVX2 asked of the processor, with the operating system's
// saving of the wide registers), capped by ZAX_SIMD=none or ZAX_SIMD=sse2 in
// the environment, so the other paths can be run and compared on a
// processor that has AVX2.  ZAX_SIMD=avx2 or unset caps nothing; any other
// value caps nothing either and sets *unknown_cap, for the caller to name.
inline int32_t usable_vector_level(bool* unknown_cap = nullptr) {
    int32_t found = 0;
#if defined(__SSE2__)
    found = 1;
#endif
#if ZAX_AVX2_CODE
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) found = 2;
#endif
    const char* cap = std::getenv("ZAX_SIMD");
    if (!cap || !*cap || std::strcmp(cap, "avx2") == 0) return found;
    if (std::strcmp(cap, "none") == 0) return 0;
    if (std::strcmp(cap, "sse2") == 0) return found < 1 ? found : 1;
    if (unknown_cap) *unknown_cap = true;
    return found;
}

// The same, read once for the whole program (ZAX_SIMD at the first call).
inline int32_t vector_level_once() {
    static const int32_t level = usable_vector_level();
    return level;
}
