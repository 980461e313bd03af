// Not written yet: the effect joins the timeline when its file lands.
#include "effects/end_scroller.h"
void end_scroller_part() {}
