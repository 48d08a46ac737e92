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
#include "tests/support/temp_folder.h"

extern char** environ;

namespace Velmar {
namespace {

using test::LoopbackListener;
using test::PeerCloses;
using test::ReadUntil;
using test::WaitFor;
using test::WriteAll;

// The test's own RESP command writer, independent of the code under test.
std::string Command(const std::vector<std::string>& words) {
  std::string out = "*" + std::to_string(words.size()) + "\r\n";
  for (const std::string& w : words) {
    out += "$" + std::to_string(w.size()) + "\r\n" + w + "\r\n";
  }
  return out;
}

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

  ASSERT_TRUE(WriteAll(subPeer, "+OK\r\n" + Command({"subscribe", "space1"}) +
                                    Command({"message", "space1", "Removed"})));
  std::string none;
  EXPECT_FALSE(ReadUntil(getPeer, none, [](const std::string& s) { return !s.empty(); }, 300))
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
  ASSERT_TRUE(ReadUntil(newSub, resubscribed, [&](const std::string& s) {
    return s.size() >= auth.size() + subscribe.size();
  }));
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
  EXPECT_FALSE(ReadUntil(peer, got, [](const std::string& s) { return !s.empty(); }, 300));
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

// A redis-server of the test's own on a free loopback port.
class RedisServer {
 public:
  RedisServer(uint16_t port, std::string password) : port_(port), password_(std::move(password)) {}
  // Stops the server before its folder goes.
  ~RedisServer() { Kill(); }

  // Starts the server and waits until it answers. Returns false on failure.
  bool Start() {
    const std::string port = std::to_string(port_);
    const std::string dir = dir_.path();
    const std::string log = dir_.File("redis.log");
    std::vector<std::string> args = {"redis-server", "--port",       port,     "--bind",
                                     "127.0.0.1",    "--requirepass", password_, "--save",
                                     "",             "--appendonly",  "no",     "--daemonize",
                                     "no",           "--dir",         dir,      "--logfile",
                                     log};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (dir.empty() || posix_spawnp(&pid_, "redis-server", nullptr, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
      return false;
    }
    return WaitFor([&] { return Call({"PING"}) == "+PONG"; }, 10000);
  }

  void Kill() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }

  // Authenticates, runs one command and returns its reply's first line
  // (without CR LF), or "" when the server cannot be reached.
  std::string Call(const std::vector<std::string>& words) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port_);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
        WriteAll(fd, Command({"AUTH", password_}) + Command(words))) {
      ReadUntil(fd, reply, [](const std::string& s) {
        const size_t first = s.find("\r\n");
        return first != std::string::npos && s.find("\r\n", first + 2) != std::string::npos;
      }, 2000);
    }
    ::close(fd);
    const size_t first = reply.find("\r\n");
    if (first == std::string::npos || reply.compare(0, first, "+OK") != 0) return "";
    const size_t second = reply.find("\r\n", first + 2);
    return second == std::string::npos ? "" : reply.substr(first + 2, second - first - 2);
  }

  // Publishes until a subscriber has heard it (subscribing takes a moment).
  bool PublishToSubscriber(const std::string& channel, const std::string& text) {
    return WaitFor([&] { return Call({"PUBLISH", channel, text}) == ":1"; }, 10000);
  }

 private:
  uint16_t port_;
  std::string password_;
  testdata::TempFolder dir_{"pelorin-redis"};
  pid_t pid_ = -1;
};

// Reconnect spacing is driven by a frozen clock, which outlives the thread.
class BizClientRedisTest : public BizClientTest {
 protected:
  ScopedManualClock clock_;
};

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
  ASSERT_TRUE(WaitFor([&] { return docs.Has("{\"plans\":1}"); }, 10000))
      << "authenticated GET at connect";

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
