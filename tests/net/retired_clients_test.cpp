/*
 * Checks that a client handed to RetiredClients stays alive until the network thread has let go of
 * it, and that DevicePlatform finds the letter for an id. The manager is given raw pointers, so
 * once a test drops its own reference, the one passed to Add keeps the client alive. The order is
 * Register, Remove, Add, then Reap until the client is gone. The manager and the list are shared
 * instances, so each test that uses them stops the manager and leaves the list empty.
 */
#include "net/retired_clients.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/device_platform.h"
#include "net/net_cli.h"
#include "net/net_manager.h"
#include "tests/support/net_thread_support.h"

namespace Velmar {
namespace {

// Reports its destruction through a flag that belongs to the test and must outlive the client, so
// the test can see the release without touching the object.
class TrackedClient : public NetCli {
 public:
  explicit TrackedClient(bool* destroyed) : NetCli(0), destroyed_(destroyed) {}
  ~TrackedClient() override { *destroyed_ = true; }

 private:
  bool* destroyed_;
};

TEST(RetiredClientsTest, KeepsClientsUntilTheNetworkThreadLetsGo) {
  NetManager& manager = NetManager::Instance();
  RetiredClients& retired = RetiredClients::Instance();
  retired.Reap();
  ASSERT_EQ(retired.size(), 0u);
  retired.Add(nullptr);
  EXPECT_EQ(retired.size(), 0u);

  bool destroyedA = false;
  bool destroyedB = false;
  auto a = std::make_shared<TrackedClient>(&destroyedA);
  auto b = std::make_shared<TrackedClient>(&destroyedB);
  manager.Start();
  ASSERT_TRUE(manager.Register(a.get(), "127.0.0.1", 1));
  ASSERT_TRUE(manager.Register(b.get(), "127.0.0.1", 1));
  // b stays registered; a is removed and handed over twice, as a repeated
  // stop request does.
  ASSERT_TRUE(manager.Remove(a.get()));
  retired.Add(a);
  retired.Add(a);
  retired.Add(b);
  // From here the references in the list alone keep both clients alive, so the flags show what
  // Reap releases.
  a.reset();
  b.reset();
  // The network thread finishes the removal in its own time, so the test reaps again and again
  // until only b is left.
  ASSERT_TRUE(test::WaitFor([&] {
    retired.Reap();
    return retired.size() == 1;
  }));
  EXPECT_TRUE(destroyedA) << "both references released by one reap";
  EXPECT_FALSE(destroyedB);
  for (int i = 0; i < 3; ++i) retired.Reap();
  EXPECT_EQ(retired.size(), 1u) << "a registered client survives any number of reaps";

  manager.Stop();  // unregisters b
  retired.Reap();
  EXPECT_EQ(retired.size(), 0u);
  EXPECT_TRUE(destroyedB);
}

// Records when the network thread tells it of its removal and when it goes.
class SlowToLeaveClient : public NetCli {
 public:
  explicit SlowToLeaveClient(std::vector<std::string>* events) : NetCli(0), events_(events) {}
  ~SlowToLeaveClient() override { Log("destroyed"); }
  // Stretches the removal over 100 ms so that reaps can fall inside it; a client freed too early
  // would log "destroyed" before "removal ends".
  void OnRemoved() override {
    Log("removal begins");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Log("removal ends");
  }

 private:
  // Runs on the network thread during the removal and on whichever thread drops the last reference
  // at the end, hence the lock.
  void Log(const char* what) {
    std::lock_guard<std::mutex> lock(*mutex_);
    events_->push_back(what);
  }
  std::vector<std::string>* events_;
  std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
};

TEST(RetiredClientsTest, KeepsAClientUntilItsRemovalHasBeenToldToIt) {
  NetManager& manager = NetManager::Instance();
  RetiredClients& retired = RetiredClients::Instance();
  std::vector<std::string> events;
  auto client = std::make_shared<SlowToLeaveClient>(&events);
  manager.Start();
  ASSERT_TRUE(manager.Register(client.get(), "127.0.0.1", 1));
  ASSERT_TRUE(manager.Remove(client.get()));
  retired.Add(client);
  client.reset();
  // The network thread takes it out of the registry before it calls
  // OnRemoved; reaping meanwhile must not free it under that call.
  ASSERT_TRUE(test::WaitFor([&] {
    retired.Reap();
    return retired.size() == 0;
  }));
  manager.Stop();
  EXPECT_EQ(events, (std::vector<std::string>{"removal begins", "removal ends", "destroyed"}));
}

// An id is exactly 16 hex digits in either case; anything else gives 0. In these rows the low two
// bits of the first byte decide: 0xFC ends in 00 like 0x00 and gives W, 0xFD ends in 01 like 0x01
// and gives I.
TEST(DevicePlatformTest, LetterFromTheFirstByte) {
  const struct {
    const char* id;
    char letter;
  } cases[] = {
      {"00ABCDEF01234567", 'W'}, {"01abcdef01234567", 'I'},
      {"02ABCDEF01234567", 'A'}, {"03ABCDEF01234567", 0},
      {"FC00000000000000", 'W'}, {"fd00000000000000", 'I'},
      {"00ABCDEF0123456", 0},    {"00ABCDEF012345678", 0},
      {"00ABCDEF0123456g", 0},   {"", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Shoal::DevicePlatform(c.id), c.letter) << c.id;
  }
}

}  // namespace
}  // namespace Velmar
