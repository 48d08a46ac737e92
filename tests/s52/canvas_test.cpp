/*
 * Draws with a canvas into small in-memory images and reads pixels back through an image lock;
 * other tests look at the canvas state, its cached brushes and text formats, or the rectangles
 * that text measuring returns. Many tests start from a surface already inside a frame and cleared
 * to white, and probe it while that frame is still open. The probe points follow from the geometry
 * of the shapes, so moving a shape means working out its probes again. The last tests cover text
 * drawn from several threads and a window target.
 */
#include "s52/canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/string_constants.h"
#include "platform/host_window.h"
#include "platform/pixel_bitmap.h"
#include "platform/render_target.h"
#include "platform/text_format.h"
#include "s52/image.h"

namespace Velmar {
namespace {

const Color kWhite(255, 255, 255, 255);
const Color kBlack(0, 0, 0, 255);
const Color kRed(255, 0, 0, 255);
const Color kGreen(0, 255, 0, 255);
const Color kBlue(0, 0, 255, 255);

// An image with a canvas bound to it, in a frame, cleared to white.
struct Surface {
  Image image;
  Canvas canvas;
  // Leaves the frame open on return: a test can draw at once, and calls EndDraw itself where it
  // needs the frame finished. Strokes are black and 1 wide and fills are grey until a test sets
  // them.
  Surface(int w, int h) {
    EXPECT_TRUE(image.Create(w, h));
    EXPECT_TRUE(canvas.BeginImage(image));
    canvas.BeginDraw();
    canvas.Clear(kWhite);
  }
};

// Returns a pixel as a colour (the stored, premultiplied values).
Color PixelOf(Image& image, int x, int y) {
  ImageLock lock;
  // The colour for a failed lock differs from all five constants above, so a comparison with one
  // of them fails instead of passing by chance.
  if (!lock.Lock(&image)) return Color(1, 2, 3, 4);
  // Rows are stride bytes apart, which may be more than width * 4, and a pixel is stored as blue,
  // green, red, alpha; hence the indices 2, 1, 0, 3.
  const uint8_t* p = lock.data + size_t(y) * lock.stride + size_t(x) * 4;
  return Color(p[2], p[1], p[0], p[3]);
}

// Accepts partly covered edge pixels: black over white with coverage c leaves 255 * (1 - c), which
// is below 100 once c exceeds about 0.61. Alpha is not looked at.
bool IsDark(const Color& c) { return c.r < 100 && c.g < 100 && c.b < 100; }

void ExpectNear(const Color& got, const Color& want, int tolerance, const char* what) {
  EXPECT_NEAR(got.r, want.r, tolerance) << what;
  EXPECT_NEAR(got.g, want.g, tolerance) << what;
  EXPECT_NEAR(got.b, want.b, tolerance) << what;
  EXPECT_NEAR(got.a, want.a, tolerance) << what;
}

TEST(CanvasTest, StartsWithTheDefaultStateAndNoTarget) {
  Canvas canvas;
  const Canvas::State& s = canvas.CurrentState();
  EXPECT_EQ(s.strokeWidth, 1);
  EXPECT_EQ(s.lineCap, 2);
  EXPECT_EQ(s.lineJoin, 2);
  EXPECT_EQ(s.miterLimit, 10);
  EXPECT_EQ(s.strokeColor, kBlack);
  EXPECT_EQ(s.fillColor, Color(128, 128, 128, 255));
  EXPECT_EQ(s.fillBitmap, nullptr);
  EXPECT_EQ(s.clipDepth, 0);
  EXPECT_EQ(s.transform, Matrix2F::Identity());
  EXPECT_TRUE(s.fontFamily.empty());
  EXPECT_EQ(s.fontSize, 12);
  EXPECT_EQ(s.textColor, kBlack);
  EXPECT_EQ(s.textAlign, 3);
  EXPECT_EQ(s.textVAlign, 3);
  EXPECT_FALSE(s.textEllipsis);
  EXPECT_EQ(canvas.TargetKind(), Canvas::kNoTarget);
}

// Save pushes nothing here, so the Restore after it has nothing to pop; the transform and the clip
// depth stay as they were too. Plain settings such as a colour are kept, since they need no
// target.
TEST(CanvasTest, WithoutATargetOnlyStateAndPathBuildingWork) {
  Canvas canvas;
  canvas.Save();
  EXPECT_EQ(canvas.SavedStateCount(), 0u);
  canvas.Restore();
  canvas.Translate(5, 5);
  canvas.ClipRect(RectF{0, 0, 1, 1});
  EXPECT_EQ(canvas.CurrentState().transform, Matrix2F::Identity());
  EXPECT_EQ(canvas.CurrentState().clipDepth, 0);
  canvas.SetStrokeColor(kRed);
  EXPECT_EQ(canvas.CurrentState().strokeColor, kRed);

  const RectF m = canvas.MeasureText(3, 4, u"text");
  EXPECT_EQ(m.left, 0);
  EXPECT_EQ(m.top, 0);
  EXPECT_EQ(m.right, 0);
  EXPECT_EQ(m.bottom, 0);
  EXPECT_FALSE(canvas.PrepareStroke());
  EXPECT_NE(canvas.CurrentStrokeStyle(), nullptr);  // the style needs no target
  EXPECT_FALSE(canvas.PrepareFill());

  canvas.MoveTo(0, 0);
  EXPECT_TRUE(canvas.HasOpenPath());
  // DrawPath uses up the path even when it cannot draw it, so figures do not pile up until a
  // target arrives.
  canvas.DrawPath(2);
  EXPECT_FALSE(canvas.HasOpenPath());
  canvas.DrawRect(RectF{0, 0, 5, 5}, 2);
  canvas.DrawText(0, 0, u"x");
  canvas.EndDraw();
}

TEST(CanvasTest, CachedObjectsLiveUntilTheirStateChanges) {
  Surface s(8, 8);
  Canvas& c = s.canvas;
  c.DrawLine(0, 0, 4, 4);
  const Brush* brush = c.StrokeBrush();
  const StrokeStyle* style = c.CurrentStrokeStyle();
  ASSERT_NE(brush, nullptr);
  ASSERT_NE(style, nullptr);

  c.SetStrokeColor(kBlack);  // unchanged
  // The width is not part of the cached style, so changing it keeps the style; the colour and the
  // cap are set to the values they already have, which must not drop anything.
  c.SetStrokeWidth(3);
  c.SetLineCap(2);
  EXPECT_EQ(c.StrokeBrush(), brush);
  EXPECT_EQ(c.CurrentStrokeStyle(), style);

  c.SetLineCap(0);
  // Checked against null rather than for a different pointer, because a new object may be given
  // the address of a freed one.
  EXPECT_EQ(c.CurrentStrokeStyle(), nullptr);
  EXPECT_EQ(c.StrokeBrush(), brush);
  c.SetStrokeColor(kRed);
  EXPECT_EQ(c.StrokeBrush(), nullptr);
  c.DrawLine(0, 0, 4, 4);
  EXPECT_NE(c.StrokeBrush(), nullptr);
  EXPECT_NE(c.CurrentStrokeStyle(), nullptr);

  c.DrawRect(RectF{0, 0, 2, 2}, 0);
  const Brush* fill = c.FillBrush();
  ASSERT_NE(fill, nullptr);
  c.SetFillColor(Color(128, 128, 128, 255));  // unchanged
  EXPECT_EQ(c.FillBrush(), fill);
  c.SetFillColor(kGreen);
  EXPECT_EQ(c.FillBrush(), nullptr);
}

TEST(CanvasTest, TextFormatsSurviveEquivalentFontsAndAlignmentChanges) {
  Surface s(8, 8);
  Canvas& c = s.canvas;
  // The font is named outright here and by an empty family name below; both lead to the same face,
  // so the formats must survive the second call.
  c.SetFont(Str::kFontConsolas, 12, false, false);
  ASSERT_TRUE(c.PrepareTextFormat());
  ASSERT_TRUE(c.PrepareBoxTextFormat());
  TextFormat* line = c.LineFormat();
  TextFormat* box = c.BoxFormat();
  const Brush* text = c.TextBrush();

  c.SetFont(u"", 12, false, false);  // the default family by another name
  EXPECT_EQ(c.LineFormat(), line);
  EXPECT_EQ(c.BoxFormat(), box);

  c.SetTextAlign(2);
  c.SetTextVAlign(2);
  c.SetTextEllipsis(true);
  // An assertion, because the lines below read through the box pointer and it must still be the
  // live format. The setters above change that format in place, including the wrapping: turning
  // the ellipsis on turns word wrapping off.
  ASSERT_EQ(c.BoxFormat(), box);
  EXPECT_EQ(box->GetTextAlignment(), TextAlignment::kTrailing);
  EXPECT_EQ(box->GetParagraphAlignment(), ParagraphAlignment::kCenter);
  EXPECT_TRUE(box->EllipsisTrimming());
  EXPECT_FALSE(box->WordWrapping());

  c.SetTextColor(kRed);
  EXPECT_EQ(c.TextBrush(), nullptr);
  EXPECT_EQ(c.LineFormat(), line);
  EXPECT_NE(text, nullptr);

  c.SetFont(u"", 13, false, false);
  EXPECT_EQ(c.LineFormat(), nullptr);
  EXPECT_EQ(c.BoxFormat(), nullptr);
  // A new box format takes the alignments and the ellipsis flag.
  ASSERT_TRUE(c.PrepareBoxTextFormat());
  EXPECT_EQ(c.BoxFormat()->GetTextAlignment(), TextAlignment::kTrailing);
  EXPECT_TRUE(c.BoxFormat()->EllipsisTrimming());
}

// Labels laid out once stay laid out: measuring many texts and then the first
// again gives the same layout and metrics; a setting change lays out afresh,
// and more texts than are kept start the memory over.
TEST(CanvasTest, TextLayoutsAreKeptPerTextUntilASettingChanges) {
  std::unique_ptr<TextFormat> format = TextFormat::Create(Str::kFontConsolas, 12, false, false);
  ASSERT_NE(format, nullptr);
  float dx = 0, dy = 0;
  const TextMetrics first = format->Measure("VESSEL 1", 200, 50);
  _PangoLayout* layout = format->LayoutFor("VESSEL 1", 200, 50, dx, dy);
  ASSERT_NE(layout, nullptr);
  // Adds 98 texts to the first, 99 in all, which must still fit in the kept layouts for the
  // pointer check below to hold.
  for (int i = 2; i < 100; ++i) format->Measure("VESSEL " + std::to_string(i), 200, 50);
  EXPECT_EQ(format->LayoutFor("VESSEL 1", 200, 50, dx, dy), layout);
  const TextMetrics again = format->Measure("VESSEL 1", 200, 50);
  EXPECT_EQ((std::vector<float>{again.left, again.top, again.width, again.height}),
            (std::vector<float>{first.left, first.top, first.width, first.height}));
  EXPECT_NE(format->Measure("VESSEL 10", 200, 50).width, first.width);

  format->SetTextAlignment(TextAlignment::kTrailing);
  const TextMetrics trailing = format->Measure("VESSEL 1", 200, 50);
  // Trailing alignment moves the text by the free space in the 200 wide box: a text 60 wide would
  // start 140 further right than before.
  EXPECT_FLOAT_EQ(trailing.left, 200 - first.width + first.left);

  // The loop runs kKeptLayouts + 1 times, one text more than are kept, so the memory starts over
  // at least once; the alignment belongs to the format and must outlast that.
  for (size_t i = 0; i <= TextFormat::kKeptLayouts; ++i) format->Measure("T" + std::to_string(i), 200, 50);
  const TextMetrics afterMany = format->Measure("VESSEL 1", 200, 50);
  EXPECT_FLOAT_EQ(afterMany.left, trailing.left);
  EXPECT_FLOAT_EQ(afterMany.width, first.width);
}

// Dots filled as one path cover the pixels of one ellipse each, wherever they
// do not touch, but for the rounding of edge pixels (at most two levels); an
// empty list draws nothing.
TEST(CanvasTest, EllipsesFilledTogetherMatchEllipsesFilledOneByOne) {
  std::vector<RectF> dots;
  for (int i = 0; i < 12; ++i) {
    // Four columns 9 apart and three rows 11 apart, with radii 1.9, 2.2 and 2.5: the widest dot is
    // 5 across, so neighbours do not touch. The fractional centres put edges inside pixels, where
    // the two ways of filling could differ.
    const float x = 5.3f + 9.0f * float(i % 4), y = 6.0f + 11.0f * float(i / 4), r = 1.9f + 0.3f * float(i % 3);
    dots.push_back(RectF{x - r, y - r, x + r, y + r});
  }
  Surface together(40, 40), apart(40, 40);
  together.canvas.SetFillColor(Color(30, 90, 200, 255));
  together.canvas.FillEllipses(dots.data(), int32_t(dots.size()));
  together.canvas.FillEllipses(nullptr, 3);
  apart.canvas.SetFillColor(Color(30, 90, 200, 255));
  for (const RectF& r : dots) apart.canvas.DrawEllipse(r, 0);
  together.canvas.EndDraw();
  apart.canvas.EndDraw();
  int worst = 0, painted = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      const Color a = PixelOf(together.image, x, y), b = PixelOf(apart.image, x, y);
      worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
      painted += b == kWhite ? 0 : 1;
    }
  }
  EXPECT_LE(worst, 2);
  // Guards against two blank surfaces agreeing: the smallest dot has an area of about 11.3 pixels,
  // so 12 dots paint more than 9 each on average.
  EXPECT_GT(painted, 12 * 9);
}

