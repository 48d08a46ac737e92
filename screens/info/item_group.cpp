/*
 * Lays out and paints the three rows of a ship card: range, closest approach and bow crossing.
 * Build adds the background and then each row's button, label, value and time cells, whose
 * handlers read the group's public fields at paint time. Clicks go the other way: the range button
 * and the background call onSelect, while the two switches flip their flag and report the new
 * state.
 */
#include "screens/info/item_group.h"

#include <cmath>
#include <utility>

#include "core/string_constants.h"
#include "s52/canvas.h"
#include "screens/info/card_anchors.h"
#include "screens/info/card_format.h"
#include "ui/color_scheme.h"
#include "ui/form_title.h"
#include "ui/root.h"
#include "ui/view_paint.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::RectF;
using Velmar::uiView;

constexpr uint32_t kHoverWord = 0xe89a860f;
constexpr uint32_t kPressedWord = 0xc8e87800;
constexpr uint32_t kBorderWord = 0xffffffff;
constexpr uint32_t kCpaOnWord = 0xffff0000;  // opaque blue
constexpr uint32_t kBcrOnWord = 0xff0000ff;  // opaque red
constexpr float kMarkRadiusUnits = 1.5f;
constexpr float kMarkStrokeUnits = 0.25f;
constexpr float kUnitInsetUnits = 1.5f;

// Offsets added to a row's first id: the CPA row starting at 120 has button 120, label 121, value
// 122 and time 123.
enum Cell : uint32_t { kButton = 0, kLabel = 1, kValue = 2, kTime = 3 };

bool Hovered(const uiView* v) {
  const Velmar::uiRoot* r = v->root();
  return r && r->target == v && r->targetState == 1;
}

float UnitPx(const uiView* v) { return 1 / v->RootScale(); }

// Recognises -1, the default of distance and timeToGo, with a small tolerance instead of an exact
// floating-point comparison.
bool Unknown(double value) { return std::fabs(value + 1) <= 1e-6; }

// A value left in the cell and, when it has one, its unit right-aligned.
void PaintValue(Canvas* canvas, const uiView* v, std::u16string_view value, std::u16string_view unit) {
  const RectF& f = v->frame;
  const float h = f.bottom - f.top;
  canvas->SetFont(Velmar::Str::kFontArialNarrow, 0.8f * h, false, false);
  canvas->SetTextColor(SchemeColorOf(SchemeColor::kForeground));
  Velmar::DrawAlignedText(canvas, value, f, 0, 2, false);
  // An empty unit ends the paint here; callers pass one to draw plain text such as a row label.
  if (unit.empty()) return;
  canvas->SetFont(Velmar::Str::kFontArialNarrow, 0.7f * h, false, false);
  canvas->SetTextColor(SchemeColorOf(SchemeColor::kSecondaryText));
  const RectF box{f.left, f.top, f.right - kUnitInsetUnits * UnitPx(v), f.bottom};
  Velmar::DrawAlignedText(canvas, unit, box, 2, 2, false);
}

// A value the card has not got (kUnsetValue: a target that never crosses
// ahead, one not worked out yet or not known) reads "---" without a unit.
void PaintDistance(Canvas* canvas, const uiView* v, double metres) {
  if (Velmar::IsUnsetValue(metres)) {
    PaintValue(canvas, v, u"---", u"");
  } else if (Unknown(metres)) {
    // A distance of -1 keeps a placeholder in the unit's place, unlike an unset value, which shows
    // no unit.
    PaintValue(canvas, v, u"-.-", u"---");
  } else {
    PaintValue(canvas, v, FormatCardDistance(metres), CardDistanceUnit(metres));
  }
}

void PaintTime(Canvas* canvas, const uiView* v, double seconds) {
  if (Velmar::IsUnsetValue(seconds)) {
    PaintValue(canvas, v, u"---", u"");
    return;
  }
  std::u16string unit;
  // Formatting also fills in the unit, so it has to finish before PaintValue is given both
  // strings.
  const std::u16string value = FormatCardTime(seconds, unit);
  PaintValue(canvas, v, value, unit);
}

