#pragma once
// The parameter record in renderer units: colours 0..255 become 0..1, amounts 0..100 become
// 0..1, lengths stay full-size pixels. Every value is computed in double from the record and
// rounded to the nearest float when stored (beyond the float range to an infinity). Only the
// amounts that are shares are clamped to 0..1 (NaN to 0); intensity, refraction, dispersion and
// the fill colour pass through whatever their range.

#include "filter/pane_settings.h"
#include "renderer/params.h"

// The nearest float to v, as IEEE rounding gives it, also beyond the float range (an infinity),
// where a plain conversion would be undefined.
float roundToFloat(double v);

// Full-size render parameters for the record. The drop shadow is on only with DrOn and a DrOp
// above 0; its offset is the distance along the angle in whole pixels (defaults: 8 and 8), held
// in the 32-bit range, and its size is held at 2^30 pixels, far beyond any image.
RenderParams renderParamsFor(const PaneSettings& settings);
