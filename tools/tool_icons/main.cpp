// Draws the tool icons of the tool bar and the chart tool panel, white line
// pictures on a transparent ground, 64 x 64, as <folder>/<resource>.png;
// with a sheet path also all of them side by side on the panels' ground
// (see --help).
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/arg_parser.h"
#include "core/file_util.h"
#include "core/log.h"
#include "platform/pixel_bitmap.h"
#include "s52/canvas.h"
#include "s52/image.h"

namespace {

using Velmar::Canvas;
using Velmar::Color;
using Velmar::PointF;
using Velmar::RectF;

constexpr const char kHelp[] = R"(usage: tool_icons <folder> [--sheet sheet.png]

Draws the tool icons of the tool bar and the chart tool panel (PNG resources
135 to 211), white line pictures on a transparent ground, 64 x 64 pixels, as
<folder>/<resource>.png; the folder must exist. resources/tool_icons/ holds
what it drew.

  --sheet FILE  also draws all of them side by side on the panels' ground
                into FILE (PNG), to look them over
)";

const Color kWhite(255, 255, 255, 255);
constexpr float kPi = 3.14159265f;

void Line(Canvas& c, float x0, float y0, float x1, float y1) { c.DrawLine(x0, y0, x1, y1); }

// Turns a centre and radius into the bounding box the canvas takes: centre 32, 32 with radius 15
// gives 17, 17, 47, 47. The mode is passed on unchanged.
void Circle(Canvas& c, float x, float y, float r, int32_t mode) {
  c.DrawEllipse(RectF{x - r, y - r, x + r, y + r}, mode);
}

// CloseFigure adds the side from the last point back to the first, so callers don't repeat the
// first point. The list must hold at least one point.
void Polygon(Canvas& c, const std::vector<PointF>& points, int32_t mode) {
  c.MoveTo(points[0].x, points[0].y);
  for (size_t i = 1; i < points.size(); ++i) c.LineTo(points[i].x, points[i].y);
  c.CloseFigure();
  c.DrawPath(mode);
}

// Leaves the figure open, with no line from the last point back to the first. Here too the list
// must not be empty.
void Polyline(Canvas& c, const std::vector<PointF>& points) {
  c.MoveTo(points[0].x, points[0].y);
  for (size_t i = 1; i < points.size(); ++i) c.LineTo(points[i].x, points[i].y);
  c.DrawPath(1);
}

// Rays round a centre, from radius r0 to r1.
void Rays(Canvas& c, float x, float y, float r0, float r1, int count) {
  for (int i = 0; i < count; ++i) {
    // The rays are evenly spaced, starting at angle 0, to the right. A count of 8 gives steps of
    // 45 degrees, and since i stays below count, the full turn does not draw the first ray twice.
    const float a = 2 * kPi * float(i) / float(count);
    Line(c, x + r0 * std::cos(a), y + r0 * std::sin(a), x + r1 * std::cos(a), y + r1 * std::sin(a));
  }
}

// A flat layer of a map stack, its top at y.
void Layer(Canvas& c, float y) { Polygon(c, {{32, y}, {58, y + 10}, {32, y + 20}, {6, y + 10}}, 1); }

// The id becomes the PNG's file name. draw gets a cleared canvas with the defaults of DrawIcon and
// may change them freely, since the next icon gets a canvas of its own.
struct Icon {
  int id;
  std::function<void(Canvas&)> draw;
};

