#include "nav/plan_store.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "nav/plan_document.h"
#include "net/source_watch.h"
#include "net/biz_client.h"
#include "net/net_manager.h"
#include "net/retired_clients.h"
#include "tests/support/fake_redis_peer.h"
#include "tests/support/log_lines.h"
#include "tests/support/net_thread_support.h"
#include "tests/support/redis_server.h"

namespace Velmar {
namespace {

using test::WaitFor;

constexpr char kPassword[] = "qormvt8457";

std::string SpaceOf() { return GetSpaceDocument().spaceName; }

// A plan document of that many plans.
std::string PlansOf(size_t count) {
  std::string items;
  for (size_t i = 0; i < count; ++i) items += i == 0 ? "{}" : ",{}";
  return R"({"spaceName":"harbour","items":[)" + items + "]}";
}

TEST(PlanMessageTest, NonJsonOrTooMuchChangesNothingAndAMalformedDocumentEmptiesThePlans) {
  DropBizClient();
  EXPECT_EQ("", OnPlanMessage(
                    R"({"spaceName":"harbour","lastTime":7,"defaultColor":[1,2,3],"items":[{"mmsi":412000001},5]})"));
  PlanDocument doc = GetSpaceDocument();
  EXPECT_EQ("harbour", doc.spaceName);
  EXPECT_EQ(7, doc.lastTime);
  EXPECT_EQ(Color(1, 2, 3, 255), doc.defaultColor);
  ASSERT_EQ(1u, doc.items.size());
  EXPECT_EQ(412000001u, doc.items[0].mmsi);
  EXPECT_EQ(1u, doc.mmsis.count(412000001));
  EXPECT_EQ("a bulk string that is not JSON", OnPlanMessage("{not json"));
  EXPECT_EQ(1u, GetSpaceDocument().items.size());
  // A document beyond the bounds of one from outside is refused like text
  // that is not JSON: the plans in use stay.
  EXPECT_EQ("", OnPlanMessage(PlansOf(kMaxPlanItems)));
  EXPECT_EQ(kMaxPlanItems, GetSpaceDocument().items.size());
  EXPECT_EQ("a plan document of more than 10000 ship plans", OnPlanMessage(PlansOf(kMaxPlanItems + 1)));
  EXPECT_EQ("JSON nested more than 64 levels deep", OnPlanMessage(std::string(100, '[')));
  EXPECT_EQ(kMaxPlanItems, GetSpaceDocument().items.size());
  EXPECT_EQ("JSON that is not a plan document", OnPlanMessage("[1,2]"));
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

// The plan server's changes in the log, once each although both of the
// client's connections go through them: nothing listening, a real
// redis-server coming up, going away, and still away at the next attempt.
// Attempts follow the frozen clock, so each round is the test's to start.
TEST(PlanServerLogTest, EachChangeOfTheServerIsSaidOnce) {
  ScopedManualClock clock;
  test::LogLines log;
  PlanServerWatch().SetLogSink(log.Sink());
  NetManager::Instance().Start();
  const uint16_t port = test::UnusedLoopbackPort();
  test::RedisServer server(port, kPassword);
  SetPlanServer({"127.0.0.1", port});
  const std::string name = "plan server tcp:127.0.0.1:" + std::to_string(port);
  const std::string refused = name + " cannot be reached: Connection refused (trying again)";

  UpdateBizClientFor(2, "harbour");
  EXPECT_TRUE(log.WaitForText(refused, 120000));
  ASSERT_TRUE(server.Start()) << "redis-server did not start";
  clock.AdvanceMs(6000);
  // Both connections up: the subscription and the document's fetch.
  EXPECT_TRUE(WaitFor(
      [&] {
        const std::string clients = server.CallBulk({"CLIENT", "LIST"});
        return clients.find("cmd=subscribe") != std::string::npos && clients.find("cmd=get") != std::string::npos;
      },
      120000));
  EXPECT_TRUE(log.WaitForText(name + " connected", 120000));
  server.Kill();
  EXPECT_TRUE(log.WaitForText(name + " lost: ", 120000));
  clock.AdvanceMs(6000);
  EXPECT_TRUE(log.WaitForCount(4, 120000));
  // Once the client is gone nothing more comes: what was said is all.
  DropBizClient();
  const std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(4u, lines.size()) << ::testing::PrintToString(lines);
  EXPECT_EQ(refused, lines[0]);
  EXPECT_EQ(name + " connected", lines[1]);  // its first connection
  EXPECT_EQ(0u, lines[2].rfind(name + " lost: ", 0)) << lines[2];
  EXPECT_EQ(refused, lines[3]);
  NetManager::Instance().Stop();
  RetiredClients::Instance().Reap();
  SetPlanServer({});
  PlanServerWatch().SetLogSink(nullptr);
}

// A plan server that misbehaves for a good while and then comes back, as the
// log says it: the failure once, with the address and why, although each
// attempt meets it again; then "connected" once the server answers right,
// and the document is taken. The peers: the fake for what no real server
// does, and a real redis-server that refuses the client's password.
TEST(PlanServerLogTest, AMisbehavingServerIsSaidOnceUntilItComesBack) {
  using Mode = test::FakeRedisPeer::Mode;
  const std::string document = R"({"spaceName":"harbour","items":[{"mmsi":1}]})";
  struct Case {
    std::optional<Mode> fake;  // none: a real redis-server with another password
    const char* told;          // the line after the server's name
  };
  const Case cases[] = {
      {Mode::kGarbage, " answers wrongly: AUTH: a reply that is not of the Redis protocol (trying again)"},
      {std::nullopt,
       " answers wrongly: AUTH: WRONGPASS invalid username-password pair or user is disabled. "
       "(trying again)"},
      {Mode::kHuge, " answers wrongly: AUTH: a reply of more than 20 MiB (trying again)"},
      {Mode::kSilent, " cannot be reached: no answer to AUTH within 20 s (trying again)"},
      {Mode::kTrickle,
       " cannot be reached: the answer to AUTH came too slowly (under 1 KiB/s after 20 s) (trying "
       "again)"},
  };
  ScopedManualClock clock;
  NetManager::Instance().Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.told);
    std::unique_ptr<test::FakeRedisPeer> fake;
    std::unique_ptr<test::RedisServer> real;
    uint16_t port = 0;
    if (c.fake) {
      fake = std::make_unique<test::FakeRedisPeer>(*c.fake);
      ASSERT_TRUE(fake->ok());
      fake->Set("harbour", document);
      port = fake->port();
    } else {
      port = test::UnusedLoopbackPort();
      real = std::make_unique<test::RedisServer>(port, "not-the-clients");
      ASSERT_TRUE(real->Start()) << "redis-server did not start";
      ASSERT_EQ("+OK", real->Call({"SET", "harbour", document}));
    }
    test::LogLines log;
    PlanServerWatch().SetLogSink(log.Sink());
    SetPlanServer({"127.0.0.1", port});
    const std::string name = "plan server tcp:127.0.0.1:" + std::to_string(port);
    UpdateBizClientFor(2, "harbour");
    // Two minutes of attempts, a second at a time.
    for (int s = 0; s < 120; ++s) {
      WaitFor([&] { return log.Count() > 1; }, 20);
      clock.AdvanceMs(1000);
    }
    EXPECT_EQ((std::vector<std::string>{name + c.told}), log.Lines());

    if (fake) {
      fake->SetMode(Mode::kWell);
    } else {
      ASSERT_EQ("+OK", real->Call({"CONFIG", "SET", "requirepass", kPassword}));
    }
    for (int s = 0; s < 120 && !WaitFor([] { return SpaceOf() == "harbour"; }, 50); ++s) {
      clock.AdvanceMs(1000);
    }
    EXPECT_EQ("harbour", SpaceOf()) << "the document is taken";
    // The link that answers right may not be the one that brought the
    // document: the other may still wait its turn on the program clock.
    for (int s = 0; s < 120 && !WaitFor([&] { return log.Has(name + " connected"); }, 50); ++s) {
      clock.AdvanceMs(1000);
    }
    EXPECT_TRUE(log.WaitForText(name + " connected", 10000));
    DropBizClient();
    EXPECT_EQ((std::vector<std::string>{name + c.told, name + " connected"}), log.Lines());
  }
  NetManager::Instance().Stop();
  RetiredClients::Instance().Reap();
  SetPlanServer({});
  PlanServerWatch().SetLogSink(nullptr);
}

// A plan server that answers one command wrongly and every other well, for
// 30 s, then well: the wrong answer is said once, with the server's address
// and the command; the server is never said connected meanwhile; its
// connections are closed and made again after a growing wait; once it
// answers well its document is asked for again, and taken, within 30 s, and
// only then is it said connected. One table of wrong answers per command.
class PlanServerAnswersTest : public ::testing::Test {
 protected:
  struct Wrong {
    std::string answer;  // the bytes that answer the command
    std::string told;    // what the log says after "answers wrongly: "
  };

