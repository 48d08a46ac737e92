#include "screens/info/playback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "nav/history_hooks.h"
#include "nav/history_recorder.h"
#include "nav/nav_queries.h"
#include "screens/info/his_db_form.h"
#include "tests/app/recording_targets.h"
#include "tests/support/nav_sentences.h"
#include "tests/support/history_fixture.h"
#include "tests/support/net_thread_support.h"
#include "tests/support/tree_picture.h"
#include "ui/root.h"
#include "ui/selection_form.h"
#include "ui/slider_view.h"
#include "ui/form_title.h"
#include "ui/view_list.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "ui/toast.h"

namespace Velmar {
namespace {

using UI::Playback;

// 2023-11-14 in UTC, the fixture's zone.
constexpr int64_t kDay = 1699920000;

// The bar over the real history subsystem, with the settings users recorded.
class PlaybackTest : public test::HistoryTest {
 protected:
  void SetUp() override {
    HistoryTest::SetUp();
    Playback::SetTargets(&targets_);
    root.rootGroup().frame = RectF{0, 0, 1000, 600};
    anchor_ = new uiView();
    anchor_->id = 7;
    uiView::FillParent(anchor_);
    ASSERT_TRUE(root.AddView(anchor_));
    root.Layout();
  }
  void TearDown() override {
    root.RemoveView(0, true);
    Playback::SetTargets(nullptr);
    PlaybackSession() = PlaybackSessionState{};
    HistoryTest::TearDown();
  }

  // A day of own rows every minute from 10:00 to 11:00.
  void MakeDay(const std::string& stem, int64_t dayStart) {
    HistoryDb db;
    ASSERT_TRUE(db.OpenDay(History::DayFilePath(stem), true));
    for (int64_t s = 0; s <= 3600; s += 60) db.AddOwnRow(dayStart + 36000 + s, OwnRowBlock(60000000 + int32_t(s)));
  }

  Playback* Bar() { return dynamic_cast<Playback*>(root.FindView(Playback::kBarId)); }
  void Paint() {
    Image image;
    ASSERT_NO_FATAL_FAILURE(testdata::DrawTree(root, 1000, 600, image));
  }
  void TapAt(const PointF& p) {
    root.OnMouseDown(p.x, p.y);
    root.OnMouseUp(p.x, p.y);
  }
  void TapControl(uint32_t id) {
    uiView* v = Bar()->innerPack().FindView(id);
    ASSERT_NE(v, nullptr);
    const PointF c = v->frame.Center();
    TapAt(PointF{c.x + Bar()->innerPack().originX, c.y + Bar()->innerPack().originY});
  }
  // Opens the list through the open button and takes the row of that name,
  // or none, with "确定".
  void Choose(const std::string& name) {
    TapControl(Playback::kOpenId);
    Paint();
    auto* form =
        dynamic_cast<UI::HisDbForm*>(dynamic_cast<uiGroup*>(root.FindView(root.nextFormId() - 1))->children().at(0));
    ASSERT_NE(form, nullptr);
    for (const auto& r : form->list->rows) {
      auto* item = static_cast<UI::HisDbItem*>(r.view);
      if (item->name != name) continue;
      const PointF c = item->frame.Center();
      TapAt(PointF{c.x + item->pack()->originX, c.y + item->pack()->originY});
    }
    uiView* ok = form->innerPack().FindView(UI::HisDbForm::kOkId);
    const PointF c = ok->frame.Center();
    TapAt(PointF{c.x + form->innerPack().originX, c.y + form->innerPack().originY});
  }
  std::u16string Toast() {
    root.OnTimer();
    auto* t = static_cast<uiToast*>(root.FindView(kUiToastId));
    return t && t->visibility == 0 ? t->text : u"";
  }
  std::u16string Text(uint32_t id) { return Bar()->Control(id)->text; }
  bool Enabled(uint32_t id) { return Bar()->innerPack().FindView(id)->enabled; }