// The square around the button's centre that holds its round mark. With 5 pixels per unit the
// radius is 7.5, so a centre at (50, 20) gives 42.5 to 57.5 across and 12.5 to 27.5 down.
RectF MarkBox(const uiView* v) {
  const Velmar::PointF c = v->frame.Center();
  const float r = kMarkRadiusUnits * UnitPx(v);
  return RectF{c.x - r, c.y - r, c.x + r, c.y + r};
}

void StrokeLocateMark(Canvas* canvas, const uiView* v, Velmar::Color colour) {
  const RectF box = MarkBox(v);
  const Velmar::PointF c = v->frame.Center();
  canvas->SetStrokeColor(colour);
  canvas->SetStrokeWidth(kMarkStrokeUnits * UnitPx(v));
  canvas->DrawEllipse(box, 1);
  canvas->DrawLine(box.left, c.y, box.right, c.y);
  canvas->DrawLine(c.x, box.top, c.x, box.bottom);
}

void PaintLocate(uiView* v, Canvas* canvas) {
  StrokeLocateMark(canvas, v, SchemeColorOf(SchemeColor::kForeground));
  // The hover mark is drawn over the normal one, and its colour is not fully opaque, so a little
  // of the first shows through.
  if (Hovered(v)) StrokeLocateMark(canvas, v, ColorFromWord(kHoverWord));
}

void PaintSwitch(uiView* v, Canvas* canvas, bool on, uint32_t onWord) {
  const RectF box = MarkBox(v);
  canvas->SetFillColor(SchemeColorOf(SchemeColor::kForeground));
  canvas->DrawEllipse(box, 0);
  if (Hovered(v)) {
    canvas->SetFillColor(ColorFromWord(kHoverWord));
    canvas->DrawEllipse(box, 0);
  }
  // Drawn last and in an opaque colour, so a switch that is on looks the same whether hovered or
  // not.
  if (on) {
    canvas->SetFillColor(ColorFromWord(onWord));
    canvas->DrawEllipse(box, 0);
  }
}

}  // namespace

void PaintCardBackground(uiView* view, Canvas* canvas) {
  auto* bg = static_cast<TextView*>(view);
  // The scheme colours are read at each paint, so a scheme change shows at once.
  bg->backgroundColor = SchemeColorOf(SchemeColor::kPanel);
  bg->textColor = SchemeColorOf(SchemeColor::kForeground);
  TextView::Paint(view, canvas);
}

// onClick is called without a test, so it must not be empty; a caller with an optional handler
// wraps it in a function that checks.
TextView* MakeCardBackground(uint32_t id, uiView* group, std::function<void()> onClick) {
  auto* bg = new TextView();
  bg->id = id;
  bg->rounded = true;
  bg->OnDraw = &PaintCardBackground;
  bg->borderColor = ColorFromWord(kBorderWord);
  bg->pressedColor = ColorFromWord(kPressedWord);
  TieEdge(bg, 0, 0, group, 0, 0);
  TieEdge(bg, 1, 1, group, 1, 0);
  TieEdge(bg, 2, 0, group, 0, 0);
  TieEdge(bg, 3, 1, group, 1, 0);
  bg->OnClick = [onClick = std::move(onClick)](uiView*, float, float) { onClick(); };
  bg->OnMouseMove = &Velmar::NoOperation<float, float>;
  bg->OnDoubleClick = &Velmar::NoOperation<float, float>;
  return bg;
}

ItemGroup::ItemGroup() { id = kId; }

ItemGroup::~ItemGroup() = default;

// Adds one cell between bandTop and bandBottom, fractions of the background's height. With both
// neighbours given, the cell stretches between them and widthUnits is ignored; with one, it has
// that fixed width and extends away from that neighbour. At least one neighbour and the background
// must exist. A refused cell is deleted and null returned.
uiView* ItemGroup::AddCell(uint32_t cellId, uiView* left, float leftFraction, float leftOffsetUnits, uiView* right,
                           float rightFraction, float rightOffsetUnits, float widthUnits, float bandTop,
                           float bandBottom) {
  auto* cell = new uiView();
  cell->id = cellId;
  if (left) {
    TieEdge(cell, 0, 0, left, leftFraction, leftOffsetUnits);
  } else {
    // Here the cell's own right edge is tied to the neighbour, so its width runs to the left.
    TieEdge(cell, 0, 1, right, rightFraction, rightOffsetUnits);
  }
  if (left && right) {
    TieEdge(cell, 1, 1, right, rightFraction, rightOffsetUnits);
  } else {
    FixExtent(cell, 1, widthUnits);
  }
  TieEdge(cell, 2, 0, background, bandTop, 0);
  TieEdge(cell, 3, 1, background, bandBottom, 0);
  if (!AddChild(cell)) {
    delete cell;
    return nullptr;
  }
  return cell;
}

