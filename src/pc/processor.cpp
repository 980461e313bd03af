// The processor: CPUID as the program executes it.
//
// On x86 the instruction is real and answers for the host's own processor
// (every x86-64 processor reports MMX).  Elsewhere there is no CPUID to ask:
// every leaf reads as zeros, so the program sees a processor without MMX and
// takes its plain code paths, unless the host models one with MMX.
//
// ZAX_MMX=off in the environment makes the processor a Pentium without MMX
// (leaf 1 reports EDX bit 23 clear), so the plain paths can be run on any
// machine.
#include <cstdlib>
#include <cstring>

#include "pc/host/processor.h"
#include "pc/machine.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

constexpr uint32_t mmx_bit = 1u << 23;  // leaf 1, EDX
int modelled_mmx = -1;                  // -1: as the processor answers; else 0 or 1

bool mmx_switched_off() {
    const char* setting = std::getenv("ZAX_MMX");
    return setting && std::strcmp(setting, "off") == 0;
}

}  // namespace

void processor_model_mmx(bool on) { modelled_mmx = on ? 1 : 0; }

cpuid_result cpuid(uint32_t leaf) {
    cpuid_result r{0, 0, 0, 0};
#if defined(__x86_64__) || defined(__i386__)
    __cpuid(leaf, r.eax, r.ebx, r.ecx, r.edx);
#endif
    if (leaf == 1 && modelled_mmx >= 0)
        r.edx = modelled_mmx ? (r.edx | mmx_bit) : (r.edx & ~mmx_bit);
    if (leaf == 1 && mmx_switched_off()) r.edx &= ~mmx_bit;
    return r;
}
