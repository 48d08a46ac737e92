#pragma once

// Map tips in the card fixture's root as the chart window shows them: made,
// added to the root group, shown at a window point and laid out, with the
// main chart 800 x 600 pixels and the plan document given as a message.

#include <string>

#include "nav/plan_store.h"
#include "nav/ship_db_sync.h"
#include "net/task_manager.h"
#include "tests/support/fake_ships_server.h"
#include "tests/support/net_thread_support.h"
#include "screens/info/map_tips.h"
#include "tests/screens/info/card_fixture.h"
#include "view/chart.h"

namespace Velmar::test {

class TipTest : public CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    SetMainChartSize(800, 600);
    MainChart().ChangeView([](ChartViewParams& v) { v.SetRotation(0); });
    UI::MapTips::lastCentreAttempt = 0;
    DropBizClient();
    // The online searches of unnamed ships go to a fake ships server.
    SetShipsServer({"127.0.0.1", ships_.port()});
  }
  void TearDown() override {
    // No search may outlive the test's clock.
    TaskManager::Instance().Shutdown();
    SetShipsServer({});
    DropBizClient();
    CardTest::TearDown();
  }

  // Runs the background searches to their end.
  static bool FinishSearches() {
    return WaitFor([] {
      TaskManager& tasks = TaskManager::Instance();
      tasks.Pump();
      for (uint32_t m = 414000000; m < 414000010; ++m) {
        if (tasks.HasTask(int32_t(m))) return false;
      }
      return true;
    });
  }

  // A new tip as the window makes it; each gets its own id from the clock.
  UI::MapTips* NewTip(float x, float y, uint32_t mmsi, bool ship) {
    clock_.AdvanceMs(1);
    auto* tip = new UI::MapTips();
    EXPECT_TRUE(root.AddView(tip));
    if (ship) {
      tip->ShowShip(x, y, mmsi);
    } else {
      tip->ShowPoint(x, y);
    }
    root.Layout();
    return tip;
  }

  // The window's frame of a view of the tip's pack.
  static RectF InTip(UI::MapTips* tip, uint32_t id) {
    uiView* v = tip->innerPack().FindView(id);
    if (!v) return RectF{};
    const float x = tip->innerPack().originX;
    const float y = tip->innerPack().originY;
    return RectF{v->frame.left + x, v->frame.top + y, v->frame.right + x, v->frame.bottom + y};
  }
  void TapIn(UI::MapTips* tip, uint32_t id) {
    const PointF c = InTip(tip, id).Center();
    Tap(c.x, c.y);
  }

  FakeShipsServer ships_;

  // Two plans of one ship (and one of another) as the plan channel gives them.
  static std::string Plans(uint32_t mmsi, int64_t firstTime, int64_t secondTime) {
    const std::string m = std::to_string(mmsi);
    return R"({"spaceName":"harbour","items":[{"mmsi":)" + m + R"(,"nameZH":"远洋之星","planTime":)" +
           std::to_string(firstTime) +
           R"(,"dynamic":"进港","startPos":"A1","endPos":"B2","pilots":["张三","李四"]},{"mmsi":)" + m +
           R"(,"nameZH":"远洋之星","planTime":)" + std::to_string(secondTime) +
           R"(,"dynamic":"移泊","startPos":"B2","pilots":[]},{"mmsi":999000001,"planTime":5}]})";
  }
};

}  // namespace Velmar::test
