// Map-tip plan rows from a plan document that a real redis-server publishes
// to the program's plan client on the running network thread.
#include <gtest/gtest.h>

#include <string>

#include "net/net_manager.h"
#include "net/retired_clients.h"
#include "screens/info/map_tips.h"
#include "screens/info/pilot_view.h"
#include "tests/screens/info/tip_fixture.h"
#include "tests/support/net_thread_support.h"
#include "tests/support/redis_server.h"

namespace Velmar {
namespace {

constexpr char kPassword[] = "qormvt8457";  // the password the plan client sends
constexpr uint32_t kShip = 419000001;

class TipPlanServerTest : public test::TipTest {
 protected:
  void SetUp() override {
    TipTest::SetUp();
    NetManager::Instance().Start();
    ASSERT_TRUE(server_.Start()) << "redis-server did not start";
    SetPlanServer({"127.0.0.1", port_});
  }
  void TearDown() override {
    DropBizClient();
    NetManager::Instance().Stop();
    RetiredClients::Instance().Reap();
    SetPlanServer({});
    TipTest::TearDown();
  }

  uint16_t port_ = test::UnusedLoopbackPort();
  test::RedisServer server_{port_, kPassword};
};

TEST_F(TipPlanServerTest, RowsFollowThePublishedPlans) {
  ASSERT_EQ("+OK", server_.Call({"SET", "harbour", Plans(kShip, 1700003600, 1700010800)}));
  UpdateBizClientFor(2, "harbour");
  ASSERT_TRUE(test::WaitFor([] { return GetSpaceDocument().items.size() == 3; })) << "fetched on connection";
  UI::MapTips* tip = NewTip(100, 300, kShip, true);
  ASSERT_EQ(tip->pilotRows.size(), 2u);
  auto* row = dynamic_cast<UI::PilotView*>(root.FindView(kShip + 1700003600u));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(UI::PilotView::PilotsText(row->plan), u"张三,李四");

  // A new document with one plan moved: the tip shown again has its rows anew.
  ASSERT_EQ("+OK", server_.Call({"SET", "harbour", Plans(kShip, 1700003600, 1700014400)}));
  ASSERT_TRUE(server_.PublishToSubscriber("harbour", "AddOrUpdate"));
  ASSERT_TRUE(test::WaitFor([] {
    const PlanDocument doc = GetSpaceDocument();
    return doc.items.size() == 3 && doc.items[1].planTime == 1700014400;
  }));
  tip->UpdateShipTip(100, 300, kShip);
  EXPECT_EQ(tip->pilotRows.size(), 2u);
  EXPECT_EQ(root.FindView(kShip + 1700010800u), nullptr);
  auto* moved = dynamic_cast<UI::PilotView*>(root.FindView(kShip + 1700014400u));
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->plan.dynamic, "移泊");
  EXPECT_GT(moved->frame.top, tip->frame.bottom);
}

}  // namespace
}  // namespace Velmar
