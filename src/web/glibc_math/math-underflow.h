// Raising the underflow flag changes no result; nobody reads the flags here.
#pragma once
#define math_check_force_underflow(x) ((void)0)
#define math_check_force_underflow_nonneg(x) ((void)0)
