#include "net/biz_client.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "net/net_manager.h"
#include "net/retired_clients.h"
#include "tests/support/fake_redis_peer.h"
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
      return std::string();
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

// Reconnect spacing is driven by a frozen clock, which outlives the thread.
class BizClientRedisTest : public BizClientTest {
 protected:
  ScopedManualClock clock_;
};

bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

TEST_F(BizClientRedisTest, FetchesAtConnectAndOnAddOrUpdateAgainstAFakeServer) {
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

  // The document of the GET sent with the AUTH goes to the value callable.
  ASSERT_TRUE(WriteAll(getPeer, "+OK\r\n$8\r\n{\"v\":1}\n\r\n"));
  ASSERT_TRUE(WaitFor([&] { return docs.Has("{\"v\":1}\n"); }));

  const std::string confirmed = "*3\r\n$9\r\nsubscribe\r\n$6\r\nspace1\r\n:1\r\n";
  ASSERT_TRUE(WriteAll(subPeer, "+OK\r\n" + confirmed + Command({"message", "space1", "Removed"})));
  std::string none;
  EXPECT_FALSE(ReadUntil(
      getPeer, none, [](const std::string& s) { return !s.empty(); }, 300))
      << "a message other than AddOrUpdate changes nothing";

  ASSERT_TRUE(WriteAll(subPeer, Command({"message", "space1", "AddOrUpdate"})));
  std::string again;
  ASSERT_TRUE(ReadUntil(getPeer, again, [&](const std::string& s) { return s.size() >= get.size(); }));
  EXPECT_EQ(again, get);

  // A bad type byte drops the subscribing connection; it comes back once
  // the spacing has passed and subscribes again.
  ASSERT_TRUE(WriteAll(subPeer, "_\r\n"));
  EXPECT_TRUE(PeerCloses(subPeer, 5000));
  ::close(subPeer);
  EXPECT_EQ(listener.Accept(300), -1) << "not at once";
  clock_.AdvanceMs(6000);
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

// What the client tells its owner, as lines "event host:port why", and the
// program clock's time of each connect attempt.
class LinkLog {
 public:
  void Attach(BizClient& biz) {
    biz.linkEvents.attempt = [this] {
      std::lock_guard<std::mutex> lock(mutex_);
      attemptsMs_.push_back(GetClock().SteadyMs());
    };
    biz.linkEvents.answered = [this](const std::string& host, uint16_t port) {
      Add("answered " + host + ":" + std::to_string(port));
    };
    biz.linkEvents.unreachable = Teller("unreachable");
    biz.linkEvents.lost = Teller("lost");
    biz.linkEvents.refused = Teller("refused");
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  size_t Count(const std::string& line) {
    const std::vector<std::string> lines = Lines();
    return size_t(std::count(lines.begin(), lines.end(), line));
  }
  size_t Attempts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return attemptsMs_.size();
  }
  // The program clock's time of the last failure or answer told.
  int64_t LastToldMs() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastToldMs_;
  }

 private:
  RedisCli::LinkEvents::Failure Teller(const std::string& event) {
    return [this, event](const std::string& host, uint16_t port, const std::string& why) {
      Add(event + " " + host + ":" + std::to_string(port) + " " + why);
    };
  }
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
    lastToldMs_ = GetClock().SteadyMs();
  }

  std::mutex mutex_;
  std::vector<std::string> lines_;   // mutex_
  std::vector<int64_t> attemptsMs_;  // mutex_
  int64_t lastToldMs_ = 0;           // mutex_
};

