/*
 * Draws a tool button's icon from a PNG resource, scaled to a wanted height, centred in width and
 * faded to suit the current colour scheme.
 */
#include "screens/routes/tool_icon.h"

#include "s52/canvas.h"
#include "s52/image.h"
#include "ui/color_scheme.h"
#include "ui/resource_image.h"

namespace UI {

float ToolIconOpacity() {
  switch (CurrentColorScheme().id) {
    case 1: return 0.5f;
    case 2: return 0.3f;
    default: return 1.0f;
  }
}

void DrawToolIcon(uint32_t resourceId, Velmar::Canvas* canvas, float left, float top, float right, float heightPx) {
  // Written as a negation so that a NaN height is refused too.
  if (!canvas || !(heightPx > 0)) return;
  Velmar::Image* icon = Velmar::ImageFromResource(resourceId, u"PNG");
  if (!icon || icon->width <= 0 || icon->height <= 0) return;
  // A 40 by 20 image drawn 10 high becomes 20 wide.
  const float width = heightPx * float(icon->width) / float(icon->height);
  const float x = (left + right - width) / 2;
  canvas->DrawImage(*icon, Velmar::RectF{x, top, x + width, top + heightPx},
                    Velmar::RectI{0, 0, icon->width, icon->height}, ToolIconOpacity());
}

}  // namespace UI
