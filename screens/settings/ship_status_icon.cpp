/*
 * Paints the position-source row and keeps the blink that goes with it. The constructor hangs
 * Paint on the root group's draw callback; a paint picks the icon, then lays text rightwards from
 * it and sets the age back from the right edge. While the source is not connected, Paint first
 * lets TurnSharedBlink bring the one static phase up to date, so the first row painted in a frame
 * turns it and later rows find it already turned.
 */
#include "screens/settings/ship_status_icon.h"

#include <string>

#include "core/text_util.h"
#include "nav/nav_queries.h"
#include "nav/quantity_format.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "ui/color_scheme.h"
#include "ui/paint_clock.h"
#include "ui/resource_image.h"
#include "ui/view.h"

namespace UI {
namespace {

using Velmar::RectF;

constexpr float kInsetMm = 1.5f;
constexpr float kAgeRightMm = 3;
constexpr int64_t kBlinkMs = 1000;
constexpr uint32_t kAgeViewId = 1;

float SchemeOpacity() {
  switch (CurrentColorScheme().id) {
    case 1: return 0.5f;
    case 2: return 0.3f;
    default: return 1.0f;
  }
}

}  // namespace

ShipStatusIcon::Blink& ShipStatusIcon::SharedBlink() {
  static Blink blink;
  // A paint clock started afresh starts the blink afresh.
  static uint64_t generation = Velmar::PaintClock::Generation();
  // Compared on each access, so the phase and a frame number from the earlier clock are dropped
  // before a caller can use them.
  if (generation != Velmar::PaintClock::Generation()) {
    generation = Velmar::PaintClock::Generation();
    blink = Blink{};
  }
  return blink;
}

void ShipStatusIcon::TurnSharedBlink() {
  using Velmar::PaintClock;
  Blink& b = SharedBlink();
  if (b.turnFrame != 0 && PaintClock::LastShownFrame() >= b.turnFrame) {
    b.shownMs = PaintClock::LastShownMs();
    b.turnFrame = 0;
  }
  // The phase turns before the icon is chosen: every row painted in one
  // frame then shows the same icon.
  if (b.turnFrame == 0 && PaintClock::FrameMs() - b.shownMs > kBlinkMs) {
    // On a fresh Blink, shownMs lies so far back that this turns at once: on goes from true to
    // false, and the first icon shown is 170.
    b.on = !b.on;
    // Drawn outside a frame, the turn is seen at once.
    if (PaintClock::InFrame()) {
      b.turnFrame = PaintClock::Frame();
    } else {
      b.shownMs = PaintClock::FrameMs();
    }
  }
  if (b.turnFrame != 0) {
    PaintClock::WantFrameAfterShown(kBlinkMs + 1);
  } else {
    // The turn needs strictly more than 1000 ms, so a frame at exactly shownMs + 1000 would come
    // too early; hence the + 1.
    PaintClock::WantFrameAt(b.shownMs + kBlinkMs + 1);
  }
}

ShipStatusIcon::ShipStatusIcon() {
  pack.rootGroup().OnDraw = [this](Velmar::uiView* self, Velmar::Canvas* c) { Paint(self, c); };
}

void ShipStatusIcon::Paint(Velmar::uiView* view, Velmar::Canvas* canvas) {
  // Cleared ahead of the early returns, so a row without area or icon does not keep the last
  // paint's record.
  ClearDrawn();
  shownIcon = 0;
  const RectF f = view->frame;
  if (f.right - f.left <= 0 || f.bottom - f.top <= 0) return;
  const float top = f.top + BlockTopGapPx(*this);
  uint32_t iconId = kSteadyIcon;
  if (!connected) {
    TurnSharedBlink();
    blink = SharedBlink().on;
    iconId = blink ? kBlinkOnIcon : kBlinkOffIcon;
  }
  Velmar::Image* icon = Velmar::ImageFromResource(iconId, u"PNG");
  if (!icon || icon->width <= 0 || icon->height <= 0) return;
  const float inset = MmToPx(kInsetMm);
  const float rowH = MmToPx(kShipStatusHeightMm);
  const float iconH = rowH - 2 * inset;
  // Width follows the image's proportions; the return above keeps a zero height out of this
  // division.
  const float iconW = iconH * float(icon->width) / float(icon->height);
  const RectF box{f.left + inset, top + inset, f.left + inset + iconW, top + inset + iconH};
  shownIcon = iconId;
  shownOpacity = SchemeOpacity();
  canvas->DrawImage(*icon, box, Velmar::RectI{0, 0, icon->width, icon->height}, shownOpacity);

  canvas->SetFont(u"Consolas", (f.bottom - top) / 2, false, false);
  canvas->SetTextColor(SchemeColorOf(SchemeColor::kSecondaryText));
  const RectF label = DrawTextLeft(canvas, u"连接：", box.right + inset, top, f.bottom);
  canvas->SetTextColor(SchemeColorOf(SchemeColor::kForeground));
  DrawTextLeft(canvas, Velmar::ToWide(sourceText), label.right + inset, top, f.bottom);
  NoteDrawn(0, sourceText);

  // Without a fix there is no age: dashes, not the "0s" of a fix just taken.
  const std::vector<int32_t> status = Velmar::GetOwnShipStatus();
  const int32_t ageS = status.empty() ? -1 : status[0];
  const std::u16string age = ageS < 0 ? u"---" : Velmar::FormatDuration(ageS);
  const RectF m = MeasureAtOrigin(canvas, age);
  const float right = f.right - MmToPx(kAgeRightMm);
  DrawTextLeft(canvas, age, right - (m.right - m.left), top, f.bottom);
  NoteDrawn(kAgeViewId, Velmar::ToNarrow(age));
}

}  // namespace UI
