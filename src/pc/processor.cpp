// The processor: CPUID as the program executes it.
//
// On x86 the instruction is real and answers for the host's own processor
// (every x86-64 processor reports MMX).  Elsewhere there is no CPUID to ask:
// every leaf reads as zeros, so the program sees a processor without MMX and
// takes its plain code paths.
#include "pc/machine.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

cpuid_result cpuid(uint32_t leaf) {
    cpuid_result r{0, 0, 0, 0};
#if defined(__x86_64__) || defined(__i386__)
    __cpuid(leaf, r.eax, r.ebx, r.ecx, r.edx);
#else
    (void)leaf;
#endif
    return r;
}