  void SetUp() override { NetManager::Instance().Start(); }
  void TearDown() override {
    DropBizClient();
    NetManager::Instance().Stop();
    RetiredClients::Instance().Reap();
    SetPlanServer({});
    PlanServerWatch().SetLogSink(nullptr);
  }

  void ExpectEachSaidAndFollowed(const std::string& command, const std::vector<Wrong>& table) {
    const std::string document = R"({"spaceName":"harbour","items":[{"mmsi":1}]})";
    for (const Wrong& wrong : table) {
      SCOPED_TRACE(wrong.told);
      test::FakeRedisPeer peer(test::FakeRedisPeer::Mode::kWell);
      ASSERT_TRUE(peer.ok());
      peer.Set("harbour", document);
      peer.SetAnswer(command, wrong.answer);
      test::LogLines log;
      PlanServerWatch().SetLogSink(log.Sink());
      SetPlanServer({"127.0.0.1", peer.port()});
      const std::string name = "plan server tcp:127.0.0.1:" + std::to_string(peer.port());
      const std::string wrongLine = name + " answers wrongly: " + wrong.told + " (trying again)";
      const std::string connected = name + " connected";

      // The clock moves once the peer has answered all it was sent, so that
      // only the client's deadlines count, not the peer's pace.
      const auto second = [&] {
        EXPECT_TRUE(WaitFor([&] { return peer.Quiet(); }, 10000));
        clock_.AdvanceMs(1000);
      };
      UpdateBizClientFor(2, "harbour");
      ASSERT_TRUE(log.WaitForCount(1, 10000));
      for (int s = 0; s < 30; ++s) {
        WaitFor([] { return false; }, 40);
        second();
      }
      EXPECT_EQ((std::vector<std::string>{wrongLine}), log.Lines());
      // The first pair and the attempts more than 5 s, 10 s and 20 s after.
      EXPECT_GE(peer.Accepted(), 3u) << "the link is made again";
      EXPECT_LE(peer.Accepted(), 6u) << "with a growing wait";

      const size_t gets = peer.Commands("GET");
      peer.SetAnswer(command, "");
      const auto followed = [&] { return peer.Commands("GET") > gets && SpaceOf() == "harbour" && log.Has(connected); };
      int waitedS = 0;
      while (waitedS < 30 && !WaitFor(followed, 100)) {
        second();
        ++waitedS;
      }
      EXPECT_TRUE(WaitFor(followed, 5000)) << "asked for and taken within 30 s of answering well";
      DropBizClient();
      EXPECT_EQ((std::vector<std::string>{wrongLine, connected}), log.Lines());
    }
  }

