#include "net/net_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "net/dns_cache.h"
#include "net/net_cli.h"
#include "tests/support/net_thread_support.h"

namespace Velmar {
namespace {

using test::LoopbackListener;
using test::PeerCloses;
using test::ReadUntil;
using test::WaitFor;
using test::WriteAll;

// Records what the network thread tells it.
class RecordingClient : public NetCli {
 public:
  explicit RecordingClient(int32_t idleTimeoutS = 0) : NetCli(idleTimeoutS) {}

  bool BeforeConnect() override {
    ++attempts;
    return true;
  }
  int64_t ReconnectDelayS() const override { return delayS.load(); }
  // With replyUnfinished, everything received is one reply still arriving.
  size_t UnfinishedReplyBytes() const override {
    if (!replyUnfinished.load()) return 0;
    std::lock_guard<std::mutex> lock(mutex);
    return received.size();
  }
  bool TakesData() const override { return takes.load(); }
  void OnReplyStalled(const std::string& host, uint16_t port, const std::string& reason) override {
    std::lock_guard<std::mutex> lock(mutex);
    stalls.push_back(host + ":" + std::to_string(port) + " " + reason);
  }
  void OnSocket(Socket&) override { ++sockets; }
  void OnConnected() override {
    std::lock_guard<std::mutex> lock(mutex);
    ++connected;
    chunksAtConnect.push_back(chunks.size());
  }
  void OnData(const uint8_t* data, size_t length) override {
    std::lock_guard<std::mutex> lock(mutex);
    received.append(reinterpret_cast<const char*>(data), length);
    chunks.push_back(length);
  }
  void OnConnectFailed(const std::string& host, uint16_t port, const std::string& reason) override {
    std::lock_guard<std::mutex> lock(mutex);
    failures.push_back(host + ":" + std::to_string(port) + " " + reason);
  }
  void OnConnectionLost(const std::string& host, uint16_t port, const std::string& reason, bool idle) override {
    std::lock_guard<std::mutex> lock(mutex);
    losses.push_back(host + ":" + std::to_string(port) + " " + reason + (idle ? " (idle)" : ""));
  }
  std::vector<std::string> Losses() {
    std::lock_guard<std::mutex> lock(mutex);
    return losses;
  }
  void OnRemoved() override {
    {
      // A held removal stays in OnRemoved until let go.
      std::unique_lock<std::mutex> lock(mutex);
      inRemoval = true;
      removalGate.notify_all();
      removalGate.wait_for(lock, std::chrono::seconds(120), [this] { return !holdRemoval; });
      inRemoval = false;
    }
    ++removed;
    if (removedLog) removedLog->push_back(this);
  }
  // Runs `step` once on the network thread, from the next cycle's Tick, which
  // comes after that cycle's registry pass and well before the next one.
  void OnNextTick(std::function<void()> step) {
    std::lock_guard<std::mutex> lock(mutex);
    tickStep = std::move(step);
    tickStepDone = false;
  }
  void Tick() override {
    std::function<void()> step;
    {
      std::lock_guard<std::mutex> lock(mutex);
      step = std::exchange(tickStep, nullptr);
    }
    if (!step) return;
    step();
    std::lock_guard<std::mutex> lock(mutex);
    tickStepDone = true;
  }
  bool TickStepDone() {
    std::lock_guard<std::mutex> lock(mutex);
    return tickStepDone;
  }
  // Holds the next OnRemoved until LetRemovalGo; true once the network
  // thread is inside it.
  void HoldRemoval() {
    std::lock_guard<std::mutex> lock(mutex);
    holdRemoval = true;
  }
  bool WaitInRemoval() {
    std::unique_lock<std::mutex> lock(mutex);
    return removalGate.wait_for(lock, std::chrono::seconds(120), [this] { return inRemoval; });
  }
  void LetRemovalGo() {
    std::lock_guard<std::mutex> lock(mutex);
    holdRemoval = false;
    removalGate.notify_all();
  }

