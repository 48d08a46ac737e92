/*
 * Fills a block with labels and with views whose paint hooks look up the own ship's data when they
 * draw. The root hook clears the notes of drawn texts and paints the background before the views'
 * hooks add to them. Name and draught are copied out of the shared own-ship record under its
 * mutex, while dimensions and position come from the query functions. An unknown name or hull
 * appears as "---".
 */
#include "panels/bk_own_ship_info.h"

#include <cstring>
#include <vector>

#include "app/coordinate_text.h"
#include "core/mutex.h"
#include "core/text_util.h"
#include "nav/nav_queries.h"
#include "nav/own_ship.h"
#include "panels/block_layout.h"
#include "s52/canvas.h"
#include "ui/color_scheme.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::RectF;
using Velmar::uiView;

constexpr float kUnitGapMm = 0.5f, kUnitDropMm = 0.4f;
constexpr const char* kUnknown = "---";

// Both sources count in millimetres. The reported draught is tested against 0 and returned under
// one lock, so a writer holding the mutex cannot change it between the two reads.
uint16_t DraughtMm() {
  Velmar::OwnShip& own = Velmar::g_ownShip;
  const bool ais = own.state.load() == Velmar::OwnShip::kFromAis && own.manualDimensions.load() == 0;
  Velmar::MutexLock lock(own.mutex);
  return ais && own.record.draught != 0 ? own.record.draught : own.draughtMm;
}

std::string OwnShipName() {
  // One byte more than the record's field, all zero: a name that fills the field still ends in a
  // zero byte, and a shorter one ends at its own first zero.
  char name[sizeof Velmar::Target::name + 1] = {};
  {
    // Only the copy happens under the lock; the string is built from the local buffer afterwards.
    Velmar::MutexLock lock(Velmar::g_ownShip.mutex);
    std::memcpy(name, Velmar::g_ownShip.record.name, sizeof Velmar::Target::name);
  }
  return name;
}

// Draws the runs one after another from x, each centred vertically in
// [top, bottom]; returns where the last one ends.
float DrawRun(Canvas* c, std::u16string_view run, SchemeColor color, float x, float top, float bottom) {
  // The font stays the caller's: every run must use the one in which the whole line was measured,
  // or the line would not end up centred.
  c->SetTextColor(SchemeColorOf(color));
  const RectF drawn = DrawTextLeft(c, run, x, top, bottom);
  return drawn.right;
}

}  // namespace

std::string OwnShipDimensionText() {
  // The accessor counts in tenths of a metre, length first and breadth second: 1234 becomes 123.4.
  // A list that is too short gives 0. The draught is in millimetres, so 7500 becomes 7.5. The hook
  // of the dimension line searches this text for " x " and " / ", so the separators must stay as
  // they are.
  const std::vector<int32_t> d = Velmar::GetOwnShipDimensions();
  const double length = d.size() > 0 ? d[0] / 10.0 : 0, breadth = d.size() > 1 ? d[1] / 10.0 : 0;
  return Velmar::FormatDimension(length) + " x " + Velmar::FormatDimension(breadth) + " / " +
         Velmar::FormatDimension(DraughtMm() / 1000.0);
}

BkOwnShipInfo::BkOwnShipInfo() {
  pack.rootGroup().OnDraw = [this](uiView* self, Canvas* c) {
    ClearDrawn();
    FillBlockBackground(*this, self, c, false);
  };
  Build();
}

void BkOwnShipInfo::AddSeparator(uint32_t id, const Velmar::uiAnchor& top) {
  TextView* v = MakeTextView(id, 0.5f, false, kAlignCentre);
  PlaceView(v, EdgeOf(0, 0, 0, 1), EdgeOf(0, 1, 1, -1), top, FixedMm(1));
  HookPaint(v, [](uiView* self, Canvas* c) { DrawSeparator(self, c); });
  pack.AddView(v);
}

