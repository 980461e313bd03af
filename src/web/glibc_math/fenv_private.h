// WebAssembly always rounds to nearest: nothing to set or restore.
#pragma once
#include "math_private.h"
#define SET_RESTORE_ROUND(mode)
#define SET_RESTORE_ROUND_53BIT(mode)