  size_t ReceivedSize() {
    std::lock_guard<std::mutex> lock(mutex);
    return received.size();
  }
  int Connected() {
    std::lock_guard<std::mutex> lock(mutex);
    return connected;
  }
  int32_t State() {
    int32_t s = -1;
    NetManager::Instance().GetState(this, s);
    return s;
  }

  std::atomic<int> attempts{0};
  std::atomic<int> sockets{0};
  std::atomic<int64_t> delayS{0};  // the client's own back-off
  std::atomic<bool> replyUnfinished{false};
  std::atomic<bool> takes{true};
  std::atomic<int> removed{0};
  std::vector<NetCli*>* removedLog = nullptr;
  mutable std::mutex mutex;
  int connected = 0;                    // mutex
  std::vector<size_t> chunksAtConnect;  // mutex
  std::string received;                 // mutex
  std::vector<size_t> chunks;           // mutex
  std::vector<std::string> failures;    // mutex
  std::vector<std::string> losses;      // mutex
  std::vector<std::string> stalls;      // mutex
  std::function<void()> tickStep;       // mutex
  bool tickStepDone = false;            // mutex
  bool holdRemoval = false;             // mutex
  bool inRemoval = false;               // mutex
  std::condition_variable removalGate;  // with mutex
};

// Stops the manager when it leaves scope, before the clients declared earlier.
struct StopAtEnd {
  ~StopAtEnd() { NetManager::Instance().Stop(); }
};

class NetManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { NetManager::Instance().Start(); }
  void TearDown() override { NetManager::Instance().Stop(); }
  NetManager& manager() { return NetManager::Instance(); }
  // Clients outlive the network thread, which TearDown stops.
  RecordingClient& NewClient(int32_t idleTimeoutS = 0) {
    clients_.push_back(std::make_unique<RecordingClient>(idleTimeoutS));
    return *clients_.back();
  }
  // Waits until the thread's cycle under way has ended: what it read has
  // been handed over and counted.
  bool CycleEnded() {
    const uint64_t cycle = manager().cycles();
    return WaitFor([&] { return manager().cycles() > cycle; });
  }
  // Adds the client for the listener; returns the accepted peer once the
  // client saw the connection, -1 when it did not.
  int AcceptConnected(LoopbackListener& listener, RecordingClient& client) {
    if (!manager().Add(&client, "127.0.0.1", listener.port())) return -1;
    const int peer = listener.Accept();
    if (peer < 0 || WaitFor([&] { return client.Connected() == 1; })) return peer;
    ::close(peer);
    return -1;
  }

