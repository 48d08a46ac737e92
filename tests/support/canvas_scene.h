#pragma once

// The canvas test scene: what the reference-image test draws headless and
// holds against a stored picture, and what the canvas_demo tool shows in its
// window. It touches every kind of drawing the canvas offers: arcs and paths,
// line caps and joins, a clip under rotation, a repeating bitmap fill,
// pictures with opacity, boxed text with an ellipsis, haloed labels, Chinese
// text and the nine S-52 justifications of a label against its anchor.

#include <cstdint>
#include <string>

#include "core/string_constants.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "s52/label_painter.h"

namespace Velmar {

inline constexpr int kCanvasSceneWidth = 800;
inline constexpr int kCanvasSceneHeight = 600;

// Fills image with a 16 x 16 tile: two blue squares on a pale ground with a
// diagonal, drawn through a canvas of its own.
inline bool MakeCanvasScenePattern(Image& image) {
  if (!image.Create(16, 16)) return false;
  Canvas canvas;
  if (!canvas.BeginImage(image)) return false;
  canvas.BeginDraw();
  canvas.Clear(Color(230, 236, 250, 255));
  canvas.SetFillColor(Color(40, 90, 200, 255));
  canvas.DrawRect(RectF{0, 0, 8, 8}, 0);
  canvas.DrawRect(RectF{8, 8, 16, 16}, 0);
  canvas.SetStrokeColor(Color(200, 60, 40, 255));
  canvas.SetStrokeWidth(1.5f);
  canvas.DrawLine(0, 16, 16, 0);
  canvas.EndDraw();
  return true;
}

// Draws the scene on a canvas that is bound and between BeginDraw and EndDraw;
// the canvas's state is the same afterwards, so every frame looks alike.
inline void DrawCanvasScene(Canvas& canvas) {
  canvas.Save();
  canvas.Clear(Color(250, 248, 240, 255));

  // Arcs: a filled light sector, a turned elliptic arc, small and large arcs
  // between the same two points.
  canvas.SetFillColor(Color(255, 200, 0, 160));
  canvas.SetStrokeColor(Color(120, 80, 0, 255));
  canvas.SetStrokeWidth(2);
  canvas.MoveTo(90, 90);
  canvas.LineTo(90 + 60, 90);
  canvas.ArcTo(PointF{90, 90 + 60}, 60, 60, false, false, 0);
  canvas.LineTo(90, 90);
  canvas.DrawPath(2);

  canvas.SetStrokeColor(Color(0, 110, 160, 255));
  canvas.SetStrokeWidth(3);
  canvas.MoveTo(170, 40);
  canvas.ArcTo(PointF{260, 130}, 70, 35, false, false, 30);
  canvas.DrawPath(1);

  canvas.SetStrokeColor(Color(200, 30, 30, 255));
  canvas.MoveTo(300, 90);
  canvas.ArcTo(PointF{360, 90}, 40, 40, false, true, 0);
  canvas.DrawPath(1);
  canvas.SetStrokeColor(Color(30, 150, 30, 255));
  canvas.MoveTo(300, 100);
  canvas.ArcTo(PointF{360, 100}, 40, 40, true, true, 0);
  canvas.DrawPath(1);

  // Line caps flat, square, round and triangle, then the four joins.
  canvas.SetStrokeColor(Color(40, 40, 40, 255));
  canvas.SetStrokeWidth(10);
  for (int cap = 0; cap < 4; ++cap) {
    canvas.SetLineCap(cap);
    const float y = 30.0f + cap * 24.0f;
    canvas.DrawLine(430, y, 520, y);
  }
  canvas.SetLineCap(0);
  for (int join = 0; join < 4; ++join) {
    canvas.SetLineJoin(join);
    const float x = 560.0f + join * 58.0f;
    canvas.MoveTo(x, 110);
    canvas.LineTo(x + 20, 30);
    canvas.LineTo(x + 40, 110);
    canvas.DrawPath(1);
  }
  canvas.SetLineJoin(2);
  canvas.SetLineCap(2);

  // A rectangle clipped under a rotation: the clip is the upright bounding
  // box of the turned rectangle, drawn here in outline for comparison.
  canvas.Save();
  canvas.Translate(110, 260);
  canvas.Rotate(30);
  canvas.SetStrokeColor(Color(0, 0, 0, 255));
  canvas.SetStrokeWidth(1);
  canvas.DrawRect(RectF{-60, -30, 60, 30}, 1);
  canvas.ClipRect(RectF{-60, -30, 60, 30});
  canvas.Rotate(-30);
  canvas.SetFillColor(Color(120, 0, 160, 110));
  canvas.DrawRect(RectF{-100, -100, 100, 100}, 0);
  canvas.Restore();

  // Repeating bitmap fills: a rectangle and an ellipse, the pattern doubled
  // and shifted.
  Image pattern;
  if (MakeCanvasScenePattern(pattern)) {
    canvas.SetFillBitmap(pattern, Matrix2F{2, 0, 5, 0, 2, 3});
    canvas.SetStrokeColor(Color(0, 0, 0, 255));
    canvas.SetStrokeWidth(1);
    canvas.DrawRect(RectF{230, 190, 370, 320}, 2);
    canvas.SetFillBitmap(pattern, Matrix2F{1, 0, 0, 0, 1, 0});
    canvas.DrawEllipse(RectF{390, 190, 530, 320}, 0);

    // The pattern as a picture: whole, scaled up from a part, and faded.
    canvas.DrawImageAt(pattern, 560, 190, 1);
    canvas.DrawImage(pattern, RectF{590, 190, 654, 254}, RectI{0, 0, 8, 8}, 1);
    canvas.DrawImage(pattern, RectF{670, 190, 766, 286}, RectI{0, 0, 0, 0}, 0.4f);
  }
  canvas.SetFillColor(Color(60, 160, 120, 255));
  canvas.DrawRoundRect(RectF{560, 270, 660, 320}, 12, 8, 0);
  canvas.SetStrokeColor(Color(0, 60, 40, 255));
  canvas.DrawRoundRect(RectF{680, 290, 780, 340}, 12, 8, 1);

  // Boxed text: cut with an ellipsis, wrapped, and right-aligned at the bottom
  // of its box.
  canvas.SetFont(Str::kFontConsolas, 16, false, false);
  canvas.SetTextColor(Color(20, 20, 20, 255));
  canvas.SetStrokeColor(Color(160, 160, 160, 255));
  canvas.SetStrokeWidth(1);
  canvas.DrawRect(RectF{20, 350, 220, 374}, 1);
  canvas.SetTextEllipsis(true);
  canvas.DrawTextInRect(20, 350, 200, 24, u"Approach channel buoy No. 7 east of the breakwater");
  canvas.SetTextEllipsis(false);
  canvas.DrawRect(RectF{20, 390, 220, 470}, 1);
  canvas.DrawTextInRect(20, 390, 200, 80, u"Wrapped text runs over several lines in its box.");
  canvas.SetTextAlign(2);
  canvas.SetTextVAlign(1);
  canvas.DrawRect(RectF{20, 485, 220, 585}, 1);
  canvas.DrawTextInRect(20, 485, 200, 100, u"Bottom right");
  canvas.SetTextAlign(3);
  canvas.SetTextVAlign(3);

  // Labels: a haloed label over a dark band, bold italic, and Chinese.
  canvas.SetFillColor(Color(30, 50, 90, 255));
  canvas.DrawRect(RectF{240, 350, 540, 400}, 0);
  LabelPainter label;
  label.Bind(&canvas);
  label.SetScale(0.25f);
  label.SetFont(Str::kFontArialNarrow, 14, false, true);
  label.textColor = Color(0, 0, 0, 255);
  label.halo = true;
  label.haloColor = Color(255, 255, 255, 255);
  label.DrawText(250, 375, u"Haloed label 12.5m", 3, 2, 0, 0);
  label.halo = false;
  label.SetFont(u"", 12, true, true);
  label.textColor = Color(150, 0, 80, 255);
  label.DrawText(250, 410, u"Bold italic", 3, 3, 0, 0);
  label.SetFont(u"", 13, false, false);
  label.textColor = Color(0, 70, 140, 255);
  label.DrawText(250, 440, u"航道 水深 12.5 米 Channel", 3, 3, 0, 0);
  label.DrawTextBox(390, 480, 280, u"锚地 Anchorage area, boxed and centred in 280 px", 1, 3, 0, 0);

  // The nine justifications around crossed anchors.
  label.SetFont(u"", 10, false, false);
  label.textColor = Color(0, 0, 0, 255);
  canvas.SetStrokeColor(Color(220, 0, 0, 255));
  canvas.SetStrokeWidth(1);
  for (int v = 1; v <= 3; ++v) {
    for (int h = 1; h <= 3; ++h) {
      const float x = 610.0f + (h - 1) * 75.0f;
      const float y = 390.0f + (v - 1) * 70.0f;
      canvas.DrawLine(x - 6, y, x + 6, y);
      canvas.DrawLine(x, y - 6, x, y + 6);
      const std::u16string code =
          u"H" + std::u16string(1, char16_t(u'0' + h)) + u"V" + std::u16string(1, char16_t(u'0' + v));
      label.DrawText(x, y, code, h, v, 0, 0);
    }
  }
  canvas.DrawLine(564, 585, 576, 585);
  canvas.DrawLine(570, 579, 570, 591);
  label.DrawText(570, 585, u"dx+2 dy-1", 3, 3, 2, -1);
  canvas.Restore();
}

}  // namespace Velmar
