/*
 * Fills and paints the information card of a map tip. Every paint runs Refresh first: it copies
 * the target's record into display texts under the registry lock, asks the CPA layer for its
 * values, and works out bearing, distance and time to go from the own ship. The page painters then
 * print those fields, while the child group receives its share through an OnDraw hook set in
 * SetShip or SetPoint. Pointer moves and clicks only change the page and arrow state and ask for a
 * redraw; the timer step hides the arrows again and carries out a centring that SelectAction has
 * armed.
 */
#include "screens/info/item_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/chart_ui_state.h"
#include "app/coordinate_text.h"
#include "app/layer_factory.h"
#include "core/clock.h"
#include "core/ellipsoid.h"
#include "core/saturating.h"
#include "core/text_util.h"
#include "core/time_util.h"
#include "layers/cpa_layer.h"
#include "layers/layer_conventions.h"
#include "nav/motion_filter.h"
#include "nav/nav_projection.h"
#include "nav/nav_queries.h"
#include "nav/picked_target.h"
#include "nav/quantity_format.h"
#include "nav/target.h"
#include "nav/target_registry.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "screens/info/card_anchors.h"
#include "screens/info/card_format.h"
#include "screens/info/image_group.h"
#include "screens/info/item_group.h"
#include "ui/color_scheme.h"
#include "ui/option_list.h"
#include "ui/resource_image.h"
#include "ui/root.h"
#include "view/chart.h"

namespace UI {

using Velmar::Canvas;
using Velmar::RectF;
using Velmar::uiView;

// Zero means that no arrow time-out is running, so the writers store at least 1 even in the first
// millisecond of the program.
int64_t ItemView::lastHover = 0;
int64_t ItemView::lastCentreAttempt = 0;

namespace {

constexpr uint32_t kGroupIds[] = {500, 600, 700};
constexpr uint32_t kPreviousArrowResource = 201;
constexpr uint32_t kNextArrowResource = 202;
// The arrows stay up until more than this time has passed since the last pointer move or click.
constexpr int64_t kHoverShownMs = 1000;
constexpr int64_t kCentreRetryMs = 1000;
constexpr const char16_t* kNotReported = u"---";
constexpr float kGroupTopShare = 0.4f;
constexpr float kPointGroupRightShare = 0.4f;
constexpr float kArrowUnits = 4;
constexpr float kOutlineRadiusPx = 5;
constexpr float kOutlineWidthUnits = 0.1f;

// The tick count of the one-time centring (GetTickCount on the program clock).
int64_t TickCountMs() { return Velmar::GetClock().SteadyMs(); }

// All four edges count as inside, so a click exactly on a border pixel still hits.
bool Inside(const RectF& r, float x, float y) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; }

// The record's text is a fixed-size array that may be filled to the last byte without a
// terminator; strnlen stops at the capacity, so nothing beyond it is read.
std::u16string Narrow(const char* text, size_t capacity) {
  return Velmar::ToWide(std::string_view(text, strnlen(text, capacity)), Velmar::kCodePageSystem);
}

std::u16string Wide(const std::string& text) { return Velmar::ToWide(text); }

// Red goes in the lowest byte and alpha in the highest: {210, 0, 0, 255} becomes 0xff0000d2.
uint32_t Word(const Velmar::Color& c) {
  return uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16 | uint32_t(c.a) << 24;
}

// The missing-value marker for a point off the projection, which shows "-.-".
int32_t MicroDeg(double degrees) {
  // This test has to come first: clamp passes a NaN through, and llround has no defined result for
  // a NaN.
  if (!std::isfinite(degrees)) return 2147483647;
  // The clamp keeps the product within a billion either way, which fits 32 bits; 31.25 degrees
  // becomes 31250000.
  return int32_t(std::llround(std::clamp(degrees, -1000.0, 1000.0) * 1e6));
}

}  // namespace