  test::RecordingTargets targets_;
  uiRoot root;
  uiView* anchor_ = nullptr;
};

TEST_F(PlaybackTest, OpeningWhileBoardedIsRefused) {
  g_ownShip.ownMmsi = 412000001;
  Playback::Open(anchor_);
  g_ownShip.ownMmsi = kNoMmsi;
  EXPECT_EQ(Bar(), nullptr);
  EXPECT_FALSE(History::PlaybackMode());
  EXPECT_EQ(Toast(), u"请先退出虚拟登船");
  EXPECT_TRUE(targets_.calls.empty());
}

TEST_F(PlaybackTest, OpeningEntersPlaybackModeOnceAndClosingLeavesIt) {
  MakeDay("20231113", kDay - 86400);
  MakeDay("20231114", kDay);
  History::StartRecorder();
  MoveTarget(412000002, 60, 5);
  MoveOwn(60, 5);
  Playback::Open(anchor_);
  Playback* bar = Bar();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(History::PlaybackMode());
  EXPECT_FALSE(History::RecorderRunning());
  EXPECT_EQ(targets_.calls, (std::vector<std::string>{"suspend 0 1", "suspend 1 1", "stopSerial"}));
  {
    MutexLock lock(g_targetRegistry.mutex);
    EXPECT_TRUE(g_targetRegistry.targets.empty());
  }
  EXPECT_EQ(GetOwnShipStatus()[0], -1);
  EXPECT_EQ(PlaybackSession().files, (std::vector<std::string>{"20231113", "20231114"}));
  EXPECT_EQ(PlaybackSession().selectedFile, "20231114");
  EXPECT_TRUE(Enabled(Playback::kOpenId));
  EXPECT_FALSE(Enabled(Playback::kPlayId));
  EXPECT_FALSE(Enabled(Playback::kStopId));
  EXPECT_FALSE(Enabled(Playback::kSliderId));
  Paint();
  EXPECT_EQ(Text(Playback::kTimeId), u"00:00");
  EXPECT_EQ(Text(Playback::kOpenId), u"打开");
  // Shown again: nothing happens, and the shown bar keeps playback mode.
  Playback::Open(anchor_);
  EXPECT_EQ(Bar(), bar);
  EXPECT_TRUE(History::PlaybackMode());

  targets_.calls.clear();
  TapControl(Playback::kCloseId);
  EXPECT_EQ(Bar(), nullptr);
  EXPECT_FALSE(History::PlaybackMode());
  EXPECT_TRUE(History::RecorderRunning());
  EXPECT_TRUE(PlaybackSession().files.empty());
  // The feeds as the (default) settings say: the target server, and the
  // Wi-Fi source, which has no address yet.
  EXPECT_EQ(targets_.calls,
            (std::vector<std::string>{"add 0 targets.example 6801", "suspend 0 0", "suspend 1 0", "stopSerial"}));
}

TEST_F(PlaybackTest, PlayRefusesWithoutAFileAndAnUnlistedOne) {
  MakeDay("20231114", kDay);
  Playback::Open(anchor_);
  Choose("");  // "确定" without a row
  EXPECT_EQ(PlaybackSession().selectedFile, "");
  EXPECT_TRUE(Enabled(Playback::kPlayId));
  TapControl(Playback::kPlayId);
  EXPECT_EQ(Toast(), u"请选择要回放的历史轨迹文件");
  EXPECT_FALSE(History::PlaybackRunning());
  PlaybackSession().selectedFile = "20991231";
  TapControl(Playback::kPlayId);
  EXPECT_EQ(Toast(), u"打开历史回放文件失败");
  PlaybackSession().selectedFile = "notaday";
  TapControl(Playback::kPlayId);
  EXPECT_EQ(Toast(), u"打开历史回放文件失败");
  EXPECT_FALSE(History::PlaybackRunning());
}

TEST_F(PlaybackTest, PlayPauseResumeSpeedSeekStopAndTheEnd) {
  MakeDay("20231114", kDay);
  Playback::Open(anchor_);
  Choose("20231114");
  EXPECT_EQ(Text(Playback::kOpenId), u"20231114");
  TapControl(Playback::kPlayId);
  EXPECT_TRUE(History::PlaybackRunning());
  EXPECT_FALSE(Enabled(Playback::kOpenId));
  EXPECT_TRUE(Enabled(Playback::kStopId));
  Paint();
  EXPECT_EQ(Text(Playback::kTimeId).substr(0, 10), u"2023-11-14");

  TapControl(Playback::kPlayId);
  EXPECT_TRUE(History::PlaybackPaused());
  EXPECT_EQ(Toast(), u"历史回放暂停");
  clock_.AdvanceMs(3100);  // the toast goes (the playback is paused)
  root.OnTimer();
  root.OnTimer();
  TapControl(Playback::kPlayId);
  EXPECT_FALSE(History::PlaybackPaused());
  EXPECT_EQ(Toast(), u"");

  // Speed 128 through the choice.
  TapControl(Playback::kSpeedId);
  auto* choice =
      dynamic_cast<UI::SelectionForm*>(dynamic_cast<uiGroup*>(root.FindView(root.nextFormId() - 1))->children().at(0));
  ASSERT_NE(choice, nullptr);
  choice->list->selectionModel()->selected = 7;
  uiView* ok = choice->innerPack().FindView(UI::SelectionForm::kOkId);
  TapAt(PointF{ok->frame.Center().x + choice->innerPack().originX, ok->frame.Center().y + choice->innerPack().originY});
  EXPECT_EQ(Text(Playback::kSpeedId), u"128x");
  EXPECT_FLOAT_EQ(Bar()->speed, 128);

  // Seek to the middle of the recorded hour 10:00 .. 11:00, paused so that
  // the player does not move on at once.
  TapControl(Playback::kPlayId);
  ASSERT_TRUE(History::PlaybackPaused());
  Bar()->Seek(50.7f);
  EXPECT_EQ(History::Now(), kDay + 10 * 3600 + 1800);
  EXPECT_EQ(History::PlaybackProgress(), 50);

  TapControl(Playback::kStopId);
  EXPECT_EQ(Toast(), u"历史回放停止");
  EXPECT_FALSE(History::PlaybackRunning());
  EXPECT_TRUE(Enabled(Playback::kOpenId));
  EXPECT_FALSE(Enabled(Playback::kStopId));
  EXPECT_FALSE(Enabled(Playback::kSliderId));

  // Played to the end: the next paint says so.
  TapControl(Playback::kPlayId);
  ASSERT_TRUE(History::PlaybackRunning());
  PlayToEnd();
  ASSERT_TRUE(History::PlaybackFinished());
  Paint();
  EXPECT_EQ(Toast(), u"历史回放结束");
  EXPECT_FALSE(Enabled(Playback::kSliderId));
  EXPECT_TRUE(Enabled(Playback::kOpenId));
  EXPECT_TRUE(Enabled(Playback::kPlayId));
}

// A minute recorded in the evening, played by the bar from 00:00 at 1x: the
// slider follows the replay from 0 at the first record to 100 at the last,
// one recorded second a wall-clock second; released at 50 it goes on from
// the minute's middle.
TEST_F(PlaybackTest, TheSliderFollowsAShortEveningRecordingAndSeeksWithinIt) {
  const int64_t evening = kDay + 19 * 3600 + 30 * 60;
  {
    HistoryDb db;
    ASSERT_TRUE(db.OpenDay(History::DayFilePath("20231114"), true));
    for (int64_t s = 0; s <= 60; ++s) db.AddOwnRow(evening + s, OwnRowBlock(60000000 + int32_t(s)));
  }
  std::atomic<int> steps{0};
  History::SetStepObserver([&steps](const History::PlayedStep&) { ++steps; });
  Playback::Open(anchor_);
  Choose("20231114");
  TapControl(Playback::kPlayId);
  ASSERT_TRUE(History::PlaybackRunning());
  auto* slider = dynamic_cast<uiSliderView*>(Bar()->innerPack().FindView(Playback::kSliderId));
  ASSERT_NE(slider, nullptr);
  // What the next paint shows once the step has played; the player then
  // waits for the next wall-clock second.
  auto shownAfterStep = [&](int step, float& value, std::u16string& time) {
    ASSERT_TRUE(test::WaitFor([&] { return steps.load() >= step; }, 120000)) << "step " << step;
    Paint();
    value = slider->value;
    time = Text(Playback::kTimeId);
  };
  std::vector<float> values(62);
  std::u16string time;
  for (int step = 1; step <= 61; ++step) {
    ASSERT_NO_FATAL_FAILURE(shownAfterStep(step, values[step], time));
    AdvanceS(1);
  }
  EXPECT_EQ(time, u"2023-11-14 19:31:00");
  EXPECT_FLOAT_EQ(values[1], 0);
  EXPECT_FLOAT_EQ(values[16], 25);  // 15 s of the 60
  EXPECT_FLOAT_EQ(values[31], 50);
  EXPECT_FLOAT_EQ(values[61], 100);
  for (int step = 2; step <= 61; ++step) EXPECT_GE(values[step], values[step - 1]) << step;

  // Again from the start; after ten seconds the slider is released at 50.
  TapControl(Playback::kStopId);
  steps = 0;
  TapControl(Playback::kPlayId);
  for (int step = 1; step <= 10; ++step) {
    ASSERT_NO_FATAL_FAILURE(shownAfterStep(step, values[step], time));
    if (step < 10) AdvanceS(1);
  }
  EXPECT_EQ(time, u"2023-11-14 19:30:09");
  EXPECT_FLOAT_EQ(values[10], 15);
  Bar()->Seek(50);
  EXPECT_EQ(History::Now(), evening + 30) << "the middle of the recorded minute";
  AdvanceS(1);
  ASSERT_NO_FATAL_FAILURE(shownAfterStep(11, values[11], time));
  EXPECT_EQ(time, u"2023-11-14 19:30:30");
  EXPECT_FLOAT_EQ(values[11], 50);
}

}  // namespace
}  // namespace Velmar

