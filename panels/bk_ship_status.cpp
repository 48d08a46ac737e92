#include "panels/bk_ship_status.h"

#include <utility>

#include "s52/canvas.h"
#include "ui/color_scheme.h"
#include "ui/view.h"

namespace UI {
namespace {

ShipStatusMaker& Maker() {
  static ShipStatusMaker maker;
  return maker;
}

}  // namespace

BKShipStatus::BKShipStatus() {
  pack.rootGroup().OnDraw = [](Velmar::uiView* self, Velmar::Canvas* c) {
    const Velmar::RectF& f = self->frame;
    if (f.right - f.left <= 0 || f.bottom - f.top <= 0) return;
    c->SetFont(u"Consolas", (f.bottom - f.top) * 0.5f, false, false);
    c->SetTextColor(SchemeColorOf(SchemeColor::kSecondaryText));
    DrawTextCentred(c, u"BKShipStatus", f.left, f.right, f.top, f.bottom);
  };
}

void SetShipStatusMaker(ShipStatusMaker maker) { Maker() = std::move(maker); }

BKShipStatus* MakeShipStatus() {
  BKShipStatus* made = Maker() ? Maker()() : nullptr;
  return made ? made : new BKShipStatus();
}

}  // namespace UI
