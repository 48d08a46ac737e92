#pragma once

#include "s52/image_canvas.h"

namespace Velmar {

// Returns the one off-screen canvas of 256 x 256 pixels that measures text
// outside painting (toasts, the line chart). Made at the first call; the
// same on every call. UI thread only once made.
ImageCanvas& GetMeasureCanvas();

}  // namespace Velmar
