// The playback bar in each state of its life (no file, file chosen, playing,
// paused, stopped, finished) over the real history player, and the history
// file list with a chosen day, drawn headless in the day, dusk and night
// schemes and held against reference pictures in tests/screens/info/data.
// The bar's close X, the only way out of playback mode, must stand out from
// the bar in every scheme: a glyph that small passes a picture comparison
// whatever its colour, so its contrast is counted.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "nav/history_hooks.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "screens/info/his_db_form.h"
#include "screens/info/playback.h"
#include "tests/app/recording_targets.h"
#include "tests/screens/info/root_picture.h"
#include "tests/support/history_fixture.h"
#include "tests/support/image_compare.h"
#include "tests/support/net_thread_support.h"
#include "ui/color_scheme.h"
#include "ui/root.h"
#include "ui/form_title.h"
#include "ui/view_list.h"

namespace Velmar {
namespace {

using UI::Playback;

constexpr int64_t kDay = 1699920000;  // 2023-11-14 UTC
constexpr int kWidth = 1000;
constexpr int kBarHeight = 75;
constexpr int kGap = 5;
const char* const kSchemes[] = {"day", "dusk", "night"};

// The pixels of the picture's part whose colour is far (in some channel)
// from that of the part's top-left pixel, the bar around the glyph.
int ContrastingPixels(Image& picture, const RectI& r) {
  ImageLock lock;
  if (!lock.Lock(&picture)) return 0;
  auto at = [&](int x, int y) { return lock.data + size_t(y) * lock.stride + size_t(x) * 4; };
  const uint8_t* ground = at(r.left, r.top);
  int count = 0;
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) {
      const uint8_t* p = at(x, y);
      bool far = false;
      for (int k = 0; k < 3; ++k) far = far || std::abs(int(p[k]) - int(ground[k])) > 60;
      count += far ? 1 : 0;
    }
  }
  return count;
}

class PlaybackPictureTest : public test::HistoryTest {
 protected:
  void SetUp() override {
    HistoryTest::SetUp();
    Playback::SetTargets(&targets_);
    History::SetRowObserver([this](const History::AppliedRow&) { ++rows_; });
    for (const auto& [stem, start] : {std::pair<std::string, int64_t>{"20231113", kDay - 86400}, {"20231114", kDay}}) {
      HistoryDb db;
      ASSERT_TRUE(db.OpenDay(History::DayFilePath(stem), true));
      for (int64_t s = 0; s <= 3600; s += 120) db.AddOwnRow(start + 36000 + s, OwnRowBlock(60000000 + int32_t(s)));
      HisDbShips side;
      side.Load(History::DayFilePath(stem) + ".txt");
      ASSERT_TRUE(side.Put(412000001, "OCEAN STAR"));
      ASSERT_TRUE(side.Put(412000002, "HAI XING"));
    }
  }
  void TearDown() override {
    History::StopPlayback();
    Playback::SetTargets(nullptr);
    PlaybackSession() = PlaybackSessionState{};
    HistoryTest::TearDown();
  }

  // Paints the bar's root into the sheet at row.
  void Shoot(uiRoot& root, Canvas& sheet, int row) {
    Image image;
    ASSERT_NO_FATAL_FAILURE(test::DrawRootOnSlate(root, kWidth, kBarHeight, image));
    const float top = float(row * (kBarHeight + kGap));
    sheet.DrawImage(image, RectF{0, top, float(kWidth), top + kBarHeight}, RectI{0, 0, kWidth, kBarHeight}, 1);
  }
  static void Tap(uiRoot& root, Playback* bar, uint32_t id) {
    uiView* v = bar->innerPack().FindView(id);
    const PointF c = v->frame.Center();
    root.OnMouseDown(c.x + bar->innerPack().originX, c.y + bar->innerPack().originY);
    root.OnMouseUp(c.x + bar->innerPack().originX, c.y + bar->innerPack().originY);
  }
  void WaitForRows(int n) {
    ASSERT_TRUE(test::WaitFor([&] { return rows_.load() >= n; }, 120000)) << "row " << n << " never played";
  }