namespace Velmar {
namespace {

// The own ship's and every target's "kind mmsi lat lon" lines of what
// nav_tool feed prints, or of the program's own state.
std::vector<std::string> StateLines(const std::string& printed) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < printed.size()) {
    size_t end = printed.find('\n', start);
    if (end == std::string::npos) end = printed.size();
    const std::string line = printed.substr(start, end - start);
    start = end + 1;
    for (const char* kind : {"{\"kind\":\"own\"", "{\"kind\":\"target\""}) {
      if (line.rfind(kind, 0) != 0) continue;
      auto field = [&](const std::string& key) {
        const size_t at = line.find("\"" + key + "\":");
        return at == std::string::npos
                   ? std::string("?")
                   : line.substr(at + key.size() + 3,
                                 line.find_first_of(",}", at + key.size() + 3) - (at + key.size() + 3));
      };
      out.push_back(std::string(kind + 9, std::strchr(kind + 9, '"')) + " " + field("mmsi") + " " + field("lat") + " " +
                    field("lon"));
    }
  }
  return out;
}

std::vector<std::string> ProgramStateLines() NO_THREAD_SAFETY_ANALYSIS {
  std::vector<std::string> out;
  {
    MutexLock lock(g_ownShip.mutex);
    out.push_back("own " + std::to_string(g_ownShip.record.mmsi) + " " + std::to_string(g_ownShip.record.lat) + " " +
                  std::to_string(g_ownShip.record.lon));
  }
  MutexLock lock(g_targetRegistry.mutex);
  for (const auto& t : g_targetRegistry.targets) {
    out.push_back("target " + std::to_string(t->mmsi) + " " + std::to_string(t->lat) + " " + std::to_string(t->lon));
  }
  return out;
}