 private:
  std::vector<std::unique_ptr<RecordingClient>> clients_;
};

// Tests that steer reconnect spacing and idle time-outs with a frozen clock.
// The clock outlives the network thread: TearDown stops it first.
class NetManagerClockTest : public NetManagerTest {
 protected:
  ScopedManualClock clock_;
};

TEST_F(NetManagerTest, ConnectsOnceAndCarriesBurstsBothWays) {
  LoopbackListener listener;
  ASSERT_TRUE(listener.ok());
  RecordingClient& client = NewClient();
  const int peer = AcceptConnected(listener, client);
  ASSERT_GE(peer, 0);

  std::string burst(100000, '\0');
  for (size_t i = 0; i < burst.size(); ++i) burst[i] = static_cast<char>(i * 7 + i / 251);
  ASSERT_TRUE(WriteAll(peer, burst));
  ASSERT_TRUE(WaitFor([&] { return client.ReceivedSize() >= burst.size(); }));

  // A burst larger than the send threshold goes out whole, in order.
  std::string out(150000, '\0');
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(i * 13 + i / 509);
  ASSERT_TRUE(manager().Send(&client, out.data(), static_cast<int64_t>(out.size())));
  std::string got;
  ASSERT_TRUE(ReadUntil(peer, got, [&](const std::string& s) { return s.size() >= out.size(); }));
  EXPECT_EQ(got, out);

  std::lock_guard<std::mutex> lock(client.mutex);
  EXPECT_EQ(client.received, burst);
  EXPECT_EQ(client.connected, 1);
  ASSERT_EQ(client.chunksAtConnect.size(), 1u);
  EXPECT_EQ(client.chunksAtConnect[0], 0u) << "OnConnected must come before any data";
  EXPECT_GE(client.chunks.size(), 13u);
  for (size_t n : client.chunks) {
    EXPECT_GE(n, 1u);
    EXPECT_LE(n, 8192u);
  }
  EXPECT_EQ(client.State(), kNetConnected);
  ::close(peer);
}

// A peer that reads nothing fills the socket and then the queue: TrySend
// refuses at once instead of waiting, the link stays up, and once the peer
// reads, what was taken arrives whole and the queue takes more again.
TEST_F(NetManagerTest, TrySendRefusesWhileAPeerTakesNothingAndLosesNothing) {
  LoopbackListener listener;
  ASSERT_TRUE(listener.ok());
  RecordingClient& client = NewClient();
  const int peer = AcceptConnected(listener, client);
  ASSERT_GE(peer, 0);

  std::string sent;
  std::string chunk(16384, '\0');
  bool refused = false;
  for (int i = 0; i < 16384 && !refused; ++i) {  // at most 256 MiB
    for (size_t k = 0; k < chunk.size(); ++k) chunk[k] = static_cast<char>(i * 31 + k / 7);
    if (manager().TrySend(&client, chunk.data(), static_cast<int64_t>(chunk.size()))) {
      sent += chunk;
    } else {
      refused = true;
    }
  }
  ASSERT_TRUE(refused) << "the queue never filled";
  EXPECT_NE(client.State(), kNetClosed);
  EXPECT_TRUE(client.Losses().empty());

  std::string got;
  ASSERT_TRUE(ReadUntil(peer, got, [&](const std::string& s) { return s.size() >= sent.size(); }));
  EXPECT_TRUE(got == sent) << "bytes lost or out of order";
  EXPECT_TRUE(manager().TrySend(&client, "x", 1));
  ::close(peer);
}

TEST_F(NetManagerClockTest, RefusedConnectNeverReportsConnected) {
  const uint16_t port = test::UnusedLoopbackPort();
  RecordingClient& client = NewClient();
  ASSERT_TRUE(manager().Add(&client, "127.0.0.1", port));
  // The attempt is made, refused, and the client is back to closed.
  ASSERT_TRUE(WaitFor([&] { return client.sockets >= 1 && client.State() == kNetClosed; }));
  EXPECT_EQ(client.Connected(), 0);
  // The frozen clock allows no second attempt.
  EXPECT_EQ(client.sockets, 1);
  {
    // The client hears why, with the address.
    std::lock_guard<std::mutex> lock(client.mutex);
    EXPECT_EQ(client.failures, std::vector<std::string>{"127.0.0.1:" + std::to_string(port) + " Connection refused"});
  }
  EXPECT_TRUE(manager().Remove(&client));
  ASSERT_TRUE(WaitFor([&] { return client.removed == 1; }));
  EXPECT_EQ(client.Connected(), 0);
}

TEST_F(NetManagerClockTest, ClosedConnectionComesBackOnlyAfterFiveSeconds) {
  LoopbackListener listener;
  RecordingClient& client = NewClient();
  ASSERT_TRUE(manager().Add(&client, "127.0.0.1", listener.port()));
  int peer = listener.Accept();
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(WaitFor([&] { return client.Connected() == 1; }));
  ::close(peer);
  ASSERT_TRUE(WaitFor([&] { return client.State() == kNetClosed; }));
  // The client hears of the loss, with the address and why.
  const std::string address = "127.0.0.1:" + std::to_string(listener.port());
  EXPECT_EQ(client.Losses(), std::vector<std::string>{address + " the peer closed the connection"});

  clock_.AdvanceMs(5000);  // exactly five seconds: not yet
  EXPECT_EQ(listener.Accept(300), -1);
  clock_.AdvanceMs(1000);
  peer = listener.Accept();
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(WaitFor([&] { return client.Connected() == 2; }));
  ::close(peer);
}

// Whatever ends a link (the client refusing its peer, the peer closing, the
// idle limit), the next attempt waits the growing wait from that end: 5 s,
// doubling after each end in a row of links that never proved well, at most
// 30 s. A link that proved well starts it afresh when it ends, unless the
// client refused its peer after all (then it grows on); a client's own
// longer delay (counted from its attempt) holds too. A reconnection the
// owner asks for comes at once.
TEST_F(NetManagerClockTest, EveryEndWaitsTheGrowingWaitUntilALinkProvesWell) {
  LoopbackListener listener;
  RecordingClient& client = NewClient(10);
  ASSERT_TRUE(manager().Add(&client, "127.0.0.1", listener.port()));
  int peer = listener.Accept();
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(WaitFor([&] { return client.Connected() == 1; }));
  enum class End { kRefused, kPeerCloses, kIdle };
  const struct {
    End end;
    bool proven;
    int64_t ownDelayS;
    int64_t waitS;  // from the end: the next attempt comes after more than this
  } cases[] = {
      {End::kRefused, false, 0, 5},     {End::kPeerCloses, false, 0, 10}, {End::kIdle, false, 0, 20},
      {End::kRefused, false, 0, 30},    {End::kRefused, false, 0, 30},    {End::kPeerCloses, true, 0, 5},
      {End::kRefused, false, 0, 5},     {End::kRefused, true, 0, 10},     {End::kIdle, true, 0, 5},
      {End::kPeerCloses, true, 40, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.end));
    client.delayS = c.ownDelayS;
    if (c.proven) {
      ASSERT_TRUE(manager().Proven(&client));
    }
    switch (c.end) {
      case End::kRefused:
        ASSERT_TRUE(manager().Disconnect(&client));
        EXPECT_TRUE(PeerCloses(peer, 5000));
        break;
      case End::kPeerCloses:
        ::shutdown(peer, SHUT_RDWR);
        ASSERT_TRUE(WaitFor([&] { return client.State() == kNetClosed; }));
        break;
      case End::kIdle:
        clock_.AdvanceMs(11000);
        EXPECT_TRUE(PeerCloses(peer, 5000));
        break;
    }
    ::close(peer);
    clock_.AdvanceMs(c.waitS * 1000);
    EXPECT_EQ(listener.Accept(300), -1);
    clock_.AdvanceMs(1000);
    peer = listener.Accept();
    ASSERT_GE(peer, 0);
  }
  client.delayS = 0;
  ASSERT_TRUE(manager().Reconnect(&client));
  EXPECT_TRUE(PeerCloses(peer, 5000));
  ::close(peer);
  peer = listener.Accept();
  EXPECT_GE(peer, 0) << "a reconnection asked for comes at once";
  // The peer's closes and the idle closes are told; none asked for is.
  EXPECT_EQ(client.Losses().size(), 5u);
  if (peer >= 0) ::close(peer);
}