// The list is built at the first call and lives until the program ends. Its order is also the
// order on the sheet. The ids must differ, or a later icon would overwrite the PNG of an earlier
// one.
const std::vector<Icon>& Icons() {
  static const std::vector<Icon> icons = {
      // Tool bar: settings, meeting, plots, ships, routes.
      {156,
       [](Canvas& c) {
         Circle(c, 32, 32, 15, 1);
         Circle(c, 32, 32, 5, 1);
         // The width changes after the two circles, so they keep the default of 4. The outer ring
         // then covers radii 13 to 17, and the teeth, which start at 16, join it without a gap.
         c.SetStrokeWidth(8);
         c.SetLineCap(0);
         Rays(c, 32, 32, 16, 25, 8);
       }},
      {203,
       [](Canvas& c) {
         Line(c, 8, 54, 46, 14);
         // The second line and its head mirror the first about x = 32: 8 becomes 56 and 46 becomes
         // 18. A change to one side needs the same change on the other.
         Line(c, 56, 54, 18, 14);
         Polygon(c, {{52, 6}, {50, 22}, {38, 12}}, 0);
         Polygon(c, {{12, 6}, {26, 12}, {14, 22}}, 0);
       }},
      {185,
       [](Canvas& c) {
         Line(c, 18, 58, 18, 8);
         Polygon(c, {{20, 8}, {54, 18}, {20, 30}}, 0);
       }},
      {135,
       [](Canvas& c) {
         Polygon(c, {{6, 38}, {58, 38}, {48, 52}, {16, 52}}, 1);
         Line(c, 30, 38, 30, 8);
         Polygon(c, {{34, 10}, {50, 32}, {34, 32}}, 0);
       }},
      {150,
       [](Canvas& c) {
         Polyline(c, {{8, 54}, {24, 24}, {42, 40}, {56, 10}});
         // These are the points of the line above, repeated to put a dot on each corner; the two
         // lists must be changed together.
         for (const PointF p : {PointF{8, 54}, PointF{24, 24}, PointF{42, 40}, PointF{56, 10}})
           Circle(c, p.x, p.y, 5, 0);
       }},
      // Display category: base, standard, all.
      {136, [](Canvas& c) { Layer(c, 36); }},
      {157,
       [](Canvas& c) {
         Layer(c, 24);
         Layer(c, 36);
       }},
      {141,
       [](Canvas& c) {
         // The three categories build on the same lowest layer at 36 and add layers above it in
         // steps of 12. A layer is 20 high, so neighbours overlap and the lowest ends at 56,
         // inside the 64 pixels.
         Layer(c, 12);
         Layer(c, 24);
         Layer(c, 36);
       }},
      // Colour scheme: day, dusk, night.
      {138,
       [](Canvas& c) {
         Circle(c, 32, 32, 11, 1);
         // The circle's edge reaches 13, its radius of 11 plus half the stroke, so rays from 18
         // stand clear of it, unlike the teeth of the settings icon.
         Rays(c, 32, 32, 18, 28, 8);
       }},
      {139,
       [](Canvas& c) {
         Line(c, 4, 46, 60, 46);
         c.MoveTo(16, 46);
         // The ends are 32 apart, twice the radius, so this is a half circle centred on the
         // horizon line at 32, 46.
         c.ArcTo(PointF{48, 46}, 16, 16, false, false, 0);
         c.DrawPath(1);
         Line(c, 32, 8, 32, 18);
         Line(c, 10, 20, 17, 27);
         Line(c, 54, 20, 47, 27);
       }},
      {145,
       [](Canvas& c) {
         c.MoveTo(40, 10);
         // Two arcs between the same two points enclose the crescent. The points are 44 apart, so
         // both radii must be at least 22 for the arcs to reach; the differing radii and flags
         // keep the way back off the first arc.
         c.ArcTo(PointF{40, 54}, 24, 24, true, true, 0);
         c.ArcTo(PointF{40, 10}, 26, 26, false, false, 0);
         c.CloseFigure();
         c.DrawPath(0);
       }},
      // Orientation: north up, heading up, course up.
      {146,
       [](Canvas& c) {
         Polyline(c, {{12, 54}, {12, 24}, {32, 54}, {32, 24}});
         // The shaft ends at y 20, just inside the head, whose base is at 22, so the tip at 6
         // stays sharp.
         Line(c, 48, 58, 48, 20);
         Polygon(c, {{48, 6}, {57, 22}, {39, 22}}, 0);
       }},
      {142,
       [](Canvas& c) {
         Polygon(c, {{32, 6}, {46, 22}, {46, 58}, {18, 58}, {18, 22}}, 1);
       }},
      {137,
       [](Canvas& c) {
         Polygon(c, {{32, 4}, {46, 24}, {18, 24}}, 0);
         Line(c, 32, 22, 32, 60);
         Line(c, 20, 44, 44, 44);
       }},
      // EBL, range rings, lock.
      {188,
       [](Canvas& c) {
         Line(c, 12, 52, 54, 10);
         Circle(c, 12, 52, 6, 0);
         c.SetStrokeWidth(2);
         Line(c, 6, 52, 58, 52);
         // The arc is centred on the dot at 12, 52 with radius 24. It starts on the base line at
         // 12 + 24 = 36 and ends on the slanted line at 29, 35, which is 17 right and 17 up, a
         // distance of about 24. Moving the dot means working out both ends again.
         c.MoveTo(36, 52);
         c.ArcTo(PointF{29, 35}, 24, 24, false, true, 0);
         c.DrawPath(1);
       }},
      {205,
       [](Canvas& c) {
         Circle(c, 32, 32, 6, 1);
         Circle(c, 32, 32, 16, 1);
         // The radii grow by 10. With half the stroke the outer ring reaches 28 from the centre,
         // so it spans 4 to 60 and is not cut off.
         Circle(c, 32, 32, 26, 1);
       }},
      {143,
       [](Canvas& c) {
         c.DrawRoundRect(RectF{12, 28, 52, 58}, 4, 4, 1);
         // The shackle starts and ends on the body's top edge at 28. Its legs are 24 apart, so the
         // radius of 12 makes a half circle.
         c.MoveTo(20, 28);
         c.LineTo(20, 22);
         c.ArcTo(PointF{44, 22}, 12, 12, false, false, 0);
         c.LineTo(44, 28);
         c.DrawPath(1);
         Circle(c, 32, 42, 4, 0);
       }},
      // Other tools: ruler, notices, boarding and leaving, tide, weather.
      {151,
       [](Canvas& c) {
         Polygon(c, {{6, 44}, {44, 6}, {58, 20}, {20, 58}}, 1);
         // t is the way along the edge from 6, 44 to 44, 6, and the marks run at right angles to
         // it, starting 2 inside. For 0.25 the mark goes from 17.5, 36.5 to 24.5, 43.5.
         for (const float t : {0.25f, 0.45f, 0.65f})
           Line(c, 6 + 38 * t + 2, 44 - 38 * t + 2, 6 + 38 * t + 9, 44 - 38 * t + 9);
       }},
      {144,
       [](Canvas& c) {
         c.DrawRoundRect(RectF{12, 6, 52, 58}, 4, 4, 1);
         Line(c, 20, 20, 44, 20);
         Line(c, 20, 32, 44, 32);
         Line(c, 20, 44, 36, 44);
       }},
      {208,
       [](Canvas& c) {
         Polygon(c, {{8, 40}, {56, 40}, {48, 54}, {16, 54}}, 1);
         Line(c, 32, 40, 32, 26);
         Circle(c, 32, 14, 6, 0);
       }},
      {209,
       [](Canvas& c) {
         Polygon(c, {{8, 40}, {56, 40}, {48, 54}, {16, 54}}, 1);
         Line(c, 32, 34, 32, 6);
         // The head points down, its tip at 36 a little above the hull's top edge at 40.
         Polygon(c, {{22, 24}, {42, 24}, {32, 36}}, 0);
       }},
      {210,
       [](Canvas& c) {
         // Four curves, each 14 wide, take a wave from x 4 to 60. The control points lie 8 above
         // and below the line in turn, which bends the curve by half of that, 4, and lets the
         // pieces join without a corner.
         for (const float y : {22.f, 36.f, 50.f}) {
           c.MoveTo(4, y);
           c.QuadraticBezierTo(PointF{11, y - 8}, PointF{18, y});
           c.QuadraticBezierTo(PointF{25, y + 8}, PointF{32, y});
           c.QuadraticBezierTo(PointF{39, y - 8}, PointF{46, y});
           c.QuadraticBezierTo(PointF{53, y + 8}, PointF{60, y});
           c.DrawPath(1);
         }
       }},
      {211,
       [](Canvas& c) {
         c.MoveTo(14, 46);
         c.ArcTo(PointF{20, 28}, 9, 9, false, false, 0);
         c.ArcTo(PointF{44, 24}, 13, 13, false, false, 0);
         c.ArcTo(PointF{50, 46}, 11, 11, false, false, 0);
         // The first and last points are both at y 46, so closing the figure draws the cloud's
         // flat base.
         c.CloseFigure();
         c.DrawPath(1);
         Line(c, 22, 54, 20, 60);
         Line(c, 34, 54, 32, 60);
         Line(c, 46, 54, 44, 60);
       }},
  };
  return icons;
}

