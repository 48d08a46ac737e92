#include "net/biz_client.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "core/clock.h"
#include "net/net_manager.h"
#include "net/retired_clients.h"
#include "tests/support/net_thread_support.h"
#include "tests/support/redis_server.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace Velmar {
namespace {

using test::Command;
using test::RedisServer;

using test::LoopbackListener;
using test::PeerCloses;
using test::ReadUntil;
using test::WaitFor;
using test::WriteAll;

// Collects what the value callable receives on the network thread.
struct Documents {
  std::mutex mutex;
  std::vector<std::string> texts;  // mutex

  void Attach(BizClient& biz) {
    biz.value = [this](std::string_view text) {
      std::lock_guard<std::mutex> lock(mutex);
      texts.emplace_back(text);
    };
  }
  bool Has(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return texts.size();
  }
};

class BizClientTest : public ::testing::Test {
 protected:
  void SetUp() override { NetManager::Instance().Start(); }
  void TearDown() override {
    NetManager::Instance().Stop();
    RetiredClients::Instance().Reap();
  }
};

bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

TEST_F(BizClientTest, FetchesAtConnectAndOnAddOrUpdateAgainstAFakeServer) {
  LoopbackListener listener;
  Documents docs;
  BizClient biz;
  docs.Attach(biz);
  biz.StartRedis("127.0.0.1", "pw", {"space1"}, listener.port());

  const std::string auth = Command({"AUTH", "pw"});
  const std::string get = Command({"GET", "space1"});
  const std::string subscribe = Command({"SUBSCRIBE", "space1"});
  int getPeer = -1;
  int subPeer = -1;
  for (int i = 0; i < 2; ++i) {
    const int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    std::string got;
    ASSERT_TRUE(ReadUntil(peer, got, [&](const std::string& s) {
      return s.size() >= auth.size() + std::min(get.size(), subscribe.size()) &&
             (Contains(s, get) || Contains(s, subscribe));
    }));
    if (Contains(got, get)) {
      EXPECT_EQ(got, auth + get);
      getPeer = peer;
    } else {
      EXPECT_EQ(got, auth + subscribe);
      subPeer = peer;
    }
  }
  ASSERT_GE(getPeer, 0);
  ASSERT_GE(subPeer, 0);

  // The AUTH status is ignored; the document goes to the value callable.
  ASSERT_TRUE(WriteAll(getPeer, "+OK\r\n$8\r\n{\"v\":1}\n\r\n$-1\r\n"));
  ASSERT_TRUE(WaitFor([&] { return docs.Has("{\"v\":1}\n"); }));

  ASSERT_TRUE(
      WriteAll(subPeer, "+OK\r\n" + Command({"subscribe", "space1"}) + Command({"message", "space1", "Removed"})));
  std::string none;
  EXPECT_FALSE(ReadUntil(
      getPeer, none, [](const std::string& s) { return !s.empty(); }, 300))
      << "a message other than AddOrUpdate changes nothing";

  ASSERT_TRUE(WriteAll(subPeer, Command({"message", "space1", "AddOrUpdate"})));
  std::string again;
  ASSERT_TRUE(ReadUntil(getPeer, again, [&](const std::string& s) { return s.size() >= get.size(); }));
  EXPECT_EQ(again, get);

  // A bad type byte drops the subscribing connection; it comes straight back
  // and subscribes again.
  ASSERT_TRUE(WriteAll(subPeer, "_\r\n"));
  EXPECT_TRUE(PeerCloses(subPeer, 5000));
  ::close(subPeer);
  const int newSub = listener.Accept();
  ASSERT_GE(newSub, 0);
  std::string resubscribed;
  ASSERT_TRUE(ReadUntil(newSub, resubscribed,
                        [&](const std::string& s) { return s.size() >= auth.size() + subscribe.size(); }));
  EXPECT_EQ(resubscribed, auth + subscribe);

  biz.StopRedis();
  EXPECT_TRUE(PeerCloses(getPeer, 5000));
  EXPECT_TRUE(PeerCloses(newSub, 5000));
  EXPECT_FALSE(biz.GetKey("space1"));
  ::close(getPeer);
  ::close(newSub);
  EXPECT_EQ(docs.Count(), 1u);
}

TEST_F(BizClientTest, NoPasswordAndNoKeysMakeOneSilentConnection) {
  LoopbackListener listener;
  BizClient biz;
  biz.StartRedis("127.0.0.1", "", {}, listener.port());
  const int peer = listener.Accept();
  ASSERT_GE(peer, 0);
  std::string got;
  EXPECT_FALSE(ReadUntil(
      peer, got, [](const std::string& s) { return !s.empty(); }, 300));
  EXPECT_EQ(listener.Accept(100), -1) << "no subscribing connection without keys";
  // A GET asked for by hand still goes out.
  ASSERT_TRUE(biz.GetKey("k"));
  ASSERT_TRUE(ReadUntil(peer, got, [](const std::string& s) { return s.size() >= 20; }));
  EXPECT_EQ(got, Command({"GET", "k"}));
  biz.StopRedis();
  ::close(peer);
}

TEST(BizClientStoppedTest, StopReturnsWhenTheNetworkThreadIsNotRunning) {
  ASSERT_FALSE(NetManager::Instance().IsRunning());
  RetiredClients& retired = RetiredClients::Instance();
  const size_t before = retired.size();
  {
    BizClient biz;
    biz.StartRedis("127.0.0.1", "pw", {"a", "b"}, 1);
    biz.StopRedis();
    EXPECT_FALSE(biz.GetKey("a"));
    EXPECT_EQ(retired.size(), before + 2);
  }
  retired.Reap();
  EXPECT_EQ(retired.size(), 0u);
}

// Reconnect spacing is driven by a frozen clock, which outlives the thread.
class BizClientRedisTest : public BizClientTest {
 protected:
  ScopedManualClock clock_;
};

// A reply the client refuses drops the connection, and the owner's log is
// told why: a bulk string declared beyond the reply limit (refused before
// any storage is set aside for it), or bytes that are not of the protocol.
TEST_F(BizClientRedisTest, ARefusedReplyIsToldAsALostLinkWithWhy) {
  LoopbackListener listener;
  std::mutex mutex;
  std::vector<std::string> said;  // mutex
  BizClient biz;
  biz.connected = [&](RedisCli&) {
    std::lock_guard<std::mutex> lock(mutex);
    said.push_back("connected");
  };
  biz.linkEvents.lost = [&](const std::string& host, uint16_t port, const std::string& why) {
    std::lock_guard<std::mutex> lock(mutex);
    said.push_back(host + ":" + std::to_string(port) + " lost: " + why);
  };
  biz.StartRedis("127.0.0.1", "", {}, listener.port());
  const auto saidCount = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return said.size();
  };
  const std::string where = "127.0.0.1:" + std::to_string(listener.port());
  size_t expected = 0;
  for (const char* reply : {"$30000000\r\n", "_\r\n"}) {
    const int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(WaitFor([&] { return saidCount() > expected; })) << "connected";
    ASSERT_TRUE(WriteAll(peer, reply));
    EXPECT_TRUE(PeerCloses(peer, 5000));
    ::close(peer);
    ASSERT_TRUE(WaitFor([&] { return saidCount() > expected + 1; })) << "lost";
    expected += 2;
  }
  biz.StopRedis();
  // The client came straight back after each drop (it may have connected a
  // third time before it stopped).
  std::lock_guard<std::mutex> lock(mutex);
  said.resize(std::min<size_t>(said.size(), 4));
  EXPECT_EQ(said, (std::vector<std::string>{"connected", where + " lost: a reply of more than 20 MiB", "connected",
                                            where + " lost: a reply that is not of the Redis protocol"}));
}