// A refused connect is a link that ended at once: the attempts space out as
// the wait grows.
TEST_F(NetManagerClockTest, RefusedConnectsSpaceOutAsTheWaitGrows) {
  RecordingClient& client = NewClient();
  ASSERT_TRUE(manager().Add(&client, "127.0.0.1", test::UnusedLoopbackPort()));
  ASSERT_TRUE(WaitFor([&] { return client.sockets == 1; }));
  for (const int64_t waitS : {5, 10, 20, 30, 30}) {
    SCOPED_TRACE(waitS);
    const int before = client.sockets;
    ASSERT_TRUE(WaitFor([&] {
      std::lock_guard<std::mutex> lock(client.mutex);
      return client.failures.size() == static_cast<size_t>(before);
    }));
    clock_.AdvanceMs(waitS * 1000);
    EXPECT_FALSE(WaitFor([&] { return client.sockets > before; }, 300));
    clock_.AdvanceMs(1000);
    ASSERT_TRUE(WaitFor([&] { return client.sockets > before; }));
  }
}

// A reply that has begun is held to the pace floor: one that brings fewer
// than 1 KiB a second over 15 s is given up and the link closed as a failed
// one; one at the floor goes on; a client that holds back its reads is not
// read meanwhile, and that time counts neither for the pace nor as idle.
TEST_F(NetManagerClockTest, AReplyBelowThePaceFloorEndsTheLinkAndAClientMayHoldBackItsReads) {
  const struct {
    size_t bytesPerS;
    bool stalls;
  } cases[] = {{1, true}, {1000, true}, {1024, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytesPerS);
    LoopbackListener listener;
    RecordingClient& client = NewClient(10);
    client.replyUnfinished = true;
    ASSERT_TRUE(manager().Add(&client, "127.0.0.1", listener.port()));
    const int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    const std::string piece(c.bytesPerS, 'p');
    size_t sent = 0;
    // A piece a second for 15 s from the first byte. The thread counts a
    // piece for the pace after the client has taken it, at the clock's time
    // then: the clock moves on only once the cycle that read it has ended.
    for (int s = 0; s < 15; ++s) {
      ASSERT_TRUE(WriteAll(peer, piece));
      sent += piece.size();
      ASSERT_TRUE(WaitFor([&] { return client.ReceivedSize() == sent; }));
      ASSERT_TRUE(CycleEnded());
      clock_.AdvanceMs(1000);
    }
    if (c.stalls) {
      EXPECT_TRUE(PeerCloses(peer, 5000));
      // Told after the close.
      ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> lock(client.mutex);
        return !client.stalls.empty();
      }));
      std::lock_guard<std::mutex> lock(client.mutex);
      EXPECT_EQ(client.stalls, std::vector<std::string>{"127.0.0.1:" + std::to_string(listener.port()) +
                                                        " a reply slower than 1 KiB/s for 15 s (" +
                                                        std::to_string(sent) + " bytes of it in)"});
    } else {
      EXPECT_FALSE(PeerCloses(peer, 300));
    }
    ::close(peer);
    ASSERT_TRUE(manager().Remove(&client));
    ASSERT_TRUE(WaitFor([&] { return !manager().InUse(&client); }));
  }

  LoopbackListener listener;
  RecordingClient& client = NewClient(10);
  client.replyUnfinished = true;
  ASSERT_TRUE(manager().Add(&client, "127.0.0.1", listener.port()));
  const int peer = listener.Accept();
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(WriteAll(peer, "a"));
  ASSERT_TRUE(WaitFor([&] { return client.ReceivedSize() == 1; }));
  client.takes = false;
  // Asked each cycle, after the client's Tick: the cycle under way may still
  // read, the next one no more.
  client.OnNextTick([] {});
  ASSERT_TRUE(WaitFor([&] { return client.TickStepDone(); }));
  ASSERT_TRUE(WriteAll(peer, "b"));
  for (int s = 0; s < 40; ++s) clock_.AdvanceMs(1000);
  EXPECT_FALSE(PeerCloses(peer, 300)) << "neither idle nor behind while held back";
  EXPECT_EQ(client.ReceivedSize(), 1u);
  client.takes = true;
  EXPECT_TRUE(WaitFor([&] { return client.ReceivedSize() == 2; }));
  ::close(peer);
}