// Draws one icon into image.
bool DrawIcon(const Icon& icon, Velmar::Image& image) {
  Canvas canvas;
  if (!image.Create(64, 64) || !canvas.BeginImage(image)) return false;
  canvas.BeginDraw();
  canvas.Clear(Color(0, 0, 0, 0));
  canvas.SetStrokeColor(kWhite);
  canvas.SetFillColor(kWhite);
  // These are the defaults the drawing functions count on; they must be set before draw is called.
  canvas.SetStrokeWidth(4);
  canvas.SetLineCap(1);
  canvas.SetLineJoin(1);
  icon.draw(canvas);
  canvas.EndDraw();
  canvas.ReleaseResources();
  return true;
}

// Every icon in a row on the tool panels' ground, to look at them.
bool DrawSheet(std::vector<std::unique_ptr<Velmar::Image>>& icons, const std::string& path) {
  Velmar::Image sheet;
  Canvas canvas;
  const int count = int(icons.size());
  // A cell is 72 wide, the 64 of an icon with 4 on both sides, so the icon at index 2 starts at x
  // 148.
  if (!sheet.Create(count * 72, 72) || !canvas.BeginImage(sheet)) return false;
  canvas.BeginDraw();
  canvas.Clear(Color(75, 73, 59, 255));
  for (int i = 0; i < count; ++i) canvas.DrawImageAt(*icons[size_t(i)], float(i * 72 + 4), 4, 1);
  canvas.EndDraw();
  canvas.ReleaseResources();
  return sheet.bitmap->WritePng(path);
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder, sheet;
  Velmar::ArgParser args("tool_icons", kHelp);
  args.AddPositional("<folder>", &folder);
  args.AddText("--sheet", &sheet);
  if (const auto status = args.ParseOrExit(argc, argv)) return *status;
  // Only a folder that is there is written into: a mistyped one is named,
  // never made.
  struct stat st {};
  const bool there = stat(folder.c_str(), &st) == 0;
  if (!there || !S_ISDIR(st.st_mode)) {
    // errno means something here only if stat failed, and it must be read before another call can
    // change it.
    const std::string why = there ? "something else stands there" : Velmar::SystemWhy(folder, errno);
    std::fprintf(stderr, "tool_icons: %s is not a folder (%s)\n", Velmar::QuoteControls(folder).c_str(), why.c_str());
    return 1;
  }
  // The images outlive the loop so that the sheet can be made from them without drawing again.
  std::vector<std::unique_ptr<Velmar::Image>> images;
  for (const Icon& icon : Icons()) {
    images.push_back(std::make_unique<Velmar::Image>());
    const std::string path = folder + "/" + std::to_string(icon.id) + ".png";
    // This text stands when DrawIcon fails, because WritePng is then not called; otherwise
    // WritePng can put its own reason here.
    std::string why = "it cannot be drawn";
    if (!DrawIcon(icon, *images.back()) || !images.back()->bitmap->WritePng(path, &why)) {
      std::fprintf(stderr, "tool_icons: cannot write %s: %s\n", Velmar::QuoteControls(path).c_str(), why.c_str());
      // The first failure ends the run; PNGs written before it stay in the folder.
      return 1;
    }
  }
  if (!sheet.empty() && !DrawSheet(images, sheet)) {
    std::fprintf(stderr, "tool_icons: cannot draw the sheet %s\n", Velmar::QuoteControls(sheet).c_str());
    return 1;
  }
  return 0;
}
