// The public names of glibc's routines.
#pragma once
#include "math_private.h"
#define libm_alias_double(from, to) extern __typeof(from) to __attribute__((alias(#from)));
