/*
 * Compares the render target's output with cairo's own, and probes the mask cache and the colour
 * conversion directly. A drawing case builds a Pair, which starts a bitmap and a cairo surface
 * from identical pixels and opens the target for drawing. The case then issues matching calls to
 * both sides, and Pair::Differences closes the target and counts unequal bytes. The expected
 * pixels thus come from the cairo in use, not from stored pictures. State set on one side, such as
 * caps, clips or the miter limit, has to be set on the other in that side's own units.
 */
#include "platform/coverage_stamps.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "core/geodesy.h"
#include "platform/path_geometry.h"
#include "platform/pixel_bitmap.h"
#include "platform/render_target.h"

// Dots and short slanted strokes drawn by the render target from kept coverage
// masks must leave exactly the pixels the drawing library leaves when it
// rasterises the same shapes itself. Each case draws both ways over the same
// noisy background and compares every byte.

namespace Velmar {
namespace {

constexpr int kSize = 96;

// Premultiplied noise with opaque and translucent pixels, and fully
// transparent ones when holes is set (translucent stamps refuse those).
std::vector<uint32_t> Background(uint32_t seed, bool holes = true) {
  // The seed is fixed, so a failing case can be repeated with the same noise.
  std::mt19937 random(seed);
  std::vector<uint32_t> pixels(size_t(kSize) * kSize);
  for (uint32_t& p : pixels) {
    const uint32_t kind = random() % 4;
    const uint32_t a = kind == 0 ? (holes ? 0 : 1 + random() % 255) : kind == 1 ? 255 : random() % 256;
    // In a premultiplied pixel no channel may exceed the alpha, hence the remainder by a + 1: with
    // alpha 100 a channel lies between 0 and 100.
    const auto c = [&] { return a == 0 ? 0u : uint32_t(random() % (a + 1)); };
    p = a << 24 | c() << 16 | c() << 8 | c();
  }
  return pixels;
}

void Fill(cairo_surface_t* surface, const std::vector<uint32_t>& pixels) {
  // Cairo asks for a flush before its pixels are touched directly and for mark_dirty afterwards;
  // without the second it may go on using what it knew of the old contents.
  cairo_surface_flush(surface);
  uint8_t* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // Rows are copied one at a time because the surface's stride is cairo's choice and need not
  // equal the 384 bytes of a row.
  for (int y = 0; y < kSize; ++y) std::memcpy(data + y * stride, &pixels[size_t(y) * kSize], kSize * 4);
  cairo_surface_mark_dirty(surface);
}

// Counts the bytes that differ between the two surfaces.
int Differences(cairo_surface_t* a, cairo_surface_t* b) {
  cairo_surface_flush(a);
  cairo_surface_flush(b);
  const uint8_t* da = cairo_image_surface_get_data(a);
  const uint8_t* db = cairo_image_surface_get_data(b);
  const int sa = cairo_image_surface_get_stride(a), sb = cairo_image_surface_get_stride(b);
  int differ = 0;
  for (int y = 0; y < kSize; ++y) {
    // Each unequal byte adds one, so a single wrong pixel counts for up to four. Only the 384
    // pixel bytes of a row are compared, and padding up to the stride is left out.
    for (int x = 0; x < kSize * 4; ++x) differ += da[y * sa + x] != db[y * sb + x];
  }
  return differ;
}

// One drawing surface for each side of a comparison. Members are initialised in the order they are
// declared, so reference must stay above cr, which is created from it. The bitmap is shared with
// the caller of Surface() only by pointer, while the two cairo objects are released by the
// destructor.
struct Pair {
  std::shared_ptr<PixelBitmap> bitmap = PixelBitmap::Create(kSize, kSize);
  std::unique_ptr<RenderTarget> target;
  cairo_surface_t* reference = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
  cairo_t* cr = cairo_create(reference);

