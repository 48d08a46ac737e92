#include "nav/plan_store.h"

#include <gtest/gtest.h>

#include <string>

#include "core/clock.h"
#include "net/biz_client.h"
#include "net/net_manager.h"
#include "net/retired_clients.h"
#include "tests/support/net_thread_support.h"
#include "tests/support/redis_server.h"

namespace Velmar {
namespace {

using test::WaitFor;

constexpr char kPassword[] = "qormvt8457";

std::string SpaceOf() { return GetSpaceDocument().spaceName; }

TEST(PlanMessageTest, NonJsonChangesNothingAndAMalformedDocumentEmptiesThePlans) {
  DropBizClient();
  OnPlanMessage(R"({"spaceName":"harbour","lastTime":7,"defaultColor":[1,2,3],"items":[{"mmsi":412000001},5]})");
  PlanDocument doc = GetSpaceDocument();
  EXPECT_EQ("harbour", doc.spaceName);
  EXPECT_EQ(7, doc.lastTime);
  EXPECT_EQ(Color(1, 2, 3, 255), doc.defaultColor);
  ASSERT_EQ(1u, doc.items.size());
  EXPECT_EQ(412000001u, doc.items[0].mmsi);
  EXPECT_EQ(1u, doc.mmsis.count(412000001));
  OnPlanMessage("{not json");
  EXPECT_EQ(1u, GetSpaceDocument().items.size());
  OnPlanMessage("[1,2]");
  doc = GetSpaceDocument();
  EXPECT_TRUE(doc.items.empty());
  EXPECT_EQ("", doc.spaceName);
  EXPECT_EQ("1.1", doc.formatVersion);
}

// Against a real redis-server; reconnection spacing runs on a frozen clock.
class PlanStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NetManager::Instance().Start();
    ASSERT_TRUE(server_.Start()) << "redis-server did not start";
    SetPlanServer({"127.0.0.1", port_});
  }
  void TearDown() override {
    DropBizClient();
    NetManager::Instance().Stop();
    RetiredClients::Instance().Reap();
    SetPlanServer({});
  }

  ScopedManualClock clock_;
  uint16_t port_ = test::UnusedLoopbackPort();
  test::RedisServer server_{port_, kPassword};
};

TEST_F(PlanStoreTest, FollowsTheSpaceAndItsMessages) {
  ASSERT_EQ("+OK", server_.Call({"SET", "harbour", R"({"spaceName":"harbour","items":[{"mmsi":1}]})"}));
  UpdateBizClientFor(2, "harbour");
  ASSERT_TRUE(WaitFor([] { return SpaceOf() == "harbour"; })) << "fetched on connection";
  const std::shared_ptr<BizClient> client = CurrentBizClient();
  UpdateBizClientFor(2, "harbour");
  EXPECT_EQ(client, CurrentBizClient()) << "the same space keeps its client";

  ASSERT_EQ("+OK", server_.Call({"SET", "harbour", R"({"spaceName":"harbour","items":[{"mmsi":1},{"mmsi":2}]})"}));
  ASSERT_TRUE(server_.PublishToSubscriber("harbour", "AddOrUpdate"));
  ASSERT_TRUE(WaitFor([] { return GetSpaceDocument().items.size() == 2; }));

  ASSERT_EQ("+OK", server_.Call({"SET", "harbour", "7"}));
  ASSERT_TRUE(server_.PublishToSubscriber("harbour", "AddOrUpdate"));
  ASSERT_TRUE(WaitFor([] { return GetSpaceDocument().items.empty(); })) << "a malformed document empties the plans";

  UpdateBizClientFor(2, "anchorage");
  EXPECT_NE(client, CurrentBizClient());
  EXPECT_EQ("anchorage", SubscribedSpace());
  EXPECT_TRUE(GetSpaceDocument().items.empty());

  UpdateBizClientFor(1, "anchorage");
  EXPECT_EQ(nullptr, CurrentBizClient());
  EXPECT_EQ("", SubscribedSpace());
}

}  // namespace
}  // namespace Velmar
