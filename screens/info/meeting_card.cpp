/*
 * Paints one ship's card in the meeting list and lays out its three child views. The constructor
 * installs PaintFrame for the card itself, and Build adds the glyph, name and rows views, whose
 * paint handlers read the card's info record each time they run, so a changed record shows at the
 * next paint without another Build. PaintGlyph draws the situation arrows and the status dot,
 * while LimitsText and SizeText turn the record into the two text rows. Sizes are kept in layout
 * units and converted to pixels with 1 / RootScale().
 */
#include "screens/info/meeting_card.h"

#include <cmath>

#include "app/coordinate_text.h"
#include "core/geodesy.h"
#include "core/string_constants.h"
#include "core/text_util.h"
#include "nav/quantity_format.h"
#include "nav/target_registry.h"
#include "s52/canvas.h"
#include "screens/info/card_anchors.h"
#include "screens/info/card_format.h"
#include "ui/color_scheme.h"
#include "ui/root.h"
#include "ui/view_paint.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::RectF;
using Velmar::uiView;

constexpr uint32_t kOutlineWord = 0xe8ffffff;
constexpr uint32_t kFirstArrowWord = 0xe8ffff00;
constexpr uint32_t kSecondArrowWord = 0xfffbc150;
constexpr float kFrameWidthUnits = 0.2f;
constexpr float kGlyphWidthUnits = 15;
constexpr float kNameHeightUnits = 6;
constexpr float kHeadUnits = 2;
constexpr float kHeadWidthUnits = 0.4f;
constexpr float kDotRadiusUnits = 1.75f;
// Speed bounds arrive in metres per second and are compared in knots. With 1852 metres to the
// nautical mile the factor is about 1.944, so this limit is reached near 51.4 m/s.
constexpr double kLimitKn = 100;
constexpr double kKnPerMps = 3600.0 / Velmar::kMetresPerNm;

// Limit kinds: no value, not restricted, a speed.
enum LimitKind : int32_t { kNoLimit = 0, kUnrestricted = 1, kSpeed = 2 };

std::u16string Knots(double mps) { return Velmar::FormatSpeed(mps) + u"kn"; }

// Sets colour and width on each call, so a line does not depend on the stroke left by whatever was
// drawn before it.
void Line(Canvas* canvas, float x0, float y0, float x1, float y1, uint32_t word, float width) {
  canvas->SetStrokeColor(ColorFromWord(word));
  canvas->SetStrokeWidth(width);
  canvas->DrawLine(x0, y0, x1, y1);
}

}  // namespace

MeetingCard::MeetingCard() { OnDraw = &MeetingCard::PaintFrame; }

MeetingCard::~MeetingCard() = default;

std::u16string MeetingCard::LimitsText(const Velmar::ShipMeeting::ShipInfo& ship) {
  // The upper bound comes from ownWaits and the lower bound from ownFirst. Each pairs a kind code
  // with a speed, and the speed is used only where its kind is kSpeed.
  const int32_t maxKind = ship.ownWaits.code;
  const int32_t minKind = ship.ownFirst.code;
  const double maxSpeed = ship.ownWaits.speed;
  const double minSpeed = ship.ownFirst.speed;
  std::u16string text = u"安全速度：";
  const bool known = maxKind >= 0 && maxKind <= 2 && minKind >= 0 && minKind <= 2;
  // A code outside 0 to 2 on either side leaves the label with nothing after it, which differs
  // from the "-.-" shown when both codes say there is no value.
  if (!known) return text;
  // One unrestricted side decides the whole text, even when the other side carries a speed, so
  // this test has to come before the speeds are looked at.
  if (maxKind == kUnrestricted || minKind == kUnrestricted) return text + u"不限制";
  if (maxKind == kNoLimit && minKind == kNoLimit) return text + u"-.-";
  if (maxKind == kNoLimit) return text + (minSpeed * kKnPerMps > kLimitKn ? u"-.-" : u">" + Knots(minSpeed));
  // Here the upper kind can only be kSpeed, since the other two kinds have returned. With an upper
  // bound of 5 m/s and a lower one of 2 m/s the text becomes "<" and the first speed, then ",>"
  // and the second. A lower bound of 60 m/s, about 117 kn, is over the limit and is left out.
  text += u"<" + Knots(maxSpeed);
  if (minKind == kSpeed && minSpeed * kKnPerMps < kLimitKn) text += u",>" + Knots(minSpeed);
  return text;
}

std::u16string MeetingCard::SizeText(const Velmar::ShipMeeting::ShipInfo& ship) {
  // Only two zeros collapse to a single "---". When just one dimension is zero, both still go
  // through FormatDimension.
  if (ship.lengthM == 0 && ship.widthM == 0) return u"船舶尺寸：---";
  return u"船舶尺寸：" + Velmar::ToWide(Velmar::FormatDimension(ship.lengthM)) + u" x " +
         Velmar::ToWide(Velmar::FormatDimension(ship.widthM));
}

