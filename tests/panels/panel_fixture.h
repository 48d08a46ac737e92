#pragma once

// The information blocks' surroundings: the program's composition (the rows
// of the later screens that the blocks hold), the history fixture's own
// home, manual clock (UTC) and fresh own ship; a root of 320 x 600 pixels at
// 0.2 mm a pixel holding a column shelf; the day scheme; and helpers that
// set the own ship, draw the root into a picture and probe its pixels.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "app/app_settings.h"
#include "core/engine_state.h"
#include "nav/history_hooks.h"
#include "nav/nav_projection.h"
#include "panels/info_block.h"
#include "platform/pixel_bitmap.h"
#include "program/program_composition.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "tests/support/history_fixture.h"
#include "tests/support/image_compare.h"
#include "ui/color_scheme.h"
#include "ui/root.h"
#include "ui/trans_shelf.h"
#include "view/chart.h"

namespace Velmar::test {

struct Pixel {
  uint8_t b = 0, g = 0, r = 0, a = 0;  // premultiplied
};

inline Pixel At(Image& image, int x, int y) {
  ImageLock lock;
  Pixel p;
  if (!lock.Lock(&image) || x < 0 || y < 0 || x >= image.width || y >= image.height) return p;
  const uint8_t* q = lock.data + size_t(y) * lock.stride + size_t(x) * 4;
  return Pixel{q[0], q[1], q[2], q[3]};
}

class PanelTest : public HistoryTest {
 protected:
  static constexpr float kWidth = 320;
  static constexpr float kHeight = 600;

  void SetUp() override {
    HistoryTest::SetUp();
    ComposeProgram();
    SetDisplayScale(0.2f);
    UI::SetColorScheme(0);
    savedPosDev_ = AppSettings::Instance().posDev;
    MainChart().ChangeView([](ChartViewParams& v) { v = ChartViewParams(); });
    root_.rootGroup().frame = RectF{0, 0, kWidth, kHeight};
    column_ = new UI::TransShelf();
    uiAnchor a;
    uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, 0});
    column_->SetLeftAnchor(a);
    column_->SetTopAnchor(a);
    column_->SetSize(kWidth, kHeight, 0);
    root_.AddView(column_);
    root_.Layout();
  }
  void TearDown() override {
    AppSettings::Instance().posDev = savedPosDev_;
    History::SetPlaybackMode(false, 0);
    UI::SetColorScheme(0);
    SetDisplayScale(0.2f);
    HistoryTest::TearDown();
  }

  // Appends the block to the column and lays the root out.
  template <class B>
  B* Add(B* block) {
    EXPECT_TRUE(column_->shelfModel()->Append(block));
    Relayout();
    return block;
  }
  void Relayout() {
    column_->Reload();
    root_.Layout();
  }

  // Draws the root into a picture of its size.
  void Draw(Image& image) {
    EXPECT_TRUE(image.Create(int32_t(kWidth), int32_t(kHeight)));
    Canvas canvas;
    EXPECT_TRUE(canvas.BeginImage(image));
    canvas.BeginDraw();
    root_.Draw(&canvas);
    EXPECT_EQ(canvas.SavedStateCount(), 0u);
    canvas.EndDraw();
  }

  // The texts the block showed at its last paint.
  static std::vector<std::string> Texts(uiBlock& block) {
    std::vector<UI::PanelText> texts;
    UI::CollectPanelTexts(block, texts);
    std::vector<std::string> out;
    for (const auto& t : texts) out.push_back(t.text);
    return out;
  }
  static bool Has(const std::vector<std::string>& texts, const std::string& text) {
    for (const auto& t : texts) {
      if (t == text) return true;
    }
    return false;
  }

 public:
  // The own ship's values as the sentences leave them: a fix at the clock's
  // second (ageS earlier) at the position, and its motion.
  struct Own {
    double latDeg = 38.97;
    double lonDeg = -76.48;
    int64_t ageS = 0;
    uint16_t sog = 0;
    uint16_t cog = 0;
    uint16_t heading = 0;
    int16_t rot = 0;
    uint8_t source = 2;  // 1 AIS, 2 GPS
    uint8_t accuracy = 1;
    bool rotSent = true;  // false: rot is the stand-in of a rate "not available"
  };
  static void SetOwn(const Own& o) {
    OwnShip& s = g_ownShip;
    s.state = o.source == 1 ? OwnShip::kFromAis : OwnShip::kFromGps;
    MutexLock lock(s.mutex);
    s.record.UpdatePositionNow(true, Micro(o.lonDeg), Micro(o.latDeg), NavMercator());
    s.record.time -= o.ageS;
    s.record.sog = o.sog;
    s.record.cog = o.cog;
    s.record.heading = o.heading;
    s.record.rot = o.rot;
    s.rateOfTurnSent = o.rotSent;
    s.record.origin = uint8_t(o.source << 4);
    s.record.accuracy = o.accuracy;
  }
  static void SetSatellites(uint8_t count, int64_t atS) {
    MutexLock lock(g_ownShip.mutex);
    g_ownShip.satellitesInUse = count;
    g_ownShip.satellitesTime = atS;
  }

  uiRoot root_;
  UI::TransShelf* column_ = nullptr;  // owned by the root

 private:
  int32_t savedPosDev_ = 1;
};

}  // namespace Velmar::test