std::string RunCommand(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// A day recorded by nav_tool from the u-blox receiver log (in four parts, so
// the recorder passes several times), with two ships' reports in each part,
// played by the bar at 128x from 00:00 to its end: the own ship and the
// targets end where nav_tool play leaves them.
TEST_F(PlaybackTest, PlayingADayToItsEndLeavesWhatNavToolPlayLeaves) {
  const std::string tool = std::string(PELORIN_BINARY_DIR) + "/tools/nav_tool/nav_tool";
  const std::string log = std::string(PELORIN_SOURCE_DIR) + "/tests/data/nmea/ublox-neo-m9n-nmea.log";
  if (!std::filesystem::exists(tool) || !std::filesystem::exists(log)) GTEST_SKIP() << "no nav_tool or log";
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const size_t part = lines.size() / 4 + 1;
  std::string feeder = "(";
  for (int p = 0; p < 4; ++p) {
    std::ofstream out(home_.File("part" + std::to_string(p)));
    for (size_t i = part * p; i < std::min(lines.size(), part * (p + 1)); ++i) out << lines[i] << "\n";
    // Two ships a little east of the own ship (38.11 N 122.63 W), moving north.
    for (uint32_t m = 0; m < 2; ++m) {
      out << test::AisSentence(
                 test::PositionPayload(367500001 + m, 0, 80, -73576000 + 3000 * int32_t(m), 22866000 + 500 * p, 0, 0))
          << "\r\n";
    }
    feeder += "cat '" + home_.File("part" + std::to_string(p)) + "'; sleep 0.4; ";
  }
  feeder += ")";
  const std::string env = "TZ=UTC0 PELORIN_HOME='" + home_.path() + "' ";
  RunCommand(feeder + " | " + env + "'" + tool + "' record --log-time");
  const std::vector<std::string> expected =
      StateLines(RunCommand(env + "'" + tool + "' play 20200711 --speed 128 --final"));
  ASSERT_GE(expected.size(), 3u) << "the own ship and both targets";

  Playback::Open(anchor_);
  Choose("20200711");
  History::SetSpeed(128);
  TapControl(Playback::kPlayId);
  ASSERT_TRUE(History::PlaybackRunning());
  PlayToEnd();
  ASSERT_TRUE(History::PlaybackFinished());
  EXPECT_EQ(ProgramStateLines(), expected);
  Paint();
  EXPECT_EQ(Toast(), u"历史回放结束");
}

}  // namespace
}  // namespace Velmar