// The value centred with "m" after it; "---" alone when it is not known.
void BkOwnShipInfo::AddDistance(uint32_t id, const Velmar::uiAnchor& left, const Velmar::uiAnchor& right,
                                const Velmar::uiAnchor& top, const Velmar::uiAnchor& bottom, int dimension) {
  TextView* v = MakeTextView(id, 0.8f, true, kAlignCentre);
  PlaceView(v, left, right, top, bottom);
  HookPaint(v, [this, dimension](uiView* self, Canvas* c) {
    auto* view = static_cast<TextView*>(self);
    const std::vector<int32_t> d = Velmar::GetOwnShipDimensions();
    // Index 2 is the distance to the port side and 3 the one to the stern, in tenths of a metre,
    // so 85 means 8.5 m. A list too short for the index reads as 0.
    const int32_t dm = size_t(dimension) < d.size() ? d[size_t(dimension)] : 0;
    // The antenna may stand at the port side or the stern (0 m), but not
    // where the hull is unknown.
    const bool hullKnown = d.size() > 1 && d[0] > 0 && d[1] > 0;
    const std::u16string value = Velmar::ToWide(hullKnown ? Velmar::FormatNumber(dm / 10.0, false) : kUnknown);
    view->textColor = SchemeColorOf(SchemeColor::kForeground);
    view->text = value;
    if (!hullKnown) return;
    const RectF f = view->frame;
    const float h = f.bottom - f.top;
    // Measured with the size share and weight the view was made with, so that half the width found
    // here tells where the centred value ends.
    c->SetFont(u"Consolas", 0.8f * h, false, true);
    const RectF m = MeasureAtOrigin(c, value);
    c->SetFont(u"Consolas", 0.6f * h, false, false);
    c->SetTextColor(SchemeColorOf(SchemeColor::kSecondaryText));
    const float drop = MmToPx(kUnitDropMm);
    // The unit starts half the value's width and a gap right of the centre: in a frame from 0 to
    // 100 px, a value 40 px wide ends at 70. Top and bottom move by the same drop, which lowers
    // the unit by just that much.
    DrawTextLeft(c, u"m", (f.left + f.right) / 2 + (m.right - m.left) / 2 + MmToPx(kUnitGapMm), f.top + drop,
                 f.bottom + drop);
    // The unit is not part of the view's text, so it is noted separately.
    NoteDrawn(view->id, "m");
  });
  pack.AddView(v);
}