// The callbacks get the view as a uiView pointer and cast it back, which holds because they are
// set on this object alone.
ItemView::ItemView() {
  OnDraw = &ItemView::Paint;
  OnTick = [](uiView* v) { static_cast<ItemView*>(v)->Tick(); };
  OnMouseMove = [](uiView* v, float, float) { static_cast<ItemView*>(v)->PointerMoved(); };
  OnClick = [](uiView* v, float x, float y) { static_cast<ItemView*>(v)->Clicked(x, y); };
}

// A point card has no request and no pick to give up. For a ship, the pick is cleared only while
// it still names this ship, so a pick made since for another target survives.
ItemView::~ItemView() {
  if (pointMode || mmsi == kNone) return;
  DropCpaRequest(mmsi);
  Velmar::MutexLock lock(Velmar::g_targetRegistry.mutex);
  if (Velmar::g_targetRegistry.pickedMmsi == mmsi) Velmar::g_targetRegistry.pickedMmsi = Velmar::kNoMmsi;
}

// The root scale is in units per pixel, so its reciprocal is the size of one layout unit: a scale
// of 0.25 gives 4 pixels.
float ItemView::UnitPx() const { return 1 / RootScale(); }

// ---- Modes ------------------------------------------------------------------------

void ItemView::SetShip(uint32_t shipMmsi) {
  SetMmsi(shipMmsi);
  pointMode = false;
  auto* group = new ItemGroup();
  // Slots 0 to 3 are left, right, top and bottom, each placed at a share of the card plus an
  // offset in units. On a card 24.5 units high the group starts 9.8 units down, below the top
  // band, which ends at about 8.3.
  TieEdge(group, 0, 0, this, 0, 0.5f);
  TieEdge(group, 1, 1, this, 1, -0.5f);
  TieEdge(group, 2, 0, this, kGroupTopShare, 0);
  TieEdge(group, 3, 1, this, 1, -0.5f);
  // Ownership passes to the pack only when the add succeeds, so a refused group is deleted here
  // and the card goes on without one.
  if (!AddChild(group)) {
    delete group;
    return;
  }
  group->Build();
  // The hook wraps whatever OnDraw the group has after Build, so it must be set after that call.
  // At each draw it hands over the values that the last Refresh left in the card.
  group->OnDraw = [this, previous = group->OnDraw](uiView* v, Canvas* c) {
    if (previous) previous(v, c);
    auto* g = static_cast<ItemGroup*>(v);
    g->bearingText = bearingText;
    g->distance = distance;
    g->timeToGo = timeToGo;
    g->tcpa = tcpa;
    g->cpa = cpa;
    g->bcr = bcr;
    g->bct = bct;
  };
  group->onBcrSwitch = [this](bool on) {
    showBcr = on;
    // Switching on posts a complete request with colours and both flags; switching off only
    // changes the flags of the entry. Turning BCR off while CPA is on therefore leaves the flags
    // at 1 and 0.
    on ? PostCpaRequest(mmsi) : UpdateCpaRequest(mmsi);
  };
  group->onCpaSwitch = [this](bool on) {
    showCpa = on;
    on ? PostCpaRequest(mmsi) : UpdateCpaRequest(mmsi);
  };
  group->onSelect = [this] { SelectAction(); };
  // A group built later, when a tip changes from a point back to a ship, starts with the switches
  // as the card holds them.
  group->showCpa = showCpa;
  group->showBcr = showBcr;
}