TEST(CanvasTest, RestorePopsTheClipsAndTransformOfItsSave) {
  Surface s(40, 40);
  Canvas& c = s.canvas;
  c.Save();
  c.ClipRect(RectF{0, 0, 30, 30});
  const Matrix2F outer = c.CurrentState().transform;
  c.Save();
  c.Translate(20, 20);
  // In image coordinates this clip is 15 to 25 both ways, inside the outer 0 to 30. The depth must
  // grow in the state and in the render target alike, so that Restore can pop the clips gained
  // since its Save.
  c.ClipRect(RectF{-5, -5, 5, 5});
  c.Rotate(30);
  EXPECT_EQ(c.CurrentState().clipDepth, 2);
  EXPECT_EQ(c.Target()->ClipDepth(), 2);

  c.Restore();
  EXPECT_EQ(c.CurrentState().clipDepth, 1);
  EXPECT_EQ(c.Target()->ClipDepth(), 1);
  EXPECT_EQ(c.CurrentState().transform, outer);
  c.SetFillColor(kRed);
  c.DrawRect(RectF{0, 0, 40, 40}, 0);
  EXPECT_EQ(PixelOf(s.image, 2, 2), kRed);      // outside the popped inner clip
  EXPECT_EQ(PixelOf(s.image, 35, 35), kWhite);  // the outer clip still holds

  c.Restore();
  c.Restore();  // empty stack: nothing
  EXPECT_EQ(c.CurrentState().clipDepth, 0);
  EXPECT_EQ(c.Target()->ClipDepth(), 0);
  c.DrawRect(RectF{0, 0, 40, 40}, 0);
  EXPECT_EQ(PixelOf(s.image, 35, 35), Color(128, 128, 128, 255));  // the fill colour of the first save
}

