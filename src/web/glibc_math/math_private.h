// glibc's internal helpers its dbl-64 routines use, as they are on a
// machine whose only rounding is to nearest and whose flags nobody reads.
#pragma once
#include <errno.h>
#ifndef __always_inline
#define __always_inline __inline __attribute__((__always_inline__))
#endif
#define attribute_hidden
#define __set_errno(value) (errno = (value))
