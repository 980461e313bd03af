// What the display set-up found out about the processor.  Kept apart from
// the set-up so that the drawing routines that read it (the pixel
// operations) can be linked without the display, as the picture tools do.
#include "display/display.h"

int32_t has_mmx = 0;