// The point group takes the left 40 percent of the card; PaintPositionFrame uses the same share
// for the box to its right.
void ItemView::SetPoint() {
  pointMode = true;
  auto* group = new ImageGroup();
  TieEdge(group, 0, 0, this, 0, 0.5f);
  TieEdge(group, 1, 1, this, kPointGroupRightShare, 0);
  TieEdge(group, 2, 0, this, 0, 0.5f);
  TieEdge(group, 3, 1, this, 1, -0.5f);
  if (!AddChild(group)) {
    delete group;
    return;
  }
  group->Build();
  group->OnDraw = [this](uiView* v, Canvas*) {
    auto* g = static_cast<ImageGroup*>(v);
    g->title = bearingText.empty() || bearingText == u"-1" ? u"---" : bearingText + u"°";
    g->titleColour = Word(SchemeColorOf(SchemeColor::kForeground));
    // The marker -1 is compared with a tolerance because the field is a double. A real distance
    // cannot be negative, so even 0 m is told apart from unknown.
    if (std::fabs(distance + 1) <= 1e-6) {
      g->distanceText = u"-.-";
      g->distanceUnit.clear();
      g->timeText.clear();
      g->timeUnit.clear();
    } else {
      g->distanceText = FormatCardDistance(distance);
      g->distanceUnit = CardDistanceUnit(distance);
      // The formatter returns the number and writes the matching unit through its second argument,
      // so text and unit change together.
      g->timeText = FormatCardTime(timeToGo, g->timeUnit);
    }
    g->titleFont = g->valueFont = 3.5f;
  };
  group->onClick = [this] { CentrePointAction(); };
}

void ItemView::RemoveGroups() {
  if (!pack()) return;
  for (uint32_t groupId : kGroupIds) pack()->RemoveView(groupId, true);
}

// Turns the lower part of the card over between the row group and the particulars page, which
// draws in the same area. Ids without a view are skipped, and one layout at the end serves all
// changes.
void ItemView::ShowGroups(bool show) {
  Velmar::uiPack* p = pack();
  if (!p) return;
  for (uint32_t groupId : kGroupIds) {
    if (!p->FindView(groupId)) continue;
    if (show) {
      p->SetVisibility(groupId, 0);
      p->BringToFront(groupId);
    } else {
      p->SetVisibility(groupId, 1);
    }
  }
  p->Layout();
}

// ---- CPA requests ---------------------------------------------------------------------

void ItemView::SetMmsi(uint32_t shipMmsi) {
  // The old entry goes first, or the CPA layer would keep working for a ship that no card shows.
  // Setting the same MMSI again also removes and posts its entry anew. Refresh runs before the
  // post, so the CPA values of a new ship may arrive only with a later paint.
  if (mmsi != kNone) DropCpaRequest(mmsi);
  mmsi = shipMmsi;
  Refresh(mmsi);
  PostCpaRequest(mmsi);
}

void ItemView::PostCpaRequest(uint32_t shipMmsi) {
  Velmar::CPALyr* layer = Velmar::GlobalCpaRequests();
  if (!layer) return;
  // Both flags are sent as they stand in the card, so a caller must set showCpa and showBcr before
  // posting.
  layer->SetRequest(shipMmsi, Velmar::CpaRequest{shipMmsi, cpaColour, bcrColour, uint8_t(showCpa), uint8_t(showBcr)});
}

void ItemView::UpdateCpaRequest(uint32_t shipMmsi) {
  if (Velmar::CPALyr* layer = Velmar::GlobalCpaRequests()) {
    layer->SetRequestFlags(shipMmsi, uint8_t(showCpa), uint8_t(showBcr));
  }
}

void ItemView::DropCpaRequest(uint32_t shipMmsi) {
  if (Velmar::CPALyr* layer = Velmar::GlobalCpaRequests()) layer->RemoveRequest(shipMmsi);
}

// ---- Values ------------------------------------------------------------------------------

void ItemView::ForgetRange() {
  // These three are reset together, since they come from one calculation and the painters
  // recognise the unknown state by these exact values.
  timeToGo = -1;
  bearingText = u"-1";
  distance = -1;
}

void ItemView::ForgetTarget() {
  // Only the computed values are reset; the texts taken from the record, such as sogText and
  // latText, stay as last read.
  tcpa = cpa = bcr = bct = Velmar::kUnsetValue;
  ForgetRange();
}

