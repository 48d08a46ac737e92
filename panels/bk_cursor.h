#pragma once

#include <string>

#include "panels/info_block.h"

namespace Velmar {
class Canvas;
class uiView;
}  // namespace Velmar

namespace UI {

// The cursor block: bearing, distance and time to go from the own ship to
// the pointer, and the pointer's latitude and longitude. It has no child
// views; its paint also places the navigation state's cursor point where
// the pointer is, so the chart's cursor aids follow. UI thread only.
class BkCursor : public InfoBlock {
 public:
  BkCursor();

  int32_t Key() const override { return kCursorPanel; }
  float Height() const override { return MmToPx(kCursorHeightMm); }

  // Paints the background, the title and the five rows; without a host root
  // only the background (the cursor point is left alone).
  void Draw(Velmar::uiView* view, Velmar::Canvas* canvas);
  // Paints one label and value row of height rowH, the row band starting at
  // top + index x rowH.
  void DrawRow(const Velmar::RectF& rect, int index, Velmar::Canvas* canvas, std::u16string_view label,
               std::u16string_view value, float rowH);
};

// The five values of the cursor rows (bearing, distance, time, latitude,
// longitude) for a pointer at window pixels (x, y): from the cursor point
// when it is valid, else the pointer's own position through the main
// chart's view, "-.-" for what cannot be given.
struct CursorTexts {
  std::u16string bearing = u"-.-";
  std::u16string distance = u"-.-";
  std::u16string time = u"-.-";
  std::u16string latitude = u"-.-";
  std::u16string longitude = u"-.-";
};
CursorTexts CursorRowTexts(float x, float y);

}  // namespace UI