TEST_F(NetManagerClockTest, IdleClientIsClosedAndConnectedAgain) {
  LoopbackListener listener;
  RecordingClient& client = NewClient(10);
  ASSERT_TRUE(manager().Add(&client, "127.0.0.1", listener.port()));
  const int peer = listener.Accept();
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(WriteAll(peer, "x", 1));
  ASSERT_TRUE(WaitFor([&] { return client.ReceivedSize() == 1; }));

  clock_.AdvanceMs(10000);  // ten seconds idle is still allowed
  EXPECT_FALSE(PeerCloses(peer, 300));
  clock_.AdvanceMs(1000);
  EXPECT_TRUE(PeerCloses(peer, 5000));
  ::close(peer);
  // As after any end, the next attempt waits more than 5 s.
  clock_.AdvanceMs(5000);
  EXPECT_EQ(listener.Accept(300), -1);
  clock_.AdvanceMs(1000);
  const int again = listener.Accept();
  ASSERT_GE(again, 0);
  ASSERT_TRUE(WaitFor([&] { return client.Connected() == 2; }));
  // The idle close is told as such: an expected pause, not a failure.
  EXPECT_EQ(client.Losses(), std::vector<std::string>{"127.0.0.1:" + std::to_string(listener.port()) +
                                                      " no traffic for more than 10 s (idle)"});
  {
    std::lock_guard<std::mutex> lock(client.mutex);
    EXPECT_TRUE(client.failures.empty());
  }
  ::close(again);
}