void ItemView::Refresh(uint32_t shipMmsi) {
  double toLatDeg = 0;
  double toLonDeg = 0;
  bool toKnown = true;
  if (!pointMode) {
    if (shipMmsi == kNone) {
      ForgetTarget();
      return;
    }
    {
      // The pointer from Find may be used only while the lock is held, so everything needed from
      // the record is copied or formatted inside this block. The CPA layer is asked after the lock
      // is released.
      Velmar::MutexLock lock(Velmar::g_targetRegistry.mutex);
      const Velmar::Target* t = Velmar::g_targetRegistry.Find(shipMmsi);
      if (!t) {
        ForgetTarget();
        return;
      }
      lastReportTime = t->time;
      // The sizeof gives the capacity because the call sign is an array inside the record; with a
      // pointer it would give the pointer's size.
      callSignText = Narrow(t->callSign, sizeof t->callSign);
      // The record holds scaled integers: a length of 1835 is passed on as 183.5 and a draught of
      // 9200 as 9.2.
      lengthText = Wide(Velmar::FormatDimension(t->length / 10.0));
      beamText = Wide(Velmar::FormatDimension(t->width / 10.0));
      draughtText = Wide(Velmar::FormatDimension(t->draught / 1000.0));
      // A value the target did not report reads "---", never a made-up 0: a
      // pilot would read 0 as a ship lying still, heading north. A heading
      // not reported shows the course, when that was.
      const bool sogKnown = Velmar::SpeedSent(t->sog);
      const bool cogKnown = Velmar::CourseSent(t->cog);
      const bool headingKnown = Velmar::HeadingSent(t->heading);
      sogText = sogKnown ? Velmar::FormatSpeed(t->sog / 1000.0) : kNotReported;
      cogText = cogKnown ? FixedText(t->cog / 100.0, 1) : kNotReported;
      if (headingKnown || cogKnown) {
        // Heading and course share the scale of hundredths of a degree, so either can stand here:
        // 12340 is passed on as 123.4 and printed without decimals.
        headingText = FixedText((headingKnown ? t->heading : t->cog) / 100.0, 0);
      } else {
        headingText = kNotReported;
      }
      latText = Wide(Velmar::FormatLatitude(t->lat));
      lonText = Wide(Velmar::FormatLongitude(t->lon));
      // An invalid position still gets its texts above, but this flag later keeps bearing and
      // distance unknown.
      toKnown = Velmar::IsValidPosition(t->lat, t->lon);
      toLatDeg = t->lat / 1e6;
      toLonDeg = t->lon / 1e6;
    }
    // Without the layer the four values stay as they were.
    if (Velmar::CPALyr* layer = Velmar::GlobalCpaRequests()) layer->GetCpa(shipMmsi, &cpa, &tcpa, &bcr, &bct);
  }

  const std::vector<int32_t> own = Velmar::GetOwnShipStatus();
  // The size is tested before any element is read, so an empty list ends here too. The target's
  // own texts are already filled by then; only the values relative to the own ship become unknown.
  if (own.size() < 5 || own[0] == -1) {
    ForgetRange();
    return;
  }
  const double ownLonDeg = own[1] / 1e6;
  const double ownLatDeg = own[2] / 1e6;
  // Without the own motion sent no time to go is worked out: the speed
  // along the bearing is then none, which reads as unknown.
  const bool ownMotion = own[3] >= 0 && own[4] >= 0 && Velmar::MotionSent(uint16_t(own[3]), uint16_t(own[4]));
  // Speed is stored in thousandths and course in hundredths: 5144 becomes 5.144 m/s and 9000
  // becomes 90 degrees.
  const double ownSpeedMps = ownMotion ? own[3] / 1000.0 : 0;
  const double ownCourseDeg = ownMotion ? Velmar::CourseOrZero(uint16_t(own[4])) / 100.0 : 0;

  if (pointMode) {
    // The result carries longitude in x and latitude in y.
    const Velmar::PointD geo = Velmar::WorldToGeo(Velmar::PointD{pointX, pointY});
    toLonDeg = geo.x;
    toLatDeg = geo.y;
    latText = Wide(Velmar::FormatLatitude(MicroDeg(toLatDeg)));
    lonText = Wide(Velmar::FormatLongitude(MicroDeg(toLonDeg)));
    toKnown = std::isfinite(toLatDeg) && std::isfinite(toLonDeg);
  }

  // Resetting first means that the early return below leaves the values unknown instead of showing
  // those of the last paint.
  ForgetRange();
  double courseDeg = 0;
  double distanceM = 0;
  if (!toKnown ||
      !Velmar::NavEllipsoid().RhumbInverse(ownLatDeg, ownLonDeg, toLatDeg, toLonDeg, courseDeg, distanceM)) {
    return;
  }
  distance = distanceM;
  // Infinite without speed along the bearing, NaN on the spot at rest: the
  // time formatter shows both as unknown.
  timeToGo = distanceM / Velmar::ComponentAlong(Velmar::Velocity{ownSpeedMps, ownCourseDeg}, courseDeg);
  bearingText = FixedText(courseDeg, 1);
}

