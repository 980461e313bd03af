// Not written yet: the effect joins the timeline when its file lands.
#include "effects/title.h"
void build_reciprocal_table() {}
void load_title_picture() {}
void title_part() {}