  ScopedManualClock clock_;
};

// A simple string or error of 10 MB: refused once it passes 4 KiB.
std::string TenMegabyteLine(char type) { return type + std::string(10 * 1000 * 1000, 'x') + "\r\n"; }

// A bulk string holding the text.
std::string Bulk(const std::string& text) { return "$" + std::to_string(text.size()) + "\r\n" + text + "\r\n"; }

TEST_F(PlanServerAnswersTest, WrongAnswersToAuth) {
  ExpectEachSaidAndFollowed("AUTH", {
                                        {"-ERR not now\r\n", "AUTH: ERR not now"},
                                        {"-MOVED 3999 127.0.0.1:6381\r\n", "AUTH: MOVED 3999 127.0.0.1:6381"},
                                        {"+X\r\n", R"(AUTH: the simple string "X" where OK belongs)"},
                                        {"$2\r\nOK\r\n", "AUTH: a bulk string where OK belongs"},
                                        {":1\r\n", "AUTH: an integer where OK belongs"},
                                        {"$-1\r\n", "AUTH: a null where OK belongs"},
                                        {TenMegabyteLine('+'), "AUTH: a simple string or error of more than 4 KiB"},
                                    });
}

TEST_F(PlanServerAnswersTest, WrongAnswersToSubscribe) {
  const std::string belongs = R"( where the confirmation of channel "harbour" belongs)";
  ExpectEachSaidAndFollowed(
      "SUBSCRIBE",
      {
          {"-ERR no subscriptions here\r\n", "SUBSCRIBE: ERR no subscriptions here"},
          {"+X\r\n", "SUBSCRIBE: a simple string" + belongs},
          {"*3\r\n$9\r\nsubscribe\r\n$5\r\nother\r\n:1\r\n", R"(SUBSCRIBE: ["subscribe", "other", 1])" + belongs},
          {"*3\r\n$10\r\npsubscribe\r\n$7\r\nharbour\r\n:1\r\n",
           R"(SUBSCRIBE: ["psubscribe", "harbour", 1])" + belongs},
          {"*2\r\n$9\r\nsubscribe\r\n$7\r\nharbour\r\n", "SUBSCRIBE: an array" + belongs},
          {TenMegabyteLine('-'), "SUBSCRIBE: a simple string or error of more than 4 KiB"},
      });
}

TEST_F(PlanServerAnswersTest, WrongAnswersToGet) {
  ExpectEachSaidAndFollowed("GET", {
                                       {"-MOVED 3999 127.0.0.1:6381\r\n", "GET: MOVED 3999 127.0.0.1:6381"},
                                       {"+X\r\n", "GET: a simple string where a document belongs"},
                                       {":7\r\n", "GET: an integer where a document belongs"},
                                       {"*1\r\n$2\r\n{}\r\n", "GET: an array where a document belongs"},
                                       {"$8\r\nnot json\r\n", "GET: a bulk string that is not JSON"},
                                       {"$5\r\n[1,2]\r\n", "GET: JSON that is not a plan document"},
                                       {Bulk(std::string(100, '[')), "GET: JSON nested more than 64 levels deep"},
                                       {"$30000000\r\n", "GET: a reply of more than 20 MiB"},
                                       {TenMegabyteLine('+'), "GET: a simple string or error of more than 4 KiB"},
                                   });
}

// The same against a real redis-server: a key of another type is answered
// with an error, said with the command; once the key holds the document
// again, the next attempt takes it and the server is said connected.
TEST_F(PlanStoreTest, AKeyOfAnotherTypeIsSaidAndTheDocumentTakenOnceItIsBack) {
  test::LogLines log;
  PlanServerWatch().SetLogSink(log.Sink());
  const std::string name = "plan server tcp:127.0.0.1:" + std::to_string(port_);
  ASSERT_EQ(":1", server_.Call({"LPUSH", "harbour", "x"}));
  UpdateBizClientFor(2, "harbour");
  const std::string wrong =
      name + " answers wrongly: GET: WRONGTYPE Operation against a key holding the wrong kind of value (trying again)";
  EXPECT_TRUE(log.WaitForText(wrong, 10000));
  ASSERT_EQ(":1", server_.Call({"DEL", "harbour"}));
  ASSERT_EQ("+OK", server_.Call({"SET", "harbour", R"({"spaceName":"harbour","items":[{"mmsi":1}]})"}));
  for (int s = 0; s < 30 && !WaitFor([] { return SpaceOf() == "harbour"; }, 50); ++s) clock_.AdvanceMs(1000);
  EXPECT_EQ("harbour", SpaceOf());
  EXPECT_TRUE(log.WaitForText(name + " connected", 5000));
  DropBizClient();
  EXPECT_EQ((std::vector<std::string>{wrong, name + " connected"}), log.Lines());
  PlanServerWatch().SetLogSink(nullptr);
}

}  // namespace
}  // namespace Velmar