// ---- Input and timer ---------------------------------------------------------------------

void ItemView::PointerMoved() {
  // With a single page there is nothing to turn to, so no arrow is shown and no time-out is
  // started.
  if (pageCount < 2) {
    arrowState = 3;
    return;
  }
  lastHover = std::max<int64_t>(1, Velmar::MsSinceStart());
  // With two pages this gives 0 on the first and 2 on the second; 1 needs a page between the first
  // and the last.
  arrowState = page == 0 ? 0 : page == pageCount - 1 ? 2 : 1;
  if (Velmar::uiRoot* r = root()) r->redraw = true;
}

void ItemView::Clicked(float x, float y) {
  // The arrow boxes are kept in drawing coordinates while the click comes in window pixels. With
  // the pack at x = 300, a click at 310 is tested as 10.
  if (pack()) {
    x -= pack()->originX;
    y -= pack()->originY;
  }
  lastHover = std::max<int64_t>(1, Velmar::MsSinceStart());
  if (Inside(prevArrowBox, x, y)) {
    ShowGroups(true);
    // The page number is unsigned, so going back from page 0 is stopped here; it would otherwise
    // wrap to 255.
    page = page > 0 ? uint8_t(page - 1) : 0;
  }
  if (Inside(nextArrowBox, x, y)) {
    // The row group has to be out of the way before the particulars are painted in the lower part.
    ShowGroups(false);
    // Capped at the last page: with two pages, a click on page 1 stays on page 1.
    page = std::min<uint8_t>(uint8_t(page + 1), uint8_t(pageCount - 1));
  }
  if (Velmar::uiRoot* r = root()) r->redraw = true;
}

void ItemView::Tick() {
  if (!centreDone) {
    uint32_t picked = Velmar::kNoMmsi;
    {
      // The lock covers only the copy and is released before the centring call.
      Velmar::MutexLock lock(Velmar::g_targetRegistry.mutex);
      picked = Velmar::g_targetRegistry.pickedMmsi;
    }
    // Without a pick, or within a second of the last attempt by any card, centreDone stays false
    // and a later tick tries again.
    if (picked != Velmar::kNoMmsi && TickCountMs() - lastCentreAttempt > kCentreRetryMs) {
      const bool centred = Velmar::CentreOnPickedTarget();
      // Set whether or not the centring worked, so one selection leads to one attempt and at most
      // one message.
      centreDone = true;
      if (!centred && root()) root()->ShowToast("定位失败");
      lastCentreAttempt = TickCountMs();
    }
  }
  if (lastHover != 0 && Velmar::MsSinceStart() - lastHover > kHoverShownMs) {
    arrowState = 3;
    if (Velmar::uiRoot* r = root()) r->redraw = true;
    // Back to 0, so that later ticks do not ask for a redraw until the pointer moves or clicks
    // again.
    lastHover = 0;
  }
}

void ItemView::SelectAction() {
  if (mmsi == kNone) return;
  // Only arms the centring; Tick carries it out once it finds a picked MMSI.
  centreDone = false;
  Velmar::TheChartUiState().followOwnShip = false;
  Velmar::SelectTarget(mmsi);
}