TEST_F(NetManagerClockTest, AddAgainReconnectsOnlyForAnotherAddress) {
  LoopbackListener first;
  LoopbackListener second;
  RecordingClient& client = NewClient();
  ASSERT_TRUE(manager().Add(&client, "127.0.0.1", first.port()));
  const int peer1 = first.Accept();
  ASSERT_GE(peer1, 0);
  ASSERT_TRUE(WaitFor([&] { return client.Connected() == 1; }));

  ASSERT_TRUE(manager().Add(&client, "127.0.0.1", first.port()));
  EXPECT_FALSE(PeerCloses(peer1, 300));

  // Remove followed by Add before the next cycle keeps the client registered
  // and connected. From another thread the two calls may straddle a cycle,
  // so they are made from the client's Tick, between two registry passes.
  client.OnNextTick([&] {
    EXPECT_TRUE(manager().Remove(&client));
    EXPECT_TRUE(manager().Add(&client, "127.0.0.1", first.port()));
  });
  ASSERT_TRUE(WaitFor([&] { return client.TickStepDone(); }, 120000));
  EXPECT_FALSE(PeerCloses(peer1, 300));
  EXPECT_EQ(client.removed, 0);

  ASSERT_TRUE(manager().Add(&client, "127.0.0.1", second.port()));
  EXPECT_TRUE(PeerCloses(peer1, 5000));
  const int peer2 = second.Accept();
  ASSERT_GE(peer2, 0);
  ASSERT_TRUE(WaitFor([&] { return client.Connected() == 2; }));
  ::close(peer1);
  ::close(peer2);
}

// An Add that comes after the thread took the client out, while its
// OnRemoved runs, registers it anew rather than reviving the leaving record:
// the client is told of the removal, then connects again.
TEST_F(NetManagerClockTest, AddDuringOnRemovedRegistersTheClientAnew) {
  LoopbackListener listener;
  RecordingClient& client = NewClient();
  ASSERT_TRUE(manager().Add(&client, "127.0.0.1", listener.port()));
  const int peer = listener.Accept();
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(WaitFor([&] { return client.Connected() == 1; }));

  client.HoldRemoval();
  ASSERT_TRUE(manager().Remove(&client));
  ASSERT_TRUE(client.WaitInRemoval());
  EXPECT_TRUE(PeerCloses(peer, 5000));
  ::close(peer);
  EXPECT_TRUE(manager().InUse(&client)) << "kept until OnRemoved returns";
  ASSERT_TRUE(manager().Add(&client, "127.0.0.1", listener.port()));
  client.LetRemovalGo();

  ASSERT_TRUE(WaitFor([&] { return client.removed == 1; }, 120000));
  const int again = listener.Accept(120000);
  ASSERT_GE(again, 0) << "the client must stay registered and connect again";
  ASSERT_TRUE(WaitFor([&] { return client.Connected() == 2; }, 120000));
  std::string host;
  uint16_t port = 0;
  ASSERT_TRUE(manager().GetAddress(&client, host, port));
  EXPECT_EQ(port, listener.port());
  EXPECT_EQ(client.removed, 1);

  // Register behaves alike: during OnRemoved the client is not registered.
  client.HoldRemoval();
  ASSERT_TRUE(manager().Remove(&client));
  ASSERT_TRUE(client.WaitInRemoval());
  EXPECT_TRUE(manager().Register(&client, "127.0.0.1", listener.port()));
  EXPECT_FALSE(manager().Register(&client, "127.0.0.1", listener.port()));
  client.LetRemovalGo();
  ASSERT_TRUE(WaitFor([&] { return client.removed == 2; }, 120000));
  const int third = listener.Accept(120000);
  ASSERT_GE(third, 0);
  ASSERT_TRUE(WaitFor([&] { return client.Connected() == 3; }, 120000));
  ::close(again);
  ::close(third);
}

