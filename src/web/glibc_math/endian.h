// Which 32-bit half of a double is which, for glibc's dbl-64 routines
// (WebAssembly is little-endian).
#include_next <endian.h>
#define HIGH_HALF 1
#define LOW_HALF 0
#define LITTLE_ENDI 1