  test::RecordingTargets targets_;
  std::atomic<int> rows_{0};
};

TEST_F(PlaybackPictureTest, BarStatesAndTheFileList) {
  for (int scheme = 0; scheme < 3; ++scheme) {
    SCOPED_TRACE(kSchemes[scheme]);
    UI::SetColorScheme(scheme);
    rows_ = 0;
    Image sheetImage;
    const int listTop = 6 * (kBarHeight + kGap);
    ASSERT_TRUE(sheetImage.Create(kWidth, listTop + 320));
    Canvas sheet;
    ASSERT_TRUE(sheet.BeginImage(sheetImage));
    sheet.BeginDraw();
    sheet.Clear(Color(120, 140, 150));
    RectI closeBox{};
    {
      uiRoot root;
      root.rootGroup().frame = RectF{0, 0, float(kWidth), float(kBarHeight)};
      Playback::Open(&root.rootGroup());
      auto* bar = dynamic_cast<Playback*>(root.FindView(Playback::kBarId));
      ASSERT_NE(bar, nullptr);
      root.Layout();
      Shoot(root, sheet, 0);  // no file
      const uiView* close = bar->innerPack().FindView(Playback::kCloseId);
      ASSERT_NE(close, nullptr);
      const float x0 = bar->innerPack().originX, y0 = bar->innerPack().originY;
      closeBox = RectI{int(x0 + close->frame.left), int(y0 + close->frame.top), int(x0 + close->frame.right),
                       int(y0 + close->frame.bottom)};
      PlaybackSession().selectedFile = "20231114";
      bar->Control(Playback::kOpenId)->text = u"20231114";
      bar->Enable(Playback::kPlayId, true);
      bar->Enable(Playback::kSliderId, true);
      Shoot(root, sheet, 1);  // file chosen
      Tap(root, bar, Playback::kPlayId);
      // Half the recorded hour: a row every two minutes, gaps long enough to
      // be crossed at once, so one row a wall-clock second.
      ASSERT_NO_FATAL_FAILURE(WaitForRows(1));
      for (int row = 2; row <= 16; ++row) {
        AdvanceS(1);
        ASSERT_NO_FATAL_FAILURE(WaitForRows(row));
      }
      Shoot(root, sheet, 2);  // playing
      Tap(root, bar, Playback::kPlayId);
      Shoot(root, sheet, 3);  // paused
      Tap(root, bar, Playback::kStopId);
      Shoot(root, sheet, 4);  // stopped
      Tap(root, bar, Playback::kPlayId);
      PlayToEnd();
      Shoot(root, sheet, 5);  // the paint that notices the end
      Shoot(root, sheet, 5);  // finished
      root.RemoveView(0, true);
    }
    {
      uiRoot root;
      root.rootGroup().frame = RectF{0, 0, 420, 320};
      root.originY = float(listTop);
      History::EnterPlaybackMode();
      std::vector<std::string> names;
      ListHistoryFiles(names);
      UI::HisDbForm::Open(root, names, "20231114", nullptr);
      root.Layout();
      root.Draw(&sheet);  // wraps the shown rows
      sheet.SetFillColor(Color(120, 140, 150));
      sheet.DrawRect(RectF{0, float(listTop), 420, float(listTop + 320)}, 0);
      root.Draw(&sheet);
      History::LeavePlaybackMode();
    }
    sheet.EndDraw();
    // The X's two strokes, 0.38 units wide across a 2.4-unit square: some
    // 60 pixels at 5 pixels a unit.
    EXPECT_GE(ContrastingPixels(sheetImage, closeBox), 30) << "the close X is not seen on the bar";
    testdata::ExpectMatchesReferenceIn(sheetImage, "tests/screens/info/data",
                                       std::string("playback_") + kSchemes[scheme]);
  }
  UI::SetColorScheme(0);
}

}  // namespace
}  // namespace Velmar