void BkOwnShipInfo::Build() {
  TextView* name = MakeTextView(kNameId, 0.8f, true, kAlignCentre);
  PlaceView(name, EdgeOf(0, 0), EdgeOf(0, 1, 1), EdgeOf(0, 0), FixedMm(5));
  HookPaint(name, [](uiView* self, Canvas*) {
    auto* view = static_cast<TextView*>(self);
    view->textColor = SchemeColorOf(SchemeColor::kForeground);
    const std::string text = OwnShipName();
    view->text = Velmar::ToWide(text.empty() ? "---" : text);
  });
  pack.AddView(name);

  // The dimension line in five runs: the numbers in the foreground colour,
  // " x" and " /" in the labels' colour; the view's own text stays empty.
  TextView* dims = MakeTextView(kDimensionsId, 0.5f, true, kAlignCentre);
  PlaceView(dims, EdgeOf(0, 0, 0, 1), EdgeOf(0, 1, 1, -1), EdgeOf(kNameId, 1), FixedMm(8));
  HookPaint(dims, [this](uiView* self, Canvas* c) {
    auto* view = static_cast<TextView*>(self);
    view->textColor = SchemeColorOf(SchemeColor::kForeground);
    const RectF f = view->frame;
    // Without an area nothing is measured, drawn or noted.
    if (f.right - f.left <= 0 || f.bottom - f.top <= 0) return;
    const std::u16string text = Velmar::ToWide(OwnShipDimensionText());
    NoteDrawn(kDimensionsId, Velmar::ToNarrow(text));
    c->SetFont(u"Consolas", (f.bottom - f.top) * 0.5f, false, true);
    const RectF m = MeasureAtOrigin(c, text);
    float x = f.left + ((f.right - f.left) - (m.right - m.left)) / 2;
    // The numbers and the separators with their blanks on both sides, so
    // that the line reads as its text does.
    const size_t cross = text.find(u" x ");
    const size_t slash = text.find(u" / ");
    // The cuts below need both separators in this order; otherwise the count slash - cross - 3
    // could wrap round.
    if (cross == std::u16string::npos || slash == std::u16string::npos || slash < cross) return;
    x = DrawRun(c, text.substr(0, cross), SchemeColor::kForeground, x, f.top, f.bottom);
    x = DrawRun(c, u" x ", SchemeColor::kSecondaryText, x, f.top, f.bottom);
    // In "123.4 x 20.0 / 7.5" cross is 5 and slash is 12, so this cuts 4 characters from position
    // 8, "20.0", and the last run starts at 15.
    x = DrawRun(c, text.substr(cross + 3, slash - cross - 3), SchemeColor::kForeground, x, f.top, f.bottom);
    x = DrawRun(c, u" / ", SchemeColor::kSecondaryText, x, f.top, f.bottom);
    DrawRun(c, text.substr(slash + 3), SchemeColor::kForeground, x, f.top, f.bottom);
  });
  pack.AddView(dims);
  AddSeparator(13, EdgeOf(kDimensionsId, 1));

  AddBlockLabel(pack, 14, u"左舷距", EdgeOf(0, 0, 0, 1), EdgeOf(0, 0.5f, 1), EdgeOf(13, 1, 0, 2), FixedMm(4), 0.7f,
                kAlignCentre);
  AddDistance(kToPortId, EdgeOf(14, 0), EdgeOf(14, 1, 1), EdgeOf(14, 1), FixedMm(5), 2);
  AddBlockLabel(pack, 16, u"船尾距", EdgeOf(0, 0.5f), EdgeOf(0, 1, 1, -1), EdgeOf(14, 0), EdgeOf(14, 1, 1), 0.7f,
                kAlignCentre);
  // The bottom follows the port distance, which keeps both values in one row.
  AddDistance(kToSternId, EdgeOf(16, 0), EdgeOf(16, 1, 1), EdgeOf(16, 1), EdgeOf(kToPortId, 1, 1), 3);
  AddSeparator(18, EdgeOf(kToSternId, 1, 0, 1));

  AddBlockLabel(pack, 19, u"LAT:", EdgeOf(0, 0, 0, 1), EdgeOf(0, 0.25f, 1), EdgeOf(kToSternId, 1, 0, 3), FixedMm(5),
                0.6f, kAlignLeft);
  AddBlockLabel(pack, 21, u"LON:", EdgeOf(19, 0), EdgeOf(19, 1, 1), EdgeOf(19, 1, 0, 1), FixedMm(5), 0.6f, kAlignLeft);
  for (const uint32_t id : {kLatitudeId, kLongitudeId}) {
    // A label's id is one below its value's (19 and 20, 21 and 22). The ids have to keep this
    // distance, as the anchors below find the label through it.
    const uint32_t label = id - 1;
    TextView* v = MakeTextView(id, 0.75f, false, kAlignCentre);
    PlaceView(v, EdgeOf(label, 1), EdgeOf(0, 1, 1, -1), EdgeOf(label, 0), EdgeOf(label, 1, 1));
    HookPaint(v, [id](uiView* self, Canvas*) {
      auto* view = static_cast<TextView*>(self);
      view->textColor = SchemeColorOf(SchemeColor::kForeground);
      const std::vector<int32_t> status = Velmar::GetOwnShipStatus();
      // The longitude is at 1 and the latitude at 2 of eight values; any other count leaves the
      // text of the previous paint.
      if (status.size() != 8) return;
      view->text =
          Velmar::ToWide(id == kLatitudeId ? Velmar::FormatLatitude(status[2]) : Velmar::FormatLongitude(status[1]));
    });
    pack.AddView(v);
  }
}

}  // namespace UI
