// The playback bar in each state of its life (no file, file chosen, playing,
// paused, stopped, finished) over the real history player, and the history
// file list with a chosen day, drawn headless in the day, dusk and night
// schemes and held against reference pictures in tests/screens/info/data.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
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

class PlaybackPictureTest : public test::HistoryTest {
 protected:
  void SetUp() override {
    HistoryTest::SetUp();
    Playback::SetTargets(&targets_);
    History::SetRowObserver([this](const History::AppliedRow&) { ++rows_; });
    for (const auto& [stem, start] : {std::pair<std::string, int64_t>{"20231113", kDay - 86400}, {"20231114", kDay}}) {
      HistoryDb db;
      ASSERT_TRUE(db.OpenDay(History::DayFilePath(stem), true));
      for (int64_t s = 0; s <= 3600; s += 60) db.AddOwnRow(start + 36000 + s, OwnRowBlock(60000000 + int32_t(s)));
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
    for (int i = 0; i < 400 && rows_.load() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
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
    {
      uiRoot root;
      root.rootGroup().frame = RectF{0, 0, float(kWidth), float(kBarHeight)};
      Playback::Open(&root.rootGroup());
      auto* bar = dynamic_cast<Playback*>(root.FindView(Playback::kBarId));
      ASSERT_NE(bar, nullptr);
      root.Layout();
      Shoot(root, sheet, 0);  // no file
      PlaybackSession().selectedFile = "20231114";
      bar->Control(Playback::kOpenId)->text = u"20231114";
      bar->Enable(Playback::kPlayId, true);
      bar->Enable(Playback::kSliderId, true);
      Shoot(root, sheet, 1);  // file chosen
      Tap(root, bar, Playback::kPlayId);
      WaitForRows(1);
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
    testdata::ExpectMatchesReferenceIn(sheetImage, "tests/screens/info/data",
                                       std::string("playback_") + kSchemes[scheme]);
  }
  UI::SetColorScheme(0);
}

}  // namespace
}  // namespace Velmar
