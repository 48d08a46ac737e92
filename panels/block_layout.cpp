/*
 * Draws a view's dividing line from its frame, setting its own stroke width and colour first.
 */
#include "panels/block_layout.h"

#include "s52/canvas.h"

namespace UI {

void DrawSeparator(Velmar::uiView* view, Velmar::Canvas* canvas) {
  const Velmar::RectF& f = view->frame;
  // An inverted frame gives a negative difference and is skipped too.
  if (f.right - f.left <= 0 || f.bottom - f.top <= 0) return;
  canvas->SetStrokeWidth(1);
  canvas->SetStrokeColor(Velmar::Color(0x7D, 0x7D, 0x7D, 0xFF));
  canvas->DrawLine(f.left, f.bottom, f.right, f.bottom);
}

}  // namespace UI
