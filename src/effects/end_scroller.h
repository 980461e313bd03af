// The end scroller: the tall credits picture rising under the light-ray blur.
#pragma once
void end_scroller_part();