// A plan server that misbehaves, then comes back: each misbehaviour is told
// with the server's address and why, once per connection; after each failed
// connection the next attempt waits the network thread's growing wait (more
// than 5, 10, 20, then 30 s after the failure), also when the failure is an
// answer overdue (after 20 s); once the server answers well, the next
// attempt fetches the document. The peers are a real redis-server that
// refuses the client's password, and the fake for what no real server does.
// Attempts follow the frozen clock, which the test moves to one second
// before each is due (none may come) and then to it.
TEST_F(BizClientRedisTest, EachMisbehaviourIsToldWithTheAddressAndTheAttemptsBackOff) {
  using Mode = test::FakeRedisPeer::Mode;
  const std::string document = "{\"plans\":1}";
  struct Case {
    const char* name;
    std::optional<Mode> fake;  // none: a real redis-server with another password
    const char* told;          // the failure told, after the address
    bool overdue;              // the failure comes at the answer's deadline
  };
  const Case cases[] = {
      {"garbage", Mode::kGarbage, "refused %s AUTH: a reply that is not of the Redis protocol", false},
      {"an error answer", std::nullopt,
       "refused %s AUTH: WRONGPASS invalid username-password pair or user is disabled.", false},
      {"errors only", Mode::kError, "refused %s AUTH: ERR the peer refuses AUTH", false},
      {"a bulk string of 200 MB", Mode::kHuge, "refused %s AUTH: a reply of more than 20 MiB", false},
      {"a hang-up", Mode::kHangUp, "unreachable %s", false},
      {"silence", Mode::kSilent, "unreachable %s no answer to AUTH within 20 s", true},
      {"a trickle", Mode::kTrickle, "unreachable %s the answer to AUTH came too slowly (under 1 KiB/s after 20 s)",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<test::FakeRedisPeer> fake;
    std::unique_ptr<RedisServer> real;
    uint16_t port = 0;
    if (c.fake) {
      fake = std::make_unique<test::FakeRedisPeer>(*c.fake);
      ASSERT_TRUE(fake->ok());
      fake->Set("space1", document);
      port = fake->port();
    } else {
      port = test::UnusedLoopbackPort();
      real = std::make_unique<RedisServer>(port, "not-the-clients");
      ASSERT_TRUE(real->Start()) << "redis-server did not start";
      ASSERT_EQ(real->Call({"SET", "space1", document}), "+OK");
    }
    const std::string where = "127.0.0.1:" + std::to_string(port);
    char told[256];
    std::snprintf(told, sizeof told, c.told, where.c_str());

    LinkLog log;
    Documents docs;
    BizClient biz;
    log.Attach(biz);
    docs.Attach(biz);
    biz.StartRedis("127.0.0.1", "pw", {"space1"}, port);
    // Both connections attempt, connect and fail (a stall: send AUTH, whose
    // answer then is awaited); the next attempts come gapS after.
    size_t rounds = 0;
    const auto failedRound = [&] {
      ++rounds;
      ASSERT_TRUE(WaitFor([&] { return log.Attempts() >= 2 * rounds; }, 10000)) << "round " << rounds;
      if (c.overdue) {
        ASSERT_TRUE(WaitFor([&] { return fake->Commands("AUTH") >= 2 * rounds; }, 10000));
        // At the deadline nothing is overdue yet; a trickle has time to
        // bring its first bytes before the second that passes it.
        const size_t trickled = fake->Trickled();
        clock_.AdvanceMs(RedisCli::kAnswerDeadlineMs);
        if (*c.fake == Mode::kTrickle) {
          ASSERT_TRUE(WaitFor([&] { return fake->Trickled() >= trickled + 4; }, 10000));
        }
        clock_.AdvanceMs(1000);
      }
      ASSERT_TRUE(WaitFor([&] { return log.Lines().size() >= 2 * rounds; }, 10000)) << "round " << rounds;
    };
    const auto nextAttemptsAfter = [&](int gapS) {
      const size_t before = log.Attempts();
      clock_.AdvanceMs(log.LastToldMs() + (gapS - 1) * 1000 - GetClock().SteadyMs());
      EXPECT_FALSE(WaitFor([&] { return log.Attempts() > before; }, 300)) << "an attempt before " << gapS << " s";
      clock_.AdvanceMs(1000);
      ASSERT_TRUE(WaitFor([&] { return log.Attempts() >= before + 2; }, 10000)) << "no attempt at " << gapS << " s";
    };
    const std::vector<int> gaps{6, 11, 21, 31};
    for (int gapS : gaps) {
      ASSERT_NO_FATAL_FAILURE(failedRound());
      ASSERT_NO_FATAL_FAILURE(nextAttemptsAfter(gapS));
    }
    ASSERT_NO_FATAL_FAILURE(failedRound());
    const std::vector<std::string> lines = log.Lines();
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
      EXPECT_EQ(0u, line.rfind(told, 0)) << line;
    }

    // Back to answering well: the attempt after the longest wait fetches.
    if (fake) {
      fake->SetMode(Mode::kWell);
    } else {
      ASSERT_EQ(real->Call({"CONFIG", "SET", "requirepass", "pw"}), "+OK");
    }
    ASSERT_NO_FATAL_FAILURE(nextAttemptsAfter(31));
    EXPECT_TRUE(WaitFor([&] { return docs.Has(document); }, 10000));
    // Told once both connections have answered right.
    EXPECT_TRUE(WaitFor([&] { return log.Count("answered " + where) == 1; }, 10000));
    biz.StopRedis();
  }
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