void ItemView::CentrePointAction() {
  // Works only while the card has no target, the state in which pointX and pointY are the place
  // shown.
  if (mmsi != kNone) return;
  Velmar::TheChartUiState().followOwnShip = false;
  Velmar::MainChart().CenterOnWorld(pointX, pointY);
  Velmar::MainChart().Invalidate(false);
}

// ---- Paint ----------------------------------------------------------------------------------

void ItemView::StrokeOutline(Canvas* canvas, const RectF& box) const {
  canvas->SetStrokeColor(SchemeColorOf(SchemeColor::kSecondaryText));
  // The line width follows the unit size while the corner radius is in fixed pixels: at 4 pixels
  // per unit the line is 0.4 pixels wide.
  canvas->SetStrokeWidth(kOutlineWidthUnits * UnitPx());
  canvas->DrawRoundRect(box, kOutlineRadiusPx, kOutlineRadiusPx, 1);
}

void ItemView::PaintMotionPage(Canvas* canvas, const RectF& band) {
  const float cellWidth = (band.right - band.left) / 3;
  cellStyle.PaintCell(canvas, 0, band, cellWidth, Velmar::LabelTriple{u"HDG", headingText, u""});
  cellStyle.PaintCell(canvas, 1, band, cellWidth, Velmar::LabelTriple{u"COG", cogText, u""});
  cellStyle.PaintCell(canvas, 2, band, cellWidth, Velmar::LabelTriple{u"SOG", sogText, u""});
}

void ItemView::PaintParticularsPage(Canvas* canvas, const RectF& band) {
  const float u = UnitPx();
  const float cellWidth = (band.right - band.left) / 3;
  cellStyle.PaintCell(canvas, 0, band, cellWidth, Velmar::LabelTriple{u" 船长", lengthText, u""});
  cellStyle.PaintCell(canvas, 1, band, cellWidth, Velmar::LabelTriple{u" 船宽", beamText, u""});
  cellStyle.PaintCell(canvas, 2, band, cellWidth, Velmar::LabelTriple{u" 吃水", draughtText, u""});

  // Begins one unit under the band and ends half a unit above the card's bottom edge, over the
  // area the row group fills on the first page.
  const RectF lower{band.left, band.bottom + u, band.right, frame.bottom - 0.5f * u};
  StrokeOutline(canvas, lower);
  const float third = (lower.right - lower.left) / 3;
  // Filled by FormatCardTime in the statement below, before the cell that prints it is built; it
  // stays empty when there is no report time.
  std::u16string ageUnit;
  // A report time far from now (any 64-bit value a record may hold) reads
  // ">9" h: the age stops at the ends of the range rather than wrapping. A
  // target that never reported a position (time 0) has no age.
  const std::u16string age =
      lastReportTime == 0
          ? u"---"
          : FormatCardTime(double(Velmar::SaturatingSub(Velmar::NowSeconds(), lastReportTime)), ageUnit);
  cellStyle.PaintStackedCell(canvas, RectF{lower.left, lower.top, lower.left + third, lower.bottom},
                             Velmar::LabelTriple{u"丢失时间", age, ageUnit}, 1);
  if (callSignText.empty()) callSignText = u"---";
  const float left = lower.left + third + 0.5f * u;
  const float right = lower.right - 0.5f * u;
  // Call sign, latitude and longitude share the two right-hand thirds of the box, one above the
  // other in rows of equal height.
  const float row = (lower.bottom - lower.top) / 3;
  cellStyle.PaintText(canvas, RectF{left, lower.top, right, lower.top + row}, callSignText, 1);
  cellStyle.PaintText(canvas, RectF{left, lower.top + row, right, lower.top + 2 * row}, latText, 0.8f);
  cellStyle.PaintText(canvas, RectF{left, lower.top + 2 * row, right, lower.bottom}, lonText, 0.8f);
}