void MeetingCard::PaintFrame(uiView* view, Canvas* canvas) {
  // The cast is unchecked, so this handler may be installed only on a MeetingCard.
  auto* card = static_cast<MeetingCard*>(view);
  const RectF& f = card->frame;
  canvas->SetStrokeColor(SchemeColorOf(SchemeColor::kSecondaryText));
  canvas->SetStrokeWidth(kFrameWidthUnits / card->RootScale());
  canvas->DrawRect(f, 1);
  // A default-constructed colour stands for "nothing to paint", both for the fill and for the
  // overlay below.
  const Velmar::Color none;
  const Velmar::Color fill = card->colors[0];
  const Velmar::Color hover = card->colors[2];
  const Velmar::Color pressed = card->colors[3];
  if (fill != none) {
    canvas->SetFillColor(fill);
    canvas->DrawRect(f, 0);
  }
  const Velmar::uiRoot* r = card->root();
  // Picks at most one overlay, in a fixed order: target state 1 gives the hover colour, then a
  // picked ship gives the hover colour too, and the pressed colour comes last. A picked card in
  // target state 2 therefore keeps the hover colour.
  const bool targeted = r && r->target == card;
  Velmar::Color overlay;
  if (targeted && r->targetState == 1) {
    overlay = hover;
  } else {
    bool picked = false;
    {
      // The registry is shared, so pickedMmsi is read under its mutex. The inner block releases
      // the lock before any drawing is done.
      Velmar::MutexLock lock(Velmar::g_targetRegistry.mutex);
      picked = Velmar::g_targetRegistry.pickedMmsi == card->info.mmsi;
    }
    if (picked) {
      overlay = hover;
    } else if (targeted && r->targetState == 2) {
      overlay = pressed;
    }
  }
  if (overlay == none) return;
  canvas->SetFillColor(overlay);
  canvas->DrawRect(f, 0);
}

void MeetingCard::PaintHead(float tipX, float tipY, float directionDeg, float unitPx, uint32_t colourWord) {
  // Two barbs at +/-144 degrees from the arrow's direction, joined at the tip.
  const float length = kHeadUnits * unitPx;
  Velmar::IntPoint points[3];
  auto barb = [&](float turnDeg) {
    // Angles run clockwise from straight up, and y grows downwards, hence sine for x and minus
    // cosine for y. For direction 0 and 5 pixels a unit the length is 10, and the -144 barb lands
    // about 6 pixels left of the tip and 8 below it.
    const double a = Velmar::DegToRad(directionDeg + turnDeg);
    return Velmar::IntPoint{int32_t(std::lround(tipX + length * std::sin(a))),
                            int32_t(std::lround(tipY - length * std::cos(a)))};
  };
  points[0] = barb(-144);
  points[1] = Velmar::IntPoint{int32_t(std::lround(tipX)), int32_t(std::lround(tipY))};
  points[2] = barb(144);
  painter.DrawPolyline(points, 3, 0, kHeadWidthUnits * unitPx, ColorFromWord(colourWord));
}

