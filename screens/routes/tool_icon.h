#pragma once

#include <cstdint>

namespace Velmar {
class Canvas;
}

namespace UI {

// Returns the opacity of the tool icons in the current colour scheme: 1.0
// by day, 0.5 at dusk, 0.3 at night.
float ToolIconOpacity();
// Draws the PNG resource icon heightPx high with its top at top, as wide as
// its aspect ratio makes it, centred between left and right. Nothing when
// the resource is missing or the height is not positive.
void DrawToolIcon(uint32_t resourceId, Velmar::Canvas* canvas, float left, float top, float right, float heightPx);

}  // namespace UI
