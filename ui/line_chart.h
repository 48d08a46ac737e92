#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "s52/color.h"
#include "ui/view.h"

namespace Velmar {

// A plot of series of (x, y) points as polylines with markers, inside a plot
// area framed by labelled ticks and grid lines. Interactive, it shows a
// vertical cursor placed by a tap and moved by horizontal drags, a box with
// every series' value at the cursor, and a highlight on the point under the
// mouse. Bounds with no extent, or a plot area with none, draw nothing that
// maps through them. UI thread only.
class uiLineChart : public uiView {
 public:
  struct TextStyle {
    std::string fontFamily;  // empty: the canvas default
    int32_t sizeUnit = 1;
    float size = 3.15f;
    bool bold = false;
    bool italic = false;
    Color color{0, 0, 0, 255};  // none: the texts are skipped
  };
  struct LineStyle {
    Color color;  // none: nothing drawn
    int32_t widthUnit = 1;
    float width = 0.3f;
  };
  struct Tick {
    std::string label;
    float value = 0;
    LineStyle line;  // the grid line at the value
  };
  struct Series {
    LineStyle line;
    std::vector<PointF> points;  // increasing x
    int32_t markerRadiusUnit = 1;
    float markerRadius = 0;
    Color markerColor;
  };
  struct Bounds {
    float xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  };

  uiLineChart();

  bool HasMouseMoveHandler() const override { return interactive; }
  bool HasClickHandler() const override { return interactive; }
  int32_t DragAxes() const override { return interactive ? 2 : 0; }

  Color backgroundColor{255, 255, 255, 255};
  Bounds dataBounds;
  RectF plotRect;  // computed by every paint
  std::vector<Tick> xTicks;
  TextStyle xLabelStyle;
  std::vector<Tick> yTicks;
  TextStyle yLabelStyle;
  std::vector<Series> series;
  LineStyle tickStyle{Color(230, 230, 230, 255), 1, 0.3f};
  int32_t tickLengthUnit = 1;
  float tickLength = 2.0f;
  bool interactive = true;
  float cursorX = 0;
  LineStyle cursorStyle{Color(100, 100, 100, 255), 1, 0.3f};
  bool showValues = true;
  Color valueBoxColor{100, 100, 100, 200};
  TextStyle valueTextStyle{"", 1, 3.15f, false, false, Color(255, 255, 255, 255)};
  uint8_t valueDecimals = 2;
  int32_t hoverRadiusUnit = 1;
  float hoverRadius = 1.0f;
  Color hoverColor{60, 60, 230, 100};
  std::function<void(uiView*, Canvas*)> OnPostDraw;
  bool hovering = false;
  PointF hoverPoint;

  // Mapping through the current plotRect; false when the bounds or the plot
  // area have no extent on that axis.
  bool CanMapX() const;
  bool CanMapY() const;
  float ScreenX(float x) const;
  float ScreenY(float y) const;
  float DataX(float px) const;
  // Returns the series' y at x: the ends hold beyond the points, linear in
  // between; 0 without points.
  static float ValueAt(const Series& s, float x);

  static void Paint(uiView* view, Canvas* canvas);

 private:
  struct Measured;
  float Px(int32_t unit, float value) const;
  bool ApplyText(Canvas* canvas, const TextStyle& style) const;
  bool ApplyLine(Canvas* canvas, const LineStyle& style) const;
  void ComputePlotRect(Measured& m);
  void PaintYTicks(Canvas* canvas, const Measured& m);
  void PaintXTicks(Canvas* canvas, const Measured& m);
  void PaintSeries(Canvas* canvas);
  void PaintCursor(Canvas* canvas);
  void PaintValueBox(Canvas* canvas, float cursorPx);
  // Returns the first point within the hover radius of (x, y), pack pixels.
  bool FindPoint(float x, float y, PointF& found) const;
  void Hover(float hostX, float hostY);
  void PlaceCursor(float hostX, float hostY);
  void MoveCursor(const uiDragData& data);
};

}  // namespace Velmar
