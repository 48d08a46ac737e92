/*
 * Builds a status row, an accuracy label and an accuracy value once, in the constructor, and hooks
 * their paint handlers so that each paint pulls the current data. The status row's handler runs
 * RefreshSource before the original drawing, and the accuracy view's handler runs DrawAccuracy,
 * which sets the text the original handler then paints. Nothing is pushed into the block, so a
 * changed setting or fix shows up at the next paint. The accuracy byte is shared own-ship state
 * and is read under its mutex.
 */
#include "panels/bk_connect.h"

#include <string>
#include <utility>
#include <vector>

#include "app/app_settings.h"
#include "core/mutex.h"
#include "core/text_util.h"
#include "nav/history_playback.h"
#include "nav/nav_queries.h"
#include "nav/own_ship.h"
#include "panels/bk_ship_status.h"
#include "panels/block_layout.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "ui/color_scheme.h"
#include "ui/form_title.h"
#include "ui/resource_image.h"
#include "ui/trans_shelf.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::RectF;
using Velmar::uiView;

constexpr float kStatusRowMm = 8;
constexpr float kAccLeftMm = 1.5f;
constexpr float kAccLabelRight = 0.27f;
constexpr float kIconMarginMm = 3;
constexpr float kCountGapMm = 4;
constexpr int32_t kLeftAligned = 3;
constexpr int32_t kWifiConnected = 2;
constexpr int32_t kPosDevNone = 0, kPosDevWifi = 1, kPosDevSerial = 2;

// The satellite icon fades with the darker schemes.
float IconOpacity() {
  switch (CurrentColorScheme().id) {
    case 1: return 0.5f;
    case 2: return 0.3f;
    default: return 1.0f;
  }
}

std::string SourceText(const Velmar::AppSettings& s) {
  // Playback is tested first, so while it runs it hides whichever device is configured.
  if (Velmar::History::PlaybackRunning()) return "历史回放";
  switch (s.posDev) {
    case kPosDevNone: return "无";
    // A Wi-Fi source with nowhere to connect to is no source at all.
    case kPosDevWifi: return s.WifiSourceSet() ? "WIFI" : "无";
    case kPosDevSerial: return "串口设备";
    default: return "---";
  }
}

std::string AccuracyText() {
  const std::vector<int32_t> status = Velmar::GetOwnShipStatus();
  uint8_t accuracy = 0;
  {
    // The lock covers just the copy of one byte; the text is chosen after it is released.
    Velmar::MutexLock lock(Velmar::g_ownShip.mutex);
    accuracy = Velmar::g_ownShip.record.accuracy;
  }
  // The size test must come first, since it guards the read of entry 7. Dashes appear unless there
  // are exactly eight entries and the last is 1.
  if (status.size() != 8 || status[7] != 1) return "---";
  // Only 1 reads as high; every other value, 0 included, reads as low.
  return accuracy == 1 ? "High(<10m)" : "Low(>10m)";
}

}  // namespace