void MeetingCard::PaintGlyph(uiView* view, Canvas* canvas) {
  // Pixels per layout unit; every length in this method is multiplied by it.
  const float u = 1 / view->RootScale();
  const RectF& v = view->frame;
  const RectF r{v.left + 2 * u, v.top + 2 * u, v.right - 2 * u, v.bottom - 2 * u};
  const float cx = (r.left + r.right) / 2;
  const float cy = (r.top + r.bottom) / 2;
  canvas->SetStrokeColor(ColorFromWord(kOutlineWord));
  canvas->SetStrokeWidth(kFrameWidthUnits * u);
  canvas->DrawRect(r, 1);

  painter.Begin(canvas);
  const int32_t situation = info.kind;
  const float top = r.top + 2 * u;
  const float bottom = r.bottom - 2 * u;
  // Kinds 1 and 2 put two vertical arrows side by side, 2 units either side of the centre. The
  // other kinds keep the first arrow in the middle, where a horizontal second arrow can cross it.
  const float firstX = situation == 1 || situation == 2 ? cx - 2 * u : cx;
  Line(canvas, firstX, top, firstX, bottom, kFirstArrowWord, kHeadWidthUnits * u);
  PaintHead(firstX, top, 0, u, kFirstArrowWord);
  const float left = r.left + 2 * u;
  const float right = r.right - 2 * u;
  // The second arrow tells the kinds apart: up for 1, down for 2, to the right for 3 and to the
  // left for 4. Any other value leaves the first arrow alone.
  switch (situation) {
    case 1:
      Line(canvas, cx + 2 * u, top, cx + 2 * u, bottom, kSecondArrowWord, kHeadWidthUnits * u);
      PaintHead(cx + 2 * u, top, 0, u, kSecondArrowWord);
      break;
    case 2:
      Line(canvas, cx + 2 * u, top, cx + 2 * u, bottom, kSecondArrowWord, kHeadWidthUnits * u);
      PaintHead(cx + 2 * u, bottom, 180, u, kSecondArrowWord);
      break;
    case 3:
      Line(canvas, left, cy, right, cy, kSecondArrowWord, kHeadWidthUnits * u);
      PaintHead(right, cy, 90, u, kSecondArrowWord);
      break;
    case 4:
      Line(canvas, left, cy, right, cy, kSecondArrowWord, kHeadWidthUnits * u);
      PaintHead(left, cy, 270, u, kSecondArrowWord);
      break;
    default: break;
  }
  painter.End();

  const SchemeColor dot = info.danger       ? SchemeColor::kGrey
                          : info.hasMeeting ? SchemeColor::kDarkGreen
                                            : SchemeColor::kRed;
  const float radius = kDotRadiusUnits * u;
  // The dot is centred on the top right corner of the inset box. Its radius of 1.75 units is less
  // than the 2 unit inset, so it stays inside the view with a quarter unit to spare.
  const float dx = v.right - 2 * u;
  const float dy = v.top + 2 * u;
  canvas->SetFillColor(SchemeColorOf(dot));
  canvas->DrawEllipse(RectF{dx - radius, dy - radius, dx + radius, dy + radius}, 0);
}

void MeetingCard::Build() {
  // The glyph's id doubles as the mark that the card is built, so a repeated call adds no second
  // set of views. The card must already be in a pack, because the lookup goes through it.
  if (!pack() || pack()->FindView(kGlyphId)) return;
  auto* glyph = new uiView();
  glyph->id = kGlyphId;
  TieEdge(glyph, 0, 0, this, 0, 0);
  FixExtent(glyph, 1, kGlyphWidthUnits);
  TieEdge(glyph, 2, 0, this, 0, 0);
  TieEdge(glyph, 3, 1, this, 1, 0);
  // The handlers of all three children capture the card, so these views must not outlive it.
  glyph->OnDraw = [this](uiView* v, Canvas* c) { PaintGlyph(v, c); };
  // A refused child still belongs to this method and is deleted here. The views that follow are
  // tied to the glyph's edges, so nothing more is made without it.
  if (!AddChild(glyph)) {
    delete glyph;
    return;
  }

  auto* name = new uiView();
  name->id = kNameId;
  // The name starts 1.5 units right of the glyph and runs to the card's right edge. Its height is
  // fixed at 6 units, and the rows view takes what remains below it.
  TieEdge(name, 0, 0, glyph, 1, 1.5f);
  TieEdge(name, 1, 1, this, 1, 0);
  TieEdge(name, 2, 0, this, 0, 0);
  FixExtent(name, 3, kNameHeightUnits);
  name->OnDraw = [this](uiView* v, Canvas* c) {
    c->SetFont(Velmar::Str::kFontConsolas, 0.6f * (v->frame.bottom - v->frame.top), false, false);
    c->SetTextColor(SchemeColorOf(SchemeColor::kForeground));
    Velmar::DrawAlignedText(c, Velmar::ToWide(info.label, Velmar::kCodePageSystem), v->frame, 0, 2, false);
  };
  if (!AddChild(name)) {
    delete name;
    return;
  }

  auto* rows = new uiView();
  rows->id = kRowsId;
  TieEdge(rows, 0, 0, glyph, 1, 1.5f);
  TieEdge(rows, 1, 1, this, 1, 0);
  TieEdge(rows, 2, 0, name, 1, 0);
  TieEdge(rows, 3, 1, this, 1, 0);
  rows->OnDraw = [this](uiView* v, Canvas* c) {
    const RectF& f = v->frame;
    const float middle = (f.top + f.bottom) / 2;
    // The font follows the height of the view: each text gets half of it, and 0.35 of the whole
    // height is 0.7 of one half.
    c->SetFont(Velmar::Str::kFontConsolas, 0.35f * (f.bottom - f.top), false, false);
    c->SetTextColor(SchemeColorOf(SchemeColor::kSecondaryText));
    Velmar::DrawAlignedText(c, LimitsText(info), RectF{f.left, f.top, f.right, middle}, 0, 2, false);
    Velmar::DrawAlignedText(c, SizeText(info), RectF{f.left, middle, f.right, f.bottom}, 0, 2, false);
  };
  if (!AddChild(rows)) delete rows;
}

}  // namespace UI