void ItemView::PaintPositionFrame(Canvas* canvas) {
  const float u = UnitPx();
  // On a card 40 units wide the group ends at 16, so the box runs from 16.5 to 39.5.
  const float groupRight = frame.left + kPointGroupRightShare * (frame.right - frame.left);
  const RectF box{groupRight + 0.5f * u, frame.top + 0.5f * u, frame.right - 0.5f * u, frame.bottom - 0.5f * u};
  StrokeOutline(canvas, box);
  const float h = box.bottom - box.top;
  // A sixth of the height is left above and below the two lines: in a box 60 pixels high they take
  // 10 to 30 and 30 to 50.
  const float latTop = box.top + h / 6;
  cellStyle.PaintText(canvas, RectF{box.left, latTop, box.right, latTop + h / 3}, latText, 0);
  cellStyle.PaintText(canvas, RectF{box.left, latTop + h / 3, box.right, latTop + 2 * h / 3}, lonText, 0);
}

void ItemView::PaintArrows(Canvas* canvas) {
  const float u = UnitPx();
  const float size = kArrowUnits * u;
  // Near the middle of the top band: on a card 24.5 units high this is about 4.3 units below the
  // top edge.
  const float centreY = frame.top + 0.5f * u + (frame.bottom - frame.top - 1.5f * u) / 6;
  // Both boxes are stored at every paint, drawn or not, so Clicked tests against the card's latest
  // place.
  prevArrowBox = RectF{frame.left + 0.5f * u, centreY - size / 2, frame.left + 0.5f * u + size, centreY + size / 2};
  nextArrowBox = RectF{frame.right - 0.5f * u - size, centreY - size / 2, frame.right - 0.5f * u, centreY + size / 2};
  const bool previous = arrowState == 1 || arrowState == 2;
  const bool next = arrowState == 0 || arrowState == 1;
  const int32_t scheme = CurrentColorScheme().id;
  const float opacity = scheme == 0 ? 1.0f : scheme == 1 ? 0.5f : 0.3f;
  auto draw = [&](uint32_t resource, const RectF& box) {
    Velmar::Image* image = Velmar::ImageFromResource(resource, u"PNG");
    // The height is a divisor below, so an image without height is skipped like a missing one.
    if (!image || image->height <= 0) return;
    const float height = box.bottom - box.top;
    // The image fills the height of the box and keeps its proportions: 32 by 64 in a box of 16
    // pixels is drawn 8 wide, with 4 pixels left free on each side.
    const float width = height * float(image->width) / float(image->height);
    const float left = (box.left + box.right - width) / 2;
    canvas->DrawImage(*image, RectF{left, box.top, left + width, box.bottom},
                      Velmar::RectI{0, 0, image->width, image->height}, opacity);
  };
  if (previous) draw(kPreviousArrowResource, prevArrowBox);
  if (next) draw(kNextArrowResource, nextArrowBox);
}

// The order matters: the panel colour covers the old picture, Refresh brings the texts up to date,
// and the cell style gets the current unit size before any cell is drawn. The arrows come last so
// that they lie over the cells of the band.
void ItemView::Paint(uiView* view, Canvas* canvas) {
  auto* card = static_cast<ItemView*>(view);
  const RectF& f = card->frame;
  canvas->SetFillColor(SchemeColorOf(SchemeColor::kPanel));
  canvas->DrawRect(f, 0);
  card->Refresh(card->mmsi);
  const float u = card->UnitPx();
  card->cellStyle.unitPx = u;
  if (card->pointMode) {
    card->PaintPositionFrame(canvas);
  } else {
    // The band takes a third of the height left after a margin of half a unit at top and bottom:
    // 24.5 units give about 7.8.
    const RectF band{f.left + 0.5f * u, f.top + 0.5f * u, f.right - 0.5f * u,
                     f.top + 0.5f * u + (f.bottom - f.top - u) / 3};
    card->StrokeOutline(canvas, band);
    if (card->page == 0) {
      card->PaintMotionPage(canvas, band);
    } else {
      card->PaintParticularsPage(canvas, band);
    }
  }
  card->PaintArrows(canvas);
}

}  // namespace UI