BkConnect::BkConnect() {
  uiView& root = pack.rootGroup();
  root.OnDraw = [this](uiView* self, Canvas* c) { FillBlockBackground(*this, self, c, true); };

  auto* shelf = new TransShelf();
  shelf->id = kStatusShelfId;
  PlaceView(shelf, EdgeOf(0, 0), EdgeOf(0, 1, 1), EdgeOf(0, 0), FixedMm(kStatusRowMm));
  pack.AddView(shelf);
  status_ = MakeShipStatus();
  if (status_) {
    // The old handler is moved into the capture before the new one is assigned, so it still runs,
    // after the source text and connected flag are fresh.
    status_->pack.rootGroup().OnDraw = [this, draw = std::move(status_->pack.rootGroup().OnDraw)](uiView* self,
                                                                                                  Canvas* c) {
      RefreshSource();
      if (draw) draw(self, c);
    };
    shelf->shelfModel()->Append(status_);
  }

  auto* label = new TextView();
  label->id = kAccLabelId;
  label->fontFamily = u"Consolas";
  label->hAlign = kLeftAligned;
  PlaceView(label, EdgeOf(0, 0, 0, kAccLeftMm), EdgeOf(0, kAccLabelRight, 1), EdgeOf(kStatusShelfId, 1),
            EdgeOf(0, 1, 1));
  label->OnDraw = [draw = std::move(label->OnDraw)](uiView* self, Canvas* c) {
    auto* view = static_cast<TextView*>(self);
    view->textColor = SchemeColorOf(SchemeColor::kSecondaryText);
    view->text = u"ACC:";
    if (draw) draw(self, c);
  };
  pack.AddView(label);

  auto* accuracy = new TextView();
  accuracy->id = kAccuracyId;
  accuracy->fontFamily = u"Consolas";
  accuracy->bold = true;
  accuracy->fontSizeFactor = 0.5f;
  accuracy->hAlign = kLeftAligned;
  PlaceView(accuracy, EdgeOf(kAccLabelId, 1), EdgeOf(0, 1, 1), EdgeOf(kAccLabelId, 0), EdgeOf(kAccLabelId, 1, 1));
  accuracy->OnDraw = [this, draw = std::move(accuracy->OnDraw)](uiView* self, Canvas* c) {
    DrawAccuracy(self, c);
    // DrawAccuracy goes first because it sets the text and colour painted here. It returns early
    // on an empty frame, but that does not stop this handler, hence the second size test.
    const RectF& f = self->frame;
    if (draw && f.right - f.left > 0 && f.bottom - f.top > 0) draw(self, c);
  };
  pack.AddView(accuracy);
  shelf->Reload();
}

void BkConnect::RefreshSource() {
  if (!status_) return;
  const Velmar::AppSettings& s = Velmar::AppSettings::Instance();
  status_->sourceText = SourceText(s);
  // A serial source counts as connected whatever the link status says.
  status_->connected = Velmar::GetClientLinkStatus(0)[0] == kWifiConnected || s.posDev == kPosDevSerial;
}

void BkConnect::DrawAccuracy(uiView* view, Canvas* canvas) {
  // Runs ahead of the early returns, so a paint without a satellite count also starts from a
  // cleared record.
  ClearDrawn();
  const RectF f = view->frame;
  const float h = f.bottom - f.top;
  if (f.right - f.left <= 0 || h <= 0) return;
  auto* text = static_cast<TextView*>(view);
  text->textColor = SchemeColorOf(SchemeColor::kForeground);
  text->text = Velmar::ToWide(AccuracyText());
  const int32_t satellites = Velmar::GetOwnShipSourceStatus()[0];
  if (satellites <= 0) return;
  const float iconH = h - MmToPx(kIconMarginMm);
  const float gap = MmToPx(kCountGapMm);
  const std::u16string count = Velmar::ToWide(std::to_string(satellites));
  canvas->SetFont(u"Consolas", h * 0.5f, false, false);
  const RectF m = MeasureAtOrigin(canvas, count);
  const float tw = m.right - m.left;
  Velmar::Image* icon = Velmar::ImageFromResource(kSatelliteImageId, u"PNG");
  // Without a usable picture the count is left out too. The height test also protects the division
  // below.
  if (!icon || icon->width <= 0 || icon->height <= 0) return;
  const float iconW = float(icon->width) * iconH / float(icon->height);
  // The icon ends where the count begins, and the gap lies to the right of the count. With a frame
  // right of 200, a count 20 wide and a gap of 10, the icon ends at 170 and the count fills 170 to
  // 190.
  const float right = f.right - tw - gap;
  const float top = (f.top + f.bottom) / 2 - iconH / 2;
  canvas->DrawImage(*icon, RectF{right - iconW, top, right, top + iconH},
                    Velmar::RectI{0, 0, icon->width, icon->height}, IconOpacity());
  canvas->SetTextColor(SchemeColorOf(SchemeColor::kForeground));
  // Subtracting m.left and m.top cancels the offset of the measured box, so the visible digits
  // start at the icon's edge and are centred on its height.
  canvas->DrawText(right - m.left, top - m.top + (iconH - (m.bottom - m.top)) / 2, count);
  NoteDrawn(kAccuracyId, std::to_string(satellites));
}

}  // namespace UI