  // background: null leaves both fresh (cleared) surfaces untouched.
  explicit Pair(const std::vector<uint32_t>* background) {
    if (background != nullptr) {
      Fill(bitmap->Surface(), *background);
      Fill(reference, *background);
    }
    target = RenderTarget::CreateForBitmap(bitmap);
    // Drawing stays open from here until Differences ends it, so a case makes all its calls in
    // between and asks for Differences once, at the end.
    target->BeginDraw();
  }
  ~Pair() {
    cairo_destroy(cr);
    cairo_surface_destroy(reference);
  }
  int Differences() {
    target->EndDraw();
    // The qualified name is needed because the member function hides the free function of the same
    // name.
    return ::Velmar::Differences(bitmap->Surface(), reference);
  }
  // Adds an ellipse to cairo's current path as a unit circle under a scaled transform. Restoring
  // the state undoes the transform but keeps the path, so several calls can build one path. The
  // new sub-path stops cairo from joining the previous ellipse to the start of this arc with a
  // line.
  void ReferenceEllipse(GfxPoint c, float rx, float ry) {
    cairo_save(cr);
    cairo_translate(cr, c.x, c.y);
    cairo_scale(cr, rx, ry);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, kTwoPi);
    cairo_close_path(cr);
    cairo_restore(cr);
  }
  void ReferenceColour(const GfxColor& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }
};

// The alphas include the smallest step above zero, 1/255, and 0.999, which is below 1 but rounds
// to 255 in eight bits (254.7), so the opaque and translucent cases meet there.
const GfxColor kColours[] = {
    {30 / 255.f, 80 / 255.f, 160 / 255.f, 1},
    {1, 1, 1, 1},
    {0.8f, 0.1f, 0.3f, 160 / 255.f},
    {0.2f, 0.9f, 0.4f, 100 / 255.f},
    {0.5f, 0.5f, 0.5f, 1 / 255.f},
    {0, 0, 0, 0.999f},
};

TEST(CoverageStampsTest, DotsMatchTheLibrarysOwnFillOverAnyBackground) {
  struct Dot {
    GfxPoint centre;
    float rx, ry;
  };
  // Centres lie on whole, half, quarter and eighth pixels and at (40.3, 50.7), so the coverage
  // differs with the fraction. The dot at (94, 94) with radius 4 reaches 98, beyond the 96-pixel
  // surface, and the last one starts at x = -0.1.
  const Dot dots[] = {
      {{20, 20}, 1.9f, 1.9f},
      {{40.5f, 20}, 1, 1},
      {{60.25f, 20.75f}, 2.5f, 2.5f},
      {{20, 50}, 0.5f, 0.5f},
      {{40.3f, 50.7f}, 3.7f, 2.2f},
      {{60, 50}, 7.6f, 7.6f},
      {{80.125f, 80}, 1.2f, 1.2f},
      {{10, 85}, 1, 1},
      {{94, 94}, 4, 4},  // over the edge
      {{2, 2}, 1.9f, 1.9f},
      {{94.5f, 40}, 1.4f, 1.4f},
      {{0.5f, 60}, 0.6f, 0.6f},  // at the edge
  };
  for (int background = 0; background < 3; ++background) {
    // Backgrounds 0 and 1 are noise, with holes requested only for 0. Background 2 ignores this
    // noise and keeps the fresh surfaces, which is a separate starting state for cairo.
    const std::vector<uint32_t> pixels = Background(uint32_t(background + 1), background == 0);
    for (const GfxColor& colour : kColours) {
      for (const Dot& d : dots) {
        Pair p(background == 2 ? nullptr : &pixels);
        auto brush = p.target->CreateSolidBrush(colour);
        p.target->FillEllipse(d.centre, d.rx, d.ry, *brush);
        p.ReferenceColour(colour);
        p.ReferenceEllipse(d.centre, d.rx, d.ry);
        cairo_fill(p.cr);
        EXPECT_EQ(p.Differences(), 0) << "background " << background << " alpha " << colour.a << " dot at "
                                      << d.centre.x << ", " << d.centre.y << " radius " << d.rx;
      }
    }
  }
}

TEST(CoverageStampsTest, ManyDotsAsOnePathMatchWhereTheyOverlapAndWhereNot) {
  const std::vector<uint32_t> pixels = Background(7, false);
  std::vector<GfxPoint> centres, radii;
  // Gives 60 dots, 9 pixels apart in a row and 15 between rows, which a radius of 1.9 keeps clear
  // of each other. Every third one gets a neighbour one pixel to the right that overlaps it,
  // making 80 in all.
  for (int i = 0; i < 60; ++i) {
    // Rows of isolated dots, pairs one pixel apart and a cluster.
    centres.push_back(GfxPoint{float(5 + (i % 10) * 9), float(5 + (i / 10) * 15)});
    if (i % 3 == 0) centres.push_back(GfxPoint{centres.back().x + 1, centres.back().y});
  }
  radii.assign(centres.size(), GfxPoint{1.9f, 1.9f});
  // A large batch and a small one (checked pair by pair).
  for (const size_t n : {centres.size(), size_t(9)}) {
    for (const GfxColor& colour : kColours) {
      Pair p(&pixels);
      auto brush = p.target->CreateSolidBrush(colour);
      p.target->FillEllipses(centres.data(), radii.data(), int32_t(n), *brush);
      p.ReferenceColour(colour);
      // All ellipses go into one path and are filled once. Where two overlap, a translucent colour
      // is therefore laid down a single time; filling them one by one would darken or tint the
      // overlap twice.
      for (size_t i = 0; i < n; ++i) p.ReferenceEllipse(centres[i], radii[i].x, radii[i].y);
      cairo_fill(p.cr);
      EXPECT_EQ(p.Differences(), 0) << "alpha " << colour.a << " dots " << n;
    }
  }
}

TEST(CoverageStampsTest, SlantedStrokesMatchTheLibrarysOwnStroke) {
  struct Stroke {
    GfxPoint from, to;
    float width;
    int cap;
  };
  const Stroke strokes[] = {
      {{10, 10}, {28, 19}, 1, 0}, {{50, 10}, {41, 30}, 2, 0}, {{60, 40}, {90, 35}, 1.5f, 2},
      {{20, 60}, {25, 80}, 3, 1}, {{70, 70}, {69, 71}, 1, 2}, {{80, 90}, {100, 70}, 2, 0},  // over the edge
      {{70, 60}, {95, 80}, 1, 0}, {{0, 10}, {20, 30}, 1, 0},  {{1, 94}, {20, 80}, 2, 2},    // at the edge
      {{30, 40}, {30, 60}, 1, 0}, {{40, 40}, {60, 40}, 2, 2},  // level and upright: the library's own route
      {{5.5f, 5}, {20, 9}, 1, 0}, {{40, 90}, {72, 58}, 8, 2},
  };
  const std::vector<uint32_t> holes = Background(11), solid = Background(12, false);
  for (int background = 0; background < 3; ++background) {
    for (const GfxColor& colour : kColours) {
      for (const Stroke& s : strokes) {
        Pair p(background == 2 ? nullptr : background == 1 ? &solid : &holes);
        auto brush = p.target->CreateSolidBrush(colour);
        StrokeStyle style;
        style.cap = s.cap;
        // A single segment has no corner, so the join has no effect on the pixels here; both sides
        // name the round one all the same.
        style.join = 2;
        p.target->DrawLine(s.from, s.to, *brush, s.width, style);
        p.ReferenceColour(colour);
        cairo_move_to(p.cr, s.from.x, s.from.y);
        cairo_line_to(p.cr, s.to.x, s.to.y);
        cairo_set_line_width(p.cr, s.width);
        // The style's cap numbers are not cairo's: here 1 is square and 2 is round, while cairo's
        // enumeration has them the other way round, so a plain cast would swap the two.
        cairo_set_line_cap(p.cr, s.cap == 1   ? CAIRO_LINE_CAP_SQUARE
                                 : s.cap == 2 ? CAIRO_LINE_CAP_ROUND
                                              : CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(p.cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(p.cr);
        EXPECT_EQ(p.Differences(), 0) << "background " << background << " alpha " << colour.a << " stroke from "
                                      << s.from.x << ", " << s.from.y << " to " << s.to.x << ", " << s.to.y;
      }
    }
  }
}

TEST(CoverageStampsTest, PathsFilledAndStrokedMatchTheLibraryOnceKept) {
  struct Shape {
    std::vector<GfxPoint> points;
    bool closed;
  };
  const Shape shapes[] = {
      {{{0, 0}, {12, 2}, {15, 4}, {12, 6}, {0, 6}}, true},  // a hull
      {{{0, 0}, {9, 3}, {-2, 8}, {5, -4}}, true},           // crossing itself
      {{{0, 0}, {-5, -3}, {-10, -5}, {-20, -6}}, false},    // a track
      {{{0, 0}, {6, 0}, {6, 6}, {0, 6}}, true},             // level and upright only
      {{{0, 0}, {20, 1}, {0, 2}}, false},                   // a sharp turn
  };
  struct Style {
    bool stroke;
    float width;
    StrokeStyle style;
  };
  // The first entry fills the shape and the other six stroke it. The two-pixel strokes differ only
  // in their last value, 10 against 4.
  const Style styles[] = {
      {false, 0, {}},       {true, 1, {2, 2, 10}}, {true, 2, {0, 0, 10}},    {true, 3, {1, 1, 10}},
      {true, 2, {0, 0, 4}}, {true, 3, {0, 2, 10}}, {true, 1.5f, {1, 2, 10}},
  };
  const std::vector<uint32_t> pixels = Background(13, false);
  for (const GfxColor& colour : kColours) {
    for (const Shape& shape : shapes) {
      for (const Style& style : styles) {
        Pair p(&pixels);
        auto brush = p.target->CreateSolidBrush(colour);
        p.ReferenceColour(colour);
        cairo_set_line_width(p.cr, style.width);
        cairo_set_line_cap(p.cr, style.style.cap == 1   ? CAIRO_LINE_CAP_SQUARE
                                 : style.style.cap == 2 ? CAIRO_LINE_CAP_ROUND
                                                        : CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(p.cr, style.style.join == 1   ? CAIRO_LINE_JOIN_BEVEL
                                  : style.style.join == 2 ? CAIRO_LINE_JOIN_ROUND
                                                          : CAIRO_LINE_JOIN_MITER);
        // Cairo measures the miter against the full line width and StrokeStyle against half of it,
        // so 10 becomes 5 and 4 becomes 2. The sharp turn at (20, 1) closes to about 6 degrees, a
        // ratio near 20, and is cut off under either limit.
        cairo_set_miter_limit(p.cr, style.style.miterLimit * 0.5);
        // Cairo fills by the winding rule unless told otherwise, so even-odd has to be chosen for
        // the reference.
        cairo_set_fill_rule(p.cr, CAIRO_FILL_RULE_EVEN_ODD);
        // Three places: the first is drawn by the library, the others from
        // the kept mask.
        for (const GfxPoint at : {GfxPoint{30, 30}, GfxPoint{60, 25}, GfxPoint{35, 70}}) {
          PathGeometry path;
          path.BeginFigure(GfxPoint{at.x + shape.points[0].x, at.y + shape.points[0].y});
          cairo_move_to(p.cr, at.x + shape.points[0].x, at.y + shape.points[0].y);
          for (size_t i = 1; i < shape.points.size(); ++i) {
            path.AddLine(GfxPoint{at.x + shape.points[i].x, at.y + shape.points[i].y});
            cairo_line_to(p.cr, at.x + shape.points[i].x, at.y + shape.points[i].y);
          }
          path.EndFigure(shape.closed);
          path.Close();
          if (shape.closed) cairo_close_path(p.cr);
          // Both cairo_stroke and cairo_fill clear the current path, so the next place starts from
          // an empty one.
          if (style.stroke) {
            p.target->DrawGeometry(path, *brush, style.width, style.style);
            cairo_stroke(p.cr);
          } else {
            p.target->FillGeometry(path, *brush);
            cairo_fill(p.cr);
          }
        }
        EXPECT_EQ(p.Differences(), 0) << "alpha " << colour.a << " shape " << (&shape - shapes) << " style "
                                      << (&style - styles);
      }
    }
  }
}

TEST(CoverageStampsTest, LongSegmentsDrawnAgainMatchTheLibrary) {
  const std::vector<uint32_t> pixels = Background(17, false);
  for (const GfxColor& colour : kColours) {
    for (const int cap : {0, 1, 2}) {
      Pair p(&pixels);
      auto brush = p.target->CreateSolidBrush(colour);
      StrokeStyle style;
      style.cap = cap;
      p.ReferenceColour(colour);
      cairo_set_line_width(p.cr, 1.5);
      cairo_set_line_cap(p.cr, cap == 1   ? CAIRO_LINE_CAP_SQUARE
                               : cap == 2 ? CAIRO_LINE_CAP_ROUND
                                          : CAIRO_LINE_CAP_BUTT);
      // The same vector, (60, 57), is drawn three times at whole-pixel offsets, so a mask kept
      // from an earlier call fits the later ones exactly.
      for (const float y : {5.f, 20.f, 31.f}) {
        p.target->DrawLine(GfxPoint{8, y}, GfxPoint{68, y + 57}, *brush, 1.5f, style);
        cairo_move_to(p.cr, 8, y);
        cairo_line_to(p.cr, 68, y + 57);
        cairo_stroke(p.cr);
      }
      EXPECT_EQ(p.Differences(), 0) << "alpha " << colour.a << " cap " << cap;
    }
  }
}

TEST(CoverageStampsTest, ClipsAndLaterLibraryDrawingSeeTheStampedPixels) {
  // A stamp into a fresh surface, clipped to whole pixels, then a translucent
  // fill by the library over it: the library must treat the surface as drawn.
  for (const GfxColor& colour : kColours) {
    Pair p(nullptr);
    auto brush = p.target->CreateSolidBrush(colour);
    auto over = p.target->CreateSolidBrush(GfxColor{0.1f, 0.7f, 0.2f, 0.5f});
    // This rectangle is given by its edges and cairo's below by its size: right 42 and bottom 40
    // become width 32 and height 30. The dot reaches x = 43 and y = 41 and the line starts at x =
    // 8, so the clip cuts both.
    p.target->PushAxisAlignedClip(GfxRect{10, 10, 42, 40});
    p.target->FillEllipse(GfxPoint{40, 38}, 3, 3, *brush);
    p.target->DrawLine(GfxPoint{8, 12}, GfxPoint{20, 30}, *brush, 2, StrokeStyle{});
    p.target->PopAxisAlignedClip();
    p.target->FillRectangle(GfxRect{0, 0, 60, 60}, *over);
    // Cairo can only narrow a clip, so the save and restore are what lift it again before the last
    // fill, matching the pop on the target.
    cairo_save(p.cr);
    cairo_rectangle(p.cr, 10, 10, 32, 30);
    cairo_clip(p.cr);
    p.ReferenceColour(colour);
    p.ReferenceEllipse(GfxPoint{40, 38}, 3, 3);
    cairo_fill(p.cr);
    cairo_move_to(p.cr, 8, 12);
    cairo_line_to(p.cr, 20, 30);
    cairo_set_line_width(p.cr, 2);
    // The target's line was drawn with a default StrokeStyle, so this also holds the default cap
    // to round.
    cairo_set_line_cap(p.cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(p.cr);
    cairo_restore(p.cr);
    cairo_set_source_rgba(p.cr, 0.1f, 0.7f, 0.2f, 0.5f);
    cairo_rectangle(p.cr, 0, 0, 60, 60);
    cairo_fill(p.cr);
    EXPECT_EQ(p.Differences(), 0) << "alpha " << colour.a;
  }
}

TEST(CoverageStampsTest, ColoursBecomeThePixelsTheLibraryPaints) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  std::mt19937 random(5);
  // Components from bytes (as brushes get them), single precision and any
  // value, plus the ends.
  const auto component = [&](int i) {
    switch (i % 4) {
      case 0: return double(float((random() % 256) / 255.0));
      case 1: return (random() % 100001) / 100000.0;
      case 2: return double(random() % 2);
      default: return (random() % 256) / 255.0;
    }
  };
  for (int i = 0; i < 20000; ++i) {
    // Neighbouring indices give red, green and blue three different kinds of number, while alpha
    // keeps its kind for four rounds. All sixteen pairings of alpha kind and starting kind thus
    // occur. At i = 5 the colours use cases 1, 2 and 3, and alpha uses case 1.
    const double r = component(i), g = component(i + 1), b = component(i + 2), a = component(i / 4);
    cairo_t* cr = cairo_create(surface);
    // SOURCE replaces the pixel instead of blending with it, so the one-pixel surface can be
    // reused without traces of the previous colour.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, r, g, b, a);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    uint32_t painted;
    std::memcpy(&painted, cairo_image_surface_get_data(surface), sizeof painted);
    const StampColour made = MakeStampColour(r, g, b, a);
    ASSERT_EQ(made.pixel, painted) << r << " " << g << " " << b << " " << a;
    // Opaque is judged by the eight-bit alpha that results, not by whether a equals 1.
    EXPECT_EQ(made.opaque, (painted >> 24) == 255);
  }
  cairo_surface_destroy(surface);
}

TEST(CoverageStampsTest, MasksAreKeptAndTheCacheStaysBounded) {
  CoverageStamps stamps;
  const StampMask* a = stamps.Ellipse(0, 0, 1.9f, 1.9f);
  ASSERT_NE(a, nullptr);
  // Equal pointers show that the second request was answered from the cache and not by a new mask.
  EXPECT_EQ(stamps.Ellipse(0, 0, 1.9f, 1.9f), a);
  EXPECT_EQ(stamps.Ellipse(0, 0, 0, 1), nullptr);
  EXPECT_EQ(stamps.Ellipse(0, 0, 40, 40), nullptr);
  EXPECT_EQ(stamps.Segment(200, 3, 1, 0), nullptr);
  // A long segment is kept once asked for twice.
  EXPECT_EQ(stamps.Segment(100, 3, 1, 0), nullptr);
  EXPECT_NE(stamps.Segment(100, 3, 1, 0), nullptr);
  // Only the cap differs in kind from a usable request: the other cases use 0, 1 and 2, and 3 must
  // yield no mask.
  EXPECT_EQ(stamps.Segment(3, 3, 1, 3), nullptr);
  CoverageStamps small(size_t(64) << 10);
  for (int dx = -32; dx <= 32; ++dx) {
    for (int dy = -32; dy <= 32; ++dy) {
      // Trimming comes before each request, so the mask returned next is not subject to a trim
      // while it is being checked. The loops include (0, 0), a segment without length that must
      // still get a mask with its round cap.
      small.Trim();
      ASSERT_NE(small.Segment(dx, dy, 8, 2), nullptr);
    }
  }
  // 65 x 65 masks of about 30 x 30 bytes would be some 3.5 MB.
  EXPECT_LT(small.Count(), size_t(200));
  const StampMask* kept = small.Segment(5, 7, 8, 2);
  ASSERT_NE(kept, nullptr);
  // The mask spans the 5 pixels of dx, a margin of 6 on each side and one more, 18 in all. The
  // margin covers the half width of 4 with 2 to spare.
  EXPECT_EQ(kept->width, 5 + 2 * 6 + 1);
}

}  // namespace
}  // namespace Velmar