TEST(CanvasTest, ClipUnderRotationIsTheUprightBoundingBox) {
  Surface s(100, 100);
  Canvas& c = s.canvas;
  c.Save();
  c.Translate(50, 50);
  c.Rotate(45);
  c.ClipRect(RectF{-10, -10, 10, 10});  // a diamond reaching 14.1 from the centre
  c.Rotate(-45);
  c.SetFillColor(kBlue);
  c.DrawRect(RectF{-50, -50, 50, 50}, 0);
  c.Restore();
  // The box reaches from 35.9 to 64.1 both ways. The probe (62, 38) is about 12 from the centre on
  // each axis, 24 in sum, past the diamond's 14.1; 66 and 33 lie outside the box.
  EXPECT_EQ(PixelOf(s.image, 62, 38), kBlue);  // outside the diamond, inside its box
  EXPECT_EQ(PixelOf(s.image, 66, 50), kWhite);
  EXPECT_EQ(PixelOf(s.image, 50, 33), kWhite);
}

TEST(CanvasTest, TransformsActInTheCurrentUserSpace) {
  Surface s(4, 4);
  Canvas& c = s.canvas;
  c.Translate(10, 20);
  c.Scale(2, 3);
  c.Rotate(90);  // clockwise on screen: +x turns to +y
  // The latest call acts first on a point: (1, 0) turns to (0, 1), is scaled to (0, 3) and moved
  // to (10, 23).
  const PointF p = c.CurrentState().transform.Map(PointF{1, 0});
  EXPECT_NEAR(p.x, 10, 1e-5);
  EXPECT_NEAR(p.y, 23, 1e-5);
  // This matrix takes the origin to (1, 0), so the origin now lands where p did. Applied after the
  // others instead of before them it would give (11, 20).
  c.ConcatTransform(Matrix2F{1, 0, 1, 0, 1, 0});
  const PointF q = c.CurrentState().transform.Map(PointF{0, 0});
  EXPECT_NEAR(q.x, 10, 1e-5);
  EXPECT_NEAR(q.y, 23, 1e-5);
}