TEST_F(NetManagerClockTest, SuspendedClientStaysClosedUntilResumed) {
  LoopbackListener listener;
  RecordingClient& client = NewClient();
  ASSERT_TRUE(manager().Add(&client, "127.0.0.1", listener.port()));
  const int peer = listener.Accept();
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(WaitFor([&] { return client.Connected() == 1; }));

  ASSERT_TRUE(manager().SetSuspended(&client, true));
  EXPECT_TRUE(PeerCloses(peer, 5000));
  ::close(peer);
  ASSERT_TRUE(WaitFor([&] { return client.State() == kNetSuspended; }));
  clock_.AdvanceMs(60000);
  EXPECT_EQ(listener.Accept(300), -1);

  ASSERT_TRUE(manager().SetSuspended(&client, false));
  const int again = listener.Accept();
  ASSERT_GE(again, 0);
  ASSERT_TRUE(WaitFor([&] { return client.Connected() == 2; }));
  ::close(again);
}

// While the peer keeps sending, nothing reaches the client once the wait
// for its suspension returned.
TEST_F(NetManagerTest, SuspendAndWaitReturnsAfterTheLastDelivery) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    LoopbackListener listener;
    RecordingClient& client = NewClient();
    ASSERT_TRUE(manager().Add(&client, "127.0.0.1", listener.port()));
    const int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    std::atomic<bool> open{true};
    std::thread feed([&] {
      const std::string chunk(4096, 'x');
      while (open.load() && WriteAll(peer, chunk)) {
      }
    });
    ASSERT_TRUE(WaitFor([&] { return client.ReceivedSize() > 100000; }));
    EXPECT_TRUE(manager().SuspendAndWait(&client, 2000));
    const size_t atReturn = client.ReceivedSize();
    EXPECT_EQ(client.State(), kNetSuspended);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(client.ReceivedSize(), atReturn);
    open.store(false);
    ::shutdown(peer, SHUT_RDWR);
    feed.join();
    ::close(peer);
    ASSERT_TRUE(manager().Remove(&client));
    ASSERT_TRUE(WaitFor([&] { return !manager().InUse(&client); }));
  }
  // Nothing to wait for: a client never registered.
  EXPECT_TRUE(manager().SuspendAndWait(&NewClient(), 10));
}

