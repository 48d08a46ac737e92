#pragma once

#include <string>

#include "s52/color.h"

namespace Velmar {

// Returns the window box of a notice icon standing on the screen point
// (x, y): 8 units high, as wide as the icon image's aspect gives, centred on
// x with its bottom on y. Empty (all zero) when the image is missing.
RectF NoticeIconBox(double x, double y);

// Returns the text of the first notice whose icon, as the main window paints
// it, covers the window point (edges included); empty when none does or the
// notices are hidden. UI thread; takes the notice store's lock.
std::string HitTestMeetingPoint(float x, float y);

}  // namespace Velmar
