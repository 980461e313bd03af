// Where the compiler can write AVX2 code function by function: GCC and Clang
// on x86 (every x86-64 compiler targets SSE2 as a whole already).  Elsewhere
// (the web build) the AVX2 paths do not exist and the plain or SSE2 ones run.
// For the demo's loops and the hosts' alike: a function marked
// ZAX_TARGET_AVX2 is called only once the processor is known to have AVX2.
#pragma once

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define ZAX_AVX2_CODE 1
#define ZAX_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define ZAX_AVX2_CODE 0
#endif