TEST_F(BizClientRedisTest, FollowsARealServerThroughARestart) {
  const uint16_t port = test::UnusedLoopbackPort();
  const std::string password = "s3cret-plans";
  RedisServer server(port, password);
  ASSERT_TRUE(server.Start()) << "redis-server did not start";
  ASSERT_EQ(server.Call({"SET", "space1", "{\"plans\":1}"}), "+OK");

  Documents docs;
  BizClient biz;
  docs.Attach(biz);
  biz.StartRedis("127.0.0.1", password, {"space1"}, port);
  ASSERT_TRUE(WaitFor([&] { return docs.Has("{\"plans\":1}"); }, 10000)) << "authenticated GET at connect";

  ASSERT_EQ(server.Call({"SET", "space1", "{\"plans\":2}"}), "+OK");
  ASSERT_TRUE(server.PublishToSubscriber("space1", "AddOrUpdate"));
  ASSERT_TRUE(WaitFor([&] { return docs.Has("{\"plans\":2}"); }, 10000));

  server.Kill();
  ASSERT_TRUE(server.Start());
  ASSERT_EQ(server.Call({"SET", "space1", "{\"plans\":3}"}), "+OK");
  clock_.AdvanceMs(6000);  // past the reconnect spacing
  ASSERT_TRUE(WaitFor([&] { return docs.Has("{\"plans\":3}"); }, 10000))
      << "the fetching connection came back and fetched again";

  ASSERT_EQ(server.Call({"SET", "space1", "{\"plans\":4}"}), "+OK");
  ASSERT_TRUE(server.PublishToSubscriber("space1", "AddOrUpdate"))
      << "the subscribing connection came back and subscribed again";
  ASSERT_TRUE(WaitFor([&] { return docs.Has("{\"plans\":4}"); }, 10000));
  biz.StopRedis();
}

}  // namespace
}  // namespace Velmar