TEST(CanvasTest, SingularTransformDrawsNothingUntilRestored) {
  Surface s(10, 10);
  Canvas& c = s.canvas;
  c.SetFillColor(kRed);
  c.Save();
  c.Scale(0, 0);
  c.DrawRect(RectF{0, 0, 10, 10}, 2);
  c.DrawText(0, 0, u"x");
  EXPECT_EQ(PixelOf(s.image, 5, 5), kWhite);
  c.Restore();
  c.DrawRect(RectF{0, 0, 10, 10}, 0);
  EXPECT_EQ(PixelOf(s.image, 5, 5), kRed);
}

TEST(CanvasTest, DrawImageClampsTheSourceAndSizesTheDestination) {
  // A 4 x 4 picture: columns 0-1 red, 2-3 blue.
  Image picture;
  ASSERT_TRUE(picture.Create(4, 4));
  {
    Canvas p;
    ASSERT_TRUE(p.BeginImage(picture));
    p.BeginDraw();
    p.Clear(kBlue);
    p.SetFillColor(kRed);
    p.DrawRect(RectF{0, 0, 2, 4}, 0);
    p.EndDraw();
  }
  struct Case {
    const char* name;
    RectF dst;  // relative to (1, 1)
    // A right or bottom of 0 means up to the picture's edge: left 2 with right 0 takes columns 2
    // and 3. A left or top at or past the picture's size leaves nothing to draw.
    RectI src;
    std::vector<std::pair<std::pair<int, int>, Color>> expect;  // pixels of the target
  } cases[] = {
      {"whole picture", {0, 0, 0, 0}, {0, 0, 0, 0}, {{{1, 1}, kRed}, {{4, 4}, kBlue}, {{5, 1}, kWhite}}},
      {"right past the width", {0, 0, 0, 0}, {0, 0, 9, 9}, {{{4, 1}, kBlue}, {{5, 4}, kWhite}}},
      {"left from the middle", {0, 0, 0, 0}, {2, 0, 0, 0}, {{{1, 1}, kBlue}, {{2, 4}, kBlue}, {{3, 1}, kWhite}}},
      {"negative left counts as 0", {0, 0, 0, 0}, {-5, 0, 2, 4}, {{{1, 1}, kRed}, {{2, 1}, kRed}, {{3, 1}, kWhite}}},
      {"left at the width", {0, 0, 0, 0}, {4, 0, 0, 0}, {{{1, 1}, kWhite}, {{2, 2}, kWhite}}},
      {"top past the height", {0, 0, 0, 0}, {0, 4, 0, 0}, {{{1, 1}, kWhite}}},
      {"destination height only", {0, 0, 0, 8}, {0, 0, 0, 0}, {{{1, 8}, kRed}, {{4, 8}, kBlue}, {{5, 8}, kWhite}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Surface s(12, 12);
    // All four sides move by 1, so a destination without a size stays without one and takes that
    // of the source part. With only a height of 8 the picture keeps its width of 4 and is
    // stretched to rows 1 to 8.
    const RectF dst{k.dst.left + 1, k.dst.top + 1, k.dst.right + 1, k.dst.bottom + 1};
    s.canvas.DrawImage(picture, dst, k.src, 1);
    for (const auto& [at, colour] : k.expect) {
      EXPECT_EQ(PixelOf(s.image, at.first, at.second), colour) << at.first << "," << at.second;
    }
  }

  Surface faded(6, 6);
  faded.canvas.DrawImageAt(picture, 0, 0, 0.5f);
  // Half of red and half of white: red stays 255, the others come to 127.5; the tolerance of 2
  // takes up the rounding.
  ExpectNear(PixelOf(faded.image, 0, 0), Color(255, 128, 128, 255), 2, "half opacity over white");
}

TEST(CanvasTest, EndDrawLetsTheNextDrawShowTheImagesNewPixels) {
  Image source;
  ASSERT_TRUE(source.Create(2, 2));
  Canvas painter;
  ASSERT_TRUE(painter.BeginImage(source));
  painter.BeginDraw();
  painter.Clear(kRed);
  painter.EndDraw();

  Surface s(4, 4);
  s.canvas.DrawImageAt(source, 0, 0, 1);
  EXPECT_EQ(PixelOf(s.image, 0, 0), kRed);
  // Drawing leaves a device bitmap on the source image for later draws. The painter's EndDraw must
  // drop it, or the second draw would still show red.
  EXPECT_NE(source.deviceBitmap, nullptr);

  painter.BeginDraw();
  painter.Clear(kGreen);
  painter.EndDraw();
  EXPECT_EQ(source.deviceBitmap, nullptr);
  s.canvas.DrawImageAt(source, 0, 0, 1);
  EXPECT_EQ(PixelOf(s.image, 1, 1), kGreen);
}

TEST(CanvasTest, OpenPathsStrokeWithoutClosingAndFillAsClosed) {
  Surface stroked(20, 20);
  stroked.canvas.SetStrokeWidth(2);
  stroked.canvas.MoveTo(2, 2);
  stroked.canvas.LineTo(17, 2);
  stroked.canvas.LineTo(17, 17);
  stroked.canvas.DrawPath(1);
  EXPECT_TRUE(IsDark(PixelOf(stroked.image, 10, 2)));
  EXPECT_TRUE(IsDark(PixelOf(stroked.image, 17, 10)));
  EXPECT_EQ(PixelOf(stroked.image, 10, 10), kWhite);  // no closing diagonal

  Surface filled(20, 20);
  filled.canvas.SetFillColor(kRed);
  filled.canvas.MoveTo(2, 2);
  filled.canvas.LineTo(17, 2);
  filled.canvas.LineTo(17, 17);
  filled.canvas.DrawPath(0);
  // The fill covers the triangle where x is greater than y, as if the last point were joined to
  // the first. (14, 5) is inside, (5, 14) across the missing side.
  EXPECT_EQ(PixelOf(filled.image, 14, 5), kRed);
  EXPECT_EQ(PixelOf(filled.image, 5, 14), kWhite);

  // A figure closed by the compiled-symbol operation gets its closing side.
  Surface closed(20, 20);
  closed.canvas.SetStrokeWidth(2);
  closed.canvas.MoveTo(2, 2);
  closed.canvas.LineTo(17, 2);
  closed.canvas.LineTo(17, 17);
  closed.canvas.CloseFigure();
  closed.canvas.DrawPath(1);
  EXPECT_TRUE(IsDark(PixelOf(closed.image, 10, 10)));
}

TEST(CanvasTest, SegmentsWithoutMoveToDoNothing) {
  Surface s(20, 20);
  s.canvas.LineTo(10, 10);
  s.canvas.ArcTo(PointF{5, 5}, 3, 3, false, false, 0);
  s.canvas.BezierTo(PointF{1, 1}, PointF{2, 2}, PointF{3, 3});
  EXPECT_FALSE(s.canvas.HasOpenPath());
  s.canvas.SetFillColor(kRed);
  s.canvas.DrawPath(2);
  ImageLock lock;
  ASSERT_TRUE(lock.Lock(&s.image));
  RectI bounds;
  // OpaqueBounds returns false when it finds no pixel other than the given background, so this
  // says that the whole image is still white.
  EXPECT_FALSE(lock.OpaqueBounds(bounds, kWhite));
}

TEST(CanvasTest, ArcToFollowsItsSweep) {
  // From (30, 10) to (10, 30), radius 20: clockwise about (10, 10) through
  // (24.1, 24.1); counter-clockwise about (30, 30) through (15.9, 15.9).
  for (bool ccw : {false, true}) {
    SCOPED_TRACE(ccw ? "counter-clockwise" : "clockwise");
    Surface s(40, 40);
    s.canvas.SetStrokeWidth(3);
    s.canvas.MoveTo(30, 10);
    s.canvas.ArcTo(PointF{10, 30}, 20, 20, false, ccw, 0);
    s.canvas.DrawPath(1);
    EXPECT_EQ(IsDark(PixelOf(s.image, 24, 24)), !ccw);
    EXPECT_EQ(IsDark(PixelOf(s.image, 15, 15)), ccw);
  }
}

TEST(CanvasTest, LineCapsExtendTheEnds) {
  // A line from (5, 10) to (15, 10), 8 wide. Probes just past its end.
  struct Case {
    int cap;
    // The line ends at 15 and half its width is 4. The centre of (18, 7) is 3.5 along and 2.5
    // across from that end, 4.3 away: outside a round cap, inside a square one, and beside a
    // triangle that has narrowed to 0.5 either side there.
    bool onAxis, offAxis;  // (17, 10) and (18, 7) painted
  } cases[] = {{0, false, false}, {1, true, true}, {2, true, false}, {3, true, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.cap);
    Surface s(30, 20);
    s.canvas.SetStrokeWidth(8);
    s.canvas.SetLineCap(k.cap);
    s.canvas.DrawLine(5, 10, 15, 10);
    EXPECT_EQ(IsDark(PixelOf(s.image, 17, 10)), k.onAxis);
    EXPECT_EQ(IsDark(PixelOf(s.image, 18, 7)), k.offAxis);
    EXPECT_EQ(IsDark(PixelOf(s.image, 2, 10)), k.onAxis);  // the start is capped alike
  }

  // Triangle caps end open path figures too.
  Surface path(30, 20);
  path.canvas.SetStrokeWidth(8);
  path.canvas.SetLineCap(3);
  path.canvas.MoveTo(5, 10);
  path.canvas.LineTo(15, 10);
  path.canvas.DrawPath(1);
  EXPECT_TRUE(IsDark(PixelOf(path.image, 17, 10)));
  EXPECT_FALSE(IsDark(PixelOf(path.image, 18, 7)));
}

TEST(CanvasTest, FillBitmapRepeatsOutlivesItsImageAndComesBackOnRestore) {
  Image pattern;
  ASSERT_TRUE(pattern.Create(2, 2));
  {
    ImageLock lock;
    ASSERT_TRUE(lock.Lock(&pattern));
    // As 32-bit words these hold alpha, red, green and blue from the top byte down; stored on a
    // little-endian machine they give the byte order that PixelOf reads.
    const uint32_t red = 0xFFFF0000u, blue = 0xFF0000FFu;
    // Pixels with an even x + y become red and the others blue; repeated from the origin, (6, 0)
    // and (7, 7) are red and (6, 7) is blue.
    std::memcpy(lock.data, &red, 4);
    std::memcpy(lock.data + 4, &blue, 4);
    std::memcpy(lock.data + lock.stride, &blue, 4);
    std::memcpy(lock.data + lock.stride + 4, &red, 4);
  }
  Surface s(8, 8);
  Canvas& c = s.canvas;
  c.SetFillBitmap(pattern, Matrix2F::Identity());
  pattern.Reset();  // the canvas holds the pixels itself
  c.DrawRect(RectF{0, 0, 8, 8}, 0);
  EXPECT_EQ(PixelOf(s.image, 0, 0), kRed);
  EXPECT_EQ(PixelOf(s.image, 1, 0), kBlue);
  EXPECT_EQ(PixelOf(s.image, 6, 0), kRed);
  EXPECT_EQ(PixelOf(s.image, 7, 7), kRed);
  EXPECT_EQ(PixelOf(s.image, 6, 7), kBlue);

  c.Save();
  c.SetFillColor(kGreen);
  EXPECT_EQ(c.CurrentState().fillBitmap, nullptr);
  c.DrawRect(RectF{0, 0, 8, 8}, 0);
  EXPECT_EQ(PixelOf(s.image, 0, 0), kGreen);
  c.Restore();
  EXPECT_NE(c.CurrentState().fillBitmap, nullptr);
  c.DrawRect(RectF{0, 0, 4, 4}, 0);
  EXPECT_EQ(PixelOf(s.image, 1, 0), kBlue);
  EXPECT_EQ(PixelOf(s.image, 5, 5), kGreen);
}

TEST(CanvasTest, TextInkStaysInsideItsMeasuredRectangle) {
  Surface s(120, 40);
  Canvas& c = s.canvas;
  c.SetFont(Str::kFontConsolas, 20, false, false);
  const RectF m = c.MeasureText(10, 8, u"Hello");
  EXPECT_EQ(m.left, 10);
  EXPECT_EQ(m.top, 8);
  // Five characters of about 0.602 of the font size each: 5 * 0.602 * 20 = 60.2 pixels.
  EXPECT_NEAR(m.right - m.left, 5 * 0.602 * 20, 1.5);  // a monospaced face
  EXPECT_GT(m.bottom - m.top, 20);
  EXPECT_LT(m.bottom - m.top, 30);

  c.DrawText(10, 8, u"Hello");
  ImageLock lock;
  ASSERT_TRUE(lock.Lock(&s.image));
  RectI ink;
  ASSERT_TRUE(lock.OpaqueBounds(ink, kWhite));
  EXPECT_GE(ink.left, int(m.left) - 1);
  EXPECT_GE(ink.top, int(m.top) - 1);
  EXPECT_LE(ink.right, int(std::ceil(m.right)) + 1);
  EXPECT_LE(ink.bottom, int(std::ceil(m.bottom)) + 1);
  EXPECT_GT(ink.right - ink.left, 40);
}

TEST(CanvasTest, FontNamesMapToInstalledFaces) {
  Surface s(4, 4);
  Canvas& c = s.canvas;
  c.SetFont(Str::kFontConsolas, 20, false, false);
  // Measured from x = 0, the right side is the width. Narrow and wide letters agree only if a
  // monospaced face was found.
  EXPECT_FLOAT_EQ(c.MeasureText(0, 0, u"iiii").right, c.MeasureText(0, 0, u"WWWW").right);
  c.SetFont(Str::kFontArialNarrow, 20, false, false);
  const float narrow = c.MeasureText(0, 0, u"Narrow text").right;
  c.SetFont(u"Liberation Sans", 20, false, false);
  EXPECT_LT(narrow, c.MeasureText(0, 0, u"Narrow text").right * 0.9f);
  // Chinese comes from the CJK face: full-width characters one em wide.
  c.SetFont(Str::kFontConsolas, 20, false, false);
  EXPECT_NEAR(c.MeasureText(0, 0, u"航道水深").right, 80, 2);
}

TEST(CanvasTest, BoxedTextMeasuresByWidthWrappingAndAlignment) {
  Surface s(4, 4);
  Canvas& c = s.canvas;
  c.SetFont(u"", 16, false, false);
  const std::u16string longText = u"The approach channel is buoyed on both sides";
  const float lineHeight = c.MeasureText(0, 0, u"x").bottom;

  // With the last argument false the result has the full width of the box, with true it is fitted
  // to the text. The height of 0 does not cut the text: the wrapped lines run past it.
  const RectF wrapped = c.MeasureTextInRect(5, 7, 100, 0, longText, false);
  EXPECT_EQ(wrapped.left, 5);
  EXPECT_EQ(wrapped.right, 105);  // exactly the given width
  EXPECT_EQ(wrapped.top, 7);
  EXPECT_GT(wrapped.bottom - wrapped.top, 3 * lineHeight);
  const RectF tight = c.MeasureTextInRect(5, 7, 100, 0, longText, true);
  EXPECT_LE(tight.right - tight.left, 100);

  c.SetTextEllipsis(true);
  const RectF cut = c.MeasureTextInRect(5, 7, 100, 0, longText, true);
  // The ellipsis stops the wrapping, so the long text takes one line and is shortened to fit in
  // 100.
  EXPECT_NEAR(cut.bottom - cut.top, lineHeight, 0.01);
  EXPECT_LE(cut.right - cut.left, 100);
  c.SetTextEllipsis(false);

  c.SetTextAlign(1);
  // The same code means different things in the two directions: 1 is centre across but bottom
  // down, and 2 is right across but middle down.
  c.SetTextVAlign(1);
  const RectF centred = c.MeasureTextInRect(0, 0, 200, 50, u"mid", true);
  EXPECT_NEAR((centred.left + centred.right) / 2, 100, 0.5);
  EXPECT_NEAR(centred.bottom, 50, 0.5);
  c.SetTextVAlign(2);
  const RectF middle = c.MeasureTextInRect(0, 0, 200, 50, u"mid", true);
  EXPECT_NEAR((middle.top + middle.bottom) / 2, 25, 0.5);
  c.SetTextAlign(2);
  const RectF right = c.MeasureTextInRect(0, 0, 200, 50, u"mid", true);
  EXPECT_NEAR(right.right, 200, 0.5);
}

TEST(CanvasTest, DrawsTextOnAnotherThreadIntoAnImageShownHere) {
  // As the chart render thread does: text objects are made per thread.
  Image tile;
  ASSERT_TRUE(tile.Create(80, 30));
  std::thread renderer([&tile] {
    Canvas c;
    if (!c.BeginImage(tile)) return;
    c.BeginDraw();
    c.Clear(kWhite);
    c.DrawText(4, 4, u"Tile 航道");
    c.EndDraw();
  });
  // The join is what orders the two threads: without it the tile could be read while it is still
  // being painted.
  renderer.join();
  Surface s(80, 30);
  s.canvas.DrawImageAt(tile, 0, 0, 1);
  ImageLock lock;
  ASSERT_TRUE(lock.Lock(&s.image));
  RectI ink;
  ASSERT_TRUE(lock.OpaqueBounds(ink, kWhite));
  EXPECT_GT(ink.right - ink.left, 40);
}

// Returns the image's pixels, row by row.
std::vector<uint8_t> PixelsOf(Image& image) {
  ImageLock lock;
  if (!lock.Lock(&image)) return {};
  std::vector<uint8_t> out;
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* row = lock.data + size_t(y) * lock.stride;
    // Copies width * 4 bytes of each row and leaves out the padding up to the stride, whose
    // content could make equal pictures compare as different.
    out.insert(out.end(), row, row + size_t(image.width) * 4);
  }
  return out;
}

// Draws mixed-script text into a new image on its own canvas.
bool DrawLabel(Image& image, const std::u16string& text) {
  if (!image.Create(120, 30)) return false;
  Canvas c;
  if (!c.BeginImage(image)) return false;
  c.BeginDraw();
  c.Clear(kWhite);
  c.DrawText(4, 4, text);
  c.EndDraw();
  return true;
}

TEST(CanvasTest, TwoThreadsDrawTextAtOnceAsOneThreadDoes) {
  // The font and shaping libraries are shared by every thread that lays out
  // text: two renderers at once must each get what one alone gets.
  const std::u16string texts[2] = {u"Buoy 航标 12", u"Fairway 航道 7"};
  Image reference[2];
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(DrawLabel(reference[i], texts[i]));
  const std::vector<uint8_t> want[2] = {PixelsOf(reference[0]), PixelsOf(reference[1])};
  // PixelsOf gives an empty list when the lock fails, and two empty lists would compare as equal.
  ASSERT_FALSE(want[0].empty());

  constexpr int kRounds = 8;
  // Each thread counts itself in and waits for the other, so that both lay out text at the same
  // time instead of one after the other.
  std::atomic<int> ready{0};
  std::atomic<int> mismatches{0};
  auto renderer = [&](int which) {
    ready.fetch_add(1);
    while (ready.load() < 2) std::this_thread::yield();
    for (int round = 0; round < kRounds; ++round) {
      Image image;
      if (!DrawLabel(image, texts[which]) || PixelsOf(image) != want[which]) mismatches.fetch_add(1);
    }
  };
  std::thread first(renderer, 0);
  std::thread second(renderer, 1);
  first.join();
  second.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(CanvasTest, WindowTargetPresentsFramesAndIsReleasedWhenLost) {
  // Must be set before the window is opened, as SDL reads it when its video system starts; the
  // dummy driver needs no display.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  std::unique_ptr<HostWindow> window = HostWindow::Open("canvas test", 64, 48);
  if (!window) GTEST_SKIP() << "no video driver";
  int w = 0, h = 0;
  window->GetClientSize(w, h);

  Canvas canvas;
  ASSERT_TRUE(canvas.BeginWindow(window.get(), w, h));
  EXPECT_EQ(canvas.TargetKind(), Canvas::kWindowTarget);
  canvas.BeginDraw();
  canvas.Clear(Color(0, 128, 255, 255));
  canvas.SetFillColor(kRed);
  canvas.DrawRect(RectF{0, 0, 10, 10}, 0);
  canvas.EndDraw();
  EXPECT_EQ(canvas.TargetKind(), Canvas::kWindowTarget);
  std::shared_ptr<PixelBitmap> shot = window->CapturePresented();
  ASSERT_NE(shot, nullptr);
  // Pixel (30, 20), outside the red rectangle. The bytes are blue, green, red, so the background
  // (0, 128, 255) reads 255, 128, 0. Byte 2 of the first pixel is the red of the rectangle.
  const uint8_t* far = shot->Data() + size_t(20) * shot->Stride() + 30 * 4;
  EXPECT_EQ(far[0], 255);
  EXPECT_EQ(far[1], 128);
  EXPECT_EQ(far[2], 0);
  EXPECT_EQ(shot->Data()[2], 255);

  // A target whose size no longer matches the window is lost at the end of
  // the frame, also when a draw scope ends it: everything is released.
  ASSERT_TRUE(canvas.BeginWindow(window.get(), w + 10, h));
  canvas.BeginDraw();
  // Leaves a saved state and a changed stroke width behind, so that the checks below can tell a
  // full release from one that drops only the target.
  canvas.Save();
  canvas.SetStrokeWidth(4);
  {
    CanvasDrawScope scope(&canvas);
    canvas.Clear(kGreen);
  }
  EXPECT_EQ(canvas.TargetKind(), Canvas::kNoTarget);
  EXPECT_EQ(canvas.SavedStateCount(), 0u);
  EXPECT_EQ(canvas.CurrentState().strokeWidth, 1);
}

}  // namespace
}  // namespace Velmar