void ItemGroup::BuildRow(uint32_t firstId, float bandTop, float bandBottom) {
  uiView* button = AddCell(firstId + kButton, background, 0, 0, nullptr, 0, 0, 6, bandTop, bandBottom);
  uiView* label = AddCell(firstId + kLabel, button, 1, 0.5f, nullptr, 0, 0, 10, bandTop, bandBottom);
  // Time is made before value because value fills the space between label and time. On a
  // background 60 units wide, the button spans 0 to 6, the label 6.5 to 16.5, the time 44 to 60
  // and the value 18.5 to 43.
  uiView* time = AddCell(firstId + kTime, nullptr, 0, 0, background, 1, 0, 16, bandTop, bandBottom);
  uiView* value = AddCell(firstId + kValue, label, 1, 2, time, 0, -1, 0, bandTop, bandBottom);
  // A row missing any cell gets no painters and no click handler.
  if (!button || !label || !time || !value) return;

  const bool rangeRow = firstId == kLocateId;
  const bool cpaRow = firstId == kCpaSwitchId;
  if (rangeRow) {
    button->OnDraw = &PaintLocate;
    button->OnClick = [this](uiView*, float, float) {
      if (onSelect) onSelect();
    };
    label->OnDraw = [this](uiView* v, Canvas* c) {
      // An empty bearing and the default "-1" both count as unknown and are shown without a degree
      // sign.
      PaintValue(c, v, bearingText.empty() || bearingText == u"-1" ? u"-.-" : bearingText + u"°", u"");
    };
    value->OnDraw = [this](uiView* v, Canvas* c) { PaintDistance(c, v, distance); };
    time->OnDraw = [this](uiView* v, Canvas* c) {
      // The distance decides here: while it is unknown, the time reads as unknown whatever
      // timeToGo holds.
      if (Unknown(distance)) {
        PaintValue(c, v, u"-.-", u"s");
      } else {
        PaintTime(c, v, timeToGo);
      }
    };
    return;
  }
  // The CPA and bow-crossing rows share these handlers. Only cpaRow is captured by value; the
  // flags, figures and callbacks are read from the group on each call.
  button->OnDraw = [this, cpaRow](uiView* v, Canvas* c) {
    PaintSwitch(v, c, cpaRow ? showCpa : showBcr, cpaRow ? kCpaOnWord : kBcrOnWord);
  };
  button->OnClick = [this, cpaRow](uiView*, float, float) {
    // The reference changes the member itself before the report, so the callback receives the new
    // state: a click with showCpa false sets it and calls onCpaSwitch(true).
    bool& flag = cpaRow ? showCpa : showBcr;
    flag = !flag;
    const auto& report = cpaRow ? onCpaSwitch : onBcrSwitch;
    if (report) report(flag);
  };
  label->OnDraw = [cpaRow](uiView* v, Canvas* c) { PaintValue(c, v, cpaRow ? u"CPA" : u"BCR", u""); };
  value->OnDraw = [this, cpaRow](uiView* v, Canvas* c) { PaintDistance(c, v, cpaRow ? cpa : bcr); };
  time->OnDraw = [this, cpaRow](uiView* v, Canvas* c) { PaintTime(c, v, cpaRow ? tcpa : bct); };
}

void ItemGroup::Build() {
  TextView* bg = MakeCardBackground(kBackgroundId, this, [this] {
    if (onSelect) onSelect();
  });
  if (!AddChild(bg)) {
    delete bg;
    return;
  }
  // Must be set before the rows are built, since AddCell ties each cell's top and bottom to it.
  background = bg;
  // Each row takes 33% of the height and the last 1% stays free: at 300 pixels the rows span 0 to
  // 99, 99 to 198 and 198 to 297.
  BuildRow(kLocateId, 0, 0.33f);
  BuildRow(kCpaSwitchId, 0.33f, 0.66f);
  BuildRow(kBcrSwitchId, 0.66f, 0.99f);
}

}  // namespace UI
