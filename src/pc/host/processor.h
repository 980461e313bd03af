// The processor, the host's side: what CPUID reports about MMX.
#pragma once

// From now on CPUID leaf 1 reports MMX (on) or no MMX (off), whatever the
// processor underneath is.  A host that does not run on x86 models a
// Pentium MMX with it, so the program takes the same paths and draws the
// same frames as on an x86 machine.
void processor_model_mmx(bool on);