TEST_F(NetManagerClockTest, UnresolvedHostMakesOneLookupAndPacedAttempts) {
  // Shared with the lookup thread, which may outlive a failed assertion.
  struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> lookups{0};
    void Open() {
      {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
      }
      cv.notify_all();
    }
  };
  auto gate = std::make_shared<Gate>();
  DnsCache::Instance().SetLookupFunction([gate](NetAddress&, const std::string&) {
    ++gate->lookups;
    std::unique_lock<std::mutex> lock(gate->mutex);
    gate->cv.wait_for(lock, std::chrono::seconds(10), [&] { return gate->open; });
    return false;
  });
  struct Restore {
    std::shared_ptr<Gate> gate;
    ~Restore() {
      gate->Open();
      DnsCache::Instance().SetLookupFunction(nullptr);
    }
  } restore{gate};

  // The cache keeps a failure for the whole run: each repetition asks for a
  // host of its own.
  static std::atomic<int> repetition{0};
  const std::string host = "plans" + std::to_string(++repetition) + ".unresolved.test";
  RecordingClient& client = NewClient();
  ASSERT_TRUE(manager().Add(&client, host, 6379));
  ASSERT_TRUE(WaitFor([&] { return client.attempts >= 3; }));
  const int before = client.attempts;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // One attempt per 100 ms cycle at most, never a spin.
  EXPECT_LT(client.attempts - before, 15);
  EXPECT_EQ(gate->lookups, 1);
  EXPECT_EQ(client.sockets, 0);
  gate->Open();
  ASSERT_TRUE(DnsCache::Instance().WaitLookupsIdle(5000));
  // The failure mark holds off a new lookup.
  const int afterFailure = client.attempts;
  ASSERT_TRUE(WaitFor([&] { return client.attempts >= afterFailure + 3; }));
  EXPECT_EQ(gate->lookups, 1);
  std::lock_guard<std::mutex> lock(client.mutex);
  ASSERT_FALSE(client.failures.empty());
  EXPECT_EQ(client.failures.back(), host + ":6379 no such host");
}

TEST(NetManagerStoppedTest, SendQueuesUpToTheThresholdThenRefusesAClosedClient) {
  NetManager& manager = NetManager::Instance();
  RecordingClient client;
  StopAtEnd stopAtEnd;
  EXPECT_FALSE(manager.Send(&client, "x", 1)) << "not registered";
  ASSERT_TRUE(manager.Add(&client, "127.0.0.1", 1));
  const std::string block(65536, 'a');
  EXPECT_FALSE(manager.Send(&client, nullptr, 5));
  EXPECT_FALSE(manager.Send(&client, block.data(), 0));
  EXPECT_TRUE(manager.Send(&client, block.data(), static_cast<int64_t>(block.size())));
  EXPECT_TRUE(manager.Send(&client, "b", 1)) << "exactly 65536 queued still appends";
  EXPECT_FALSE(manager.Send(&client, "c", 1)) << "65537 queued, client closed";
  int32_t state = -1;
  ASSERT_TRUE(manager.GetState(&client, state));
  EXPECT_EQ(state, kNetClosed);
  manager.Stop();
  EXPECT_FALSE(manager.GetState(&client, state));
}

TEST(NetManagerStoppedTest, StopAndUnregisterTellEveryClientInOrder) {
  NetManager& manager = NetManager::Instance();
  std::vector<NetCli*> log;
  RecordingClient a, b, c;
  StopAtEnd stopAtEnd;
  for (RecordingClient* x : {&a, &b, &c}) x->removedLog = &log;
  ASSERT_TRUE(manager.Register(&a, "127.0.0.1", 1));
  EXPECT_FALSE(manager.Register(&a, "127.0.0.1", 1)) << "already registered";
  ASSERT_TRUE(manager.Register(&b, "127.0.0.1", 1));
  ASSERT_TRUE(manager.Add(&c, "127.0.0.1", 1));
  EXPECT_FALSE(manager.Add(nullptr, "127.0.0.1", 1));

  // Without a running thread a removal would never happen; Unregister does it.
  EXPECT_TRUE(manager.Unregister(&b));
  EXPECT_FALSE(manager.Unregister(&b));
  manager.Stop();
  EXPECT_EQ(log, (std::vector<NetCli*>{&b, &a, &c}));
  int32_t state = 0;
  EXPECT_FALSE(manager.GetState(&a, state));

  manager.Start();
  ASSERT_TRUE(manager.Register(&a, "127.0.0.1", 1));
  EXPECT_FALSE(manager.Unregister(&a)) << "the running thread does removals";
  ASSERT_TRUE(manager.Remove(&a));
  // The thread keeps the client until its OnRemoved has returned.
  ASSERT_TRUE(WaitFor([&] { return !manager.InUse(&a); }));
  EXPECT_EQ(a.removed, 2);
  EXPECT_FALSE(manager.GetState(&a, state));
  manager.Stop();
}

}  // namespace
}  // namespace Velmar
