#pragma once
// The start selector's whole job, on the host's thread: the edit request, the scripting
// parameters, the work region around the outline, one advanceState for the pixels, the render at
// full size or on a draft reduced by 2 to 4, the layer written back, progress reported once, and
// empty rectangles so the host's continue loop ends at once.
//
// Between calls it keeps ten process-wide caches, each made empty when a call first reaches it,
// in this order: the source image, the coverage key and image, the full-size render cache and
// output image, then the draft render cache, source, output, coverage and coverage key. They
// last until the module unloads and go in the reverse order. A repeated run over the same outline
// and region skips the rasterising and, through the render caches, much of the rendering.
//
// Reports through the result field: userCanceledErr when an edit request finds the panel closed,
// filterBadMode for a depth other than 8 or 16 or fewer than 3 colour planes, otherwise what
// advanceState returned, or nothing when it was never called. Only allocation and thread-start
// failures leave it, as the standard exceptions.

#include "filter/host_api.h"
#include "filter/pane_settings.h"

void startJob(FilterRecord& host, PaneSettings& settings);
