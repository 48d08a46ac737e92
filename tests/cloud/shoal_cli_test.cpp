// A fake cloud service on loopback writes scripted bytes to a ShoalCli that
// the real network thread drives; the manual clock steers the reconnect
// spacing, the silence watchdog and the status throttle.
#include "cloud/shoal_cli.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cloud/result_reply.h"
#include "cloud/shoal_cache.h"
#include "cloud/shoal_replies.h"
#include "core/clock.h"
#include "core/varint.h"
#include "net/net_manager.h"
#include "tests/cloud/recording_receiver.h"
#include "tests/support/log_lines.h"
#include "tests/support/net_thread_support.h"

namespace Velmar::Shoal {
namespace {

using Bytes = std::vector<uint8_t>;
using Velmar::test::LoopbackListener;
using Velmar::test::PeerCloses;
using Velmar::test::ReadUntil;
using Velmar::test::WaitFor;
using Velmar::test::WriteAll;

// [1001, 0], [1004, 1] and [1005, 2]: result-only replies told apart by op.
const Bytes kVerifyCode0{0xC4, 0x61, 0xE9, 0x03, 0x48};
const Bytes kLogout1{0xC4, 0x61, 0xEC, 0x03, 0x4A};
const Bytes kUserTags2{0xC4, 0x61, 0xED, 0x03, 0x4C};

// More than the longest wait of the network thread before a new attempt.
constexpr int64_t kPastReconnectSpacingMs = (NetManager::kLongestReconnectWaitS + 1) * 1000;
// Long enough for the network thread to run a few rounds.
constexpr auto kFewRounds = std::chrono::milliseconds(350);

bool Write(int fd, const Bytes& b) { return WriteAll(fd, b.data(), b.size()); }

Bytes Concat(const Bytes& a, const Bytes& b) {
  Bytes r = a;
  r.insert(r.end(), b.begin(), b.end());
  return r;
}

int32_t ResultOf(const std::shared_ptr<BaseOut>& m) {
  const auto* r = dynamic_cast<const ResultOut*>(m.get());
  return r ? r->result : INT32_MIN;
}

class ShoalCliLoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(listener_.ok());
    NetManager::Instance().Start();
  }
  // The network thread stops before the client, receiver and clock go.
  void TearDown() override {
    NetManager::Instance().Stop();
    for (int fd : peers_) ::close(fd);
  }

  // Registers the client and returns the service side of its connection once
  // the client has reported it connected.
  int Connect() {
    EXPECT_TRUE(NetManager::Instance().Add(&client_, "127.0.0.1", listener_.port()));
    return AcceptNext();
  }
  // Accepts the client's next connection after a drop or a close.
  int AcceptNext() {
    clock_.AdvanceMs(kPastReconnectSpacingMs);
    const int fd = listener_.Accept();
    EXPECT_GE(fd, 0);
    if (fd >= 0) peers_.push_back(fd);
    // The connect completes in the kernel: status 2 may come before Accept.
    ++accepted_;
    EXPECT_TRUE(WaitFor([&] { return CountOf(2) >= accepted_; })) << StatusText();
    return fd;
  }
  std::string StatusText() {
    std::string t;
    for (int32_t s : receiver_.Statuses()) t += std::to_string(s) + " ";
    return t;
  }
  size_t CountOf(int32_t status) {
    size_t n = 0;
    for (int32_t s : receiver_.Statuses()) n += s == status ? 1 : 0;
    return n;
  }

  ScopedManualClock clock_;
  test::RecordingReceiver receiver_;
  ShoalCli client_{receiver_};
  LoopbackListener listener_;
  std::vector<int> peers_;
  size_t accepted_ = 0;
};

TEST_F(ShoalCliLoopbackTest, PostsStatusesAndHandsOverValuesInArrivalOrder) {
  const int peer = Connect();
  EXPECT_EQ(receiver_.Statuses(), (std::vector<int32_t>{0, 1, 2}));

  // Two values in one write.
  ASSERT_TRUE(Write(peer, Concat(kVerifyCode0, kLogout1)));
  ASSERT_TRUE(WaitFor([&] { return receiver_.MessageCount() == 2; }));
  // One value over three writes arrives once, after the third.
  ASSERT_TRUE(Write(peer, Bytes{0xC4, 0x61}));
  std::this_thread::sleep_for(kFewRounds);
  ASSERT_TRUE(Write(peer, Bytes{0xED}));
  std::this_thread::sleep_for(kFewRounds);
  EXPECT_EQ(receiver_.MessageCount(), 2u);
  ASSERT_TRUE(Write(peer, Bytes{0x03, 0x4C}));
  ASSERT_TRUE(WaitFor([&] { return receiver_.MessageCount() == 3; }));

  const auto messages = receiver_.Messages();
  EXPECT_EQ(messages[0]->op, kOpGetVerifyCode);
  EXPECT_EQ(ResultOf(messages[0]), 0);
  EXPECT_EQ(messages[1]->op, kOpLogout);
  EXPECT_EQ(ResultOf(messages[1]), 1);
  EXPECT_EQ(messages[2]->op, kOpSetUserTags);
  EXPECT_EQ(ResultOf(messages[2]), 2);
  EXPECT_FALSE(PeerCloses(peer, 100));
  EXPECT_EQ(receiver_.Statuses(), (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(ShoalCliLoopbackTest, MalformedStartDropsTheLinkEvenWithBytesBehind) {
  const Bytes starts[] = {{0xE0}, {0x01}, {0x22}, {0x9F, 0x1E}};
  int peer = Connect();
  for (const Bytes& start : starts) {
    ASSERT_TRUE(Write(peer, Concat(start, kVerifyCode0)));
    EXPECT_TRUE(PeerCloses(peer, 3000)) << int{start[0]};
    peer = AcceptNext();
  }
  EXPECT_EQ(receiver_.MessageCount(), 0u);
  // Each drop is the first attempt after a lost connection: 0, 1 at once.
  EXPECT_EQ(CountOf(0), 5u);
  EXPECT_EQ(CountOf(2), 5u);
}

TEST_F(ShoalCliLoopbackTest, HalfAValueFromTheLastConnectionIsDiscarded) {
  int peer = Connect();
  ASSERT_TRUE(Write(peer, Bytes{0xC4, 0x61, 0xE9}));
  std::this_thread::sleep_for(kFewRounds);
  ::close(peer);
  peers_.clear();
  peer = AcceptNext();
  ASSERT_TRUE(Write(peer, kVerifyCode0));
  ASSERT_TRUE(WaitFor([&] { return receiver_.MessageCount() == 1; }));
  EXPECT_EQ(ResultOf(receiver_.Messages()[0]), 0);
  EXPECT_FALSE(PeerCloses(peer, 200));
}

TEST_F(ShoalCliLoopbackTest, SendPutsOnlyTheFirstValueOnTheWire) {
  const int peer = Connect();
  const Bytes twoValues{0xC3, 0x61, 0xEB, 0x03, 0x00};
  const Bytes incomplete{0xC3, 0x61, 0xEB};
  const Bytes malformed{0xE3, 0x61, 0xEB, 0x03};
  EXPECT_FALSE(client_.Send(VBE::Slice()));
  EXPECT_FALSE(client_.Send(VBE::Slice(incomplete.data(), 3)));
  EXPECT_FALSE(client_.Send(VBE::Slice(malformed.data(), 4)));
  ASSERT_TRUE(client_.Send(VBE::Slice(twoValues.data(), 5)));
  std::string got;
  ASSERT_TRUE(ReadUntil(peer, got, [](const std::string& s) { return s.size() >= 4; }));
  ReadUntil(
      peer, got, [](const std::string&) { return false; }, 300);
  EXPECT_EQ(got, std::string("\xC3\x61\xEB\x03", 4));
}

// No message for more than 15 s from the connection on, or from the last
// one, ends the link (the service answers every heartbeat).
TEST_F(ShoalCliLoopbackTest, SilenceOfMoreThanFifteenSecondsDropsTheLink) {
  int peer = Connect();
  clock_.AdvanceMs(ShoalCli::kSilenceLimitMs);
  EXPECT_FALSE(PeerCloses(peer, 350));
  clock_.AdvanceMs(1);
  EXPECT_TRUE(PeerCloses(peer, 3000));
  peer = AcceptNext();

  ASSERT_TRUE(Write(peer, kVerifyCode0));
  ASSERT_TRUE(WaitFor([&] { return receiver_.MessageCount() == 1; }));
  clock_.AdvanceMs(ShoalCli::kSilenceLimitMs);
  EXPECT_FALSE(PeerCloses(peer, 350));
  clock_.AdvanceMs(1);
  EXPECT_TRUE(PeerCloses(peer, 3000));
  peer = AcceptNext();
  EXPECT_EQ(receiver_.Statuses(), (std::vector<int32_t>{0, 1, 2, 0, 1, 2, 0, 1, 2}));
}

// An unfinished value of the [1001, 0, bytes] form (three elements: the
// payload is not read) whose whole encoding is `total` bytes.
Bytes HugeReply(size_t total) {
  for (size_t blob = total; blob > 0; --blob) {
    Bytes blobHeader{0xBF};
    WriteVarint(blobHeader, blob);
    const size_t payload = 4 + blobHeader.size() + blob;
    Bytes head{0xDF};
    WriteVarint(head, payload);
    if (head.size() + payload != total) continue;
    head.insert(head.end(), {0x61, 0xE9, 0x03, 0x48});
    head.insert(head.end(), blobHeader.begin(), blobHeader.end());
    head.resize(total, 0x5A);
    return head;
  }
  return {};
}

TEST_F(ShoalCliLoopbackTest, UnfinishedValueMayHoldTwentyMebibytesButNotOneByteMore) {
  constexpr size_t kLimit = ShoalCli::kReceiveLimitBytes;
  // Total limit + 1: the limit stays buffered, the last byte completes it.
  Bytes fits = HugeReply(kLimit + 1);
  ASSERT_EQ(fits.size(), kLimit + 1);
  int peer = Connect();
  ASSERT_TRUE(WriteAll(peer, fits.data(), kLimit));
  std::this_thread::sleep_for(kFewRounds);
  ASSERT_TRUE(WriteAll(peer, fits.data() + kLimit, 1));
  ASSERT_TRUE(WaitFor([&] { return receiver_.MessageCount() == 1; }, 20000));
  EXPECT_EQ(ResultOf(receiver_.Messages()[0]), -1);

  // Total limit + 2, of which limit + 1 bytes arrive: dropped.
  const Bytes over = HugeReply(kLimit + 2);
  ASSERT_EQ(over.size(), kLimit + 2);
  ASSERT_TRUE(WriteAll(peer, over.data(), kLimit + 1));
  EXPECT_TRUE(PeerCloses(peer, 20000));
  EXPECT_EQ(receiver_.MessageCount(), 1u);
}

// The throttle of status notifications, on a client no thread drives.
TEST(ShoalCliStatusTest, FailedAttemptsNotifyAtMostOnceEveryThreeSeconds) {
  ScopedManualClock clock;
  test::RecordingReceiver receiver;
  ShoalCli client(receiver);
  using Statuses = std::vector<int32_t>;

  EXPECT_TRUE(client.BeforeConnect());
  EXPECT_EQ(receiver.Statuses(), (Statuses{0, 1}));
  clock.AdvanceMs(2000);
  EXPECT_TRUE(client.BeforeConnect());
  EXPECT_EQ(receiver.Statuses(), (Statuses{0, 1}));
  clock.AdvanceMs(1001);  // 3001 ms after the notice
  EXPECT_TRUE(client.BeforeConnect());
  EXPECT_EQ(receiver.Statuses(), (Statuses{0, 1, 0, 1}));
  clock.AdvanceMs(3000);  // exactly 3000 ms: not yet
  EXPECT_TRUE(client.BeforeConnect());
  EXPECT_EQ(receiver.StatusCount(), 4u);
  clock.clock().SetCalendarMs(clock.clock().CalendarMs() - 5000);  // the clock went back
  EXPECT_TRUE(client.BeforeConnect());
  EXPECT_EQ(receiver.StatusCount(), 4u);

  // A connection clears the attempt: the next attempt notifies at once.
  client.OnConnected();
  EXPECT_TRUE(client.BeforeConnect());
  EXPECT_EQ(receiver.Statuses(), (Statuses{0, 1, 0, 1, 2, 0, 1}));
}

// The encoding a writer made.
Bytes Written(const std::function<void(VBE::Writer&)>& write) {
  VBE::Writer w;
  write(w);
  return *VBE::Finish(w);
}

// [1001, 0, [arrays of small integers]]: handed over as a result-only reply
// (three elements leave the payload unread), with 3 + arrays * (1 +
// perArray) elements in all.
Bytes SpreadOver(int arrays, int perArray) {
  return Written([&](VBE::Writer& w) {
    w.Command('A');
    w.WriteUInt(kOpGetVerifyCode);
    w.WriteInt(0);
    w.Command('A');
    for (int a = 0; a < arrays; ++a) {
      w.Command('A');
      for (int i = 0; i < perArray; ++i) w.WriteUInt(1);
      w.Command('C');
    }
  });
}

// The bounds hold each message on its own bytes, however the messages fall
// into reads: a message behind another one in the same read is neither
// counted with it nor blamed on it. Fed to a client no thread drives.
TEST(ShoalCliBoundsTest, EachMessageIsHeldToTheBoundsOnItsOwnBytes) {
  LoginOut accepted;
  accepted.result = 0;
  accepted.userId = 77;
  const Bytes login = Written([&](VBE::Writer& w) { accepted.Encode(w); });
  const Bytes large = SpreadOver(10, 39500);  // 395 013 elements
  const Bytes small = SpreadOver(1, 7999);    // 8 003 elements
  // A push of op 3003 with 16 levels of arrays inside it: 17 in all.
  const Bytes deep = Written([](VBE::Writer& w) {
    w.Command('A');
    w.WriteUInt(kOpUpdateData);
    for (int level = 0; level < 16; ++level) w.Command('A');
  });
  const Bytes largeHead(large.begin(), large.end() - 1);
  const Bytes largeTail(large.end() - 1, large.end());
  struct Case {
    const char* name;
    std::vector<Bytes> reads;
    size_t handed;        // messages that reach the receiver
    const char* refused;  // what the link says after the service's name, or null
  } const cases[] = {
      {"a login and most of a large message, then its last byte and a small one",
       {Concat(login, largeHead), Concat(largeTail, small)},
       3,
       nullptr},
      {"a login, then a message nested one level too deep",
       {Concat(login, deep)},
       1,
       " answers wrongly: message 3003 with arrays nested deeper than 16 levels (trying again)"},
  };
  for (const Case& c : cases) {
    test::RecordingReceiver receiver;
    ShoalCli client(receiver);
    Velmar::test::LogLines lines;
    client.watch().SetLogSink(lines.Sink());
    client.watch().Start("tcp:127.0.0.1:9917");
    client.OnConnected();
    for (const Bytes& read : c.reads) client.OnData(read.data(), read.size());
    EXPECT_EQ(client.dropped(), c.refused != nullptr) << c.name;
    EXPECT_EQ(receiver.MessageCount(), c.handed) << c.name;
    EXPECT_EQ(receiver.Messages().at(0)->op, kOpLogin) << c.name;
    const std::vector<std::string> said =
        c.refused ? std::vector<std::string>{std::string("cloud data service tcp:127.0.0.1:9917") + c.refused}
                  : std::vector<std::string>{};
    EXPECT_EQ(lines.Lines(), said) << c.name;
  }
}

// The tick may run while the network thread is between two messages of one
// read. It finds nothing of that read until all of it is judged, so a login
// that the same read follows with a message that ends the link is taken
// only after that end, and is then not said connected.
TEST(ShoalCliLinkTest, ATickBetweenTwoMessagesOfOneReadTakesNothingOfIt) {
  struct TickingCache : ShoalCache {
    TickingCache() : ShoalCache(nullptr, nullptr) {}
    size_t takenMidRead = 0;
    void PushReceived(std::shared_ptr<BaseOut> message, size_t wireBytes) override {
      const bool login = message->op == kOpLogin;
      ShoalCache::PushReceived(std::move(message), wireBytes);
      if (login) takenMidRead = TakeReceived().size();  // a tick at this moment
    }
  } cache;
  ShoalCli client(cache);
  Velmar::test::LogLines lines;
  client.watch().SetLogSink(lines.Sink());
  client.watch().Start("tcp:127.0.0.1:9917");
  client.OnConnected();
  const std::vector<std::shared_ptr<BaseOut>> up = cache.TakeReceived();
  ASSERT_EQ(up.size(), 1u);
  const auto status = std::dynamic_pointer_cast<NotifyStatusOut>(up.front());
  ASSERT_NE(status, nullptr);

  LoginOut accepted;
  accepted.result = 0;
  accepted.userId = 77;
  const Bytes login = Written([&](VBE::Writer& w) { accepted.Encode(w); });
  const Bytes deep = Written([](VBE::Writer& w) {
    w.Command('A');
    w.WriteUInt(kOpUpdateData);
    for (int level = 0; level < 16; ++level) w.Command('A');
  });
  const Bytes read = Concat(login, deep);
  client.OnData(read.data(), read.size());

  EXPECT_EQ(cache.takenMidRead, 0u);
  const std::vector<std::shared_ptr<BaseOut>> taken = cache.TakeReceived();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken.front()->op, kOpLogin);
  EXPECT_FALSE(client.LinkProven(status->link));
  EXPECT_EQ(lines.Lines(), std::vector<std::string>{"cloud data service tcp:127.0.0.1:9917 answers wrongly: message "
                                                    "3003 with arrays nested deeper than 16 levels (trying again)"});
}

// A login is said for the link it came on only while that link is open:
// one handled after its link ended, or after a newer link came up, is not,
// so the link never reads as up after its end. The budget's summary then
// says the state the link is in.
TEST(ShoalCliLinkTest, ALoginIsSaidOnlyWhileItsLinkIsOpen) {
  ScopedManualClock clock;
  test::RecordingReceiver receiver;
  ShoalCli client(receiver);
  Velmar::test::LogLines lines;
  client.watch().SetLogSink(lines.Sink());
  client.watch().Start("tcp:127.0.0.1:9917");
  const auto nextLink = [&] {
    EXPECT_TRUE(client.BeforeConnect());
    client.OnConnected();
    return receiver.Links().back();
  };
  const auto closed = [&] { client.OnConnectionLost("127.0.0.1", 9917, "the peer closed the connection", false); };
  // Links closed right after their logins, handled in time: said up and
  // lost, past the budget.
  for (int i = 0; i < 4; ++i) {
    const uint32_t link = nextLink();
    EXPECT_TRUE(client.LinkProven(link));
    closed();
    clock.AdvanceMs(5000);
  }
  // One whose login is handled after its end; a login of an older link.
  const uint32_t last = nextLink();
  closed();
  EXPECT_FALSE(client.LinkProven(last));
  EXPECT_FALSE(client.LinkProven(last - 1));
  clock.AdvanceMs(SourceWatch::kWindowMs);
  client.watch().Check();
  const std::vector<std::string> said = lines.Lines();
  ASSERT_EQ(said.size(), 5u) << testing::PrintToString(said);
  EXPECT_TRUE(said.back().ends_with("; not connected now")) << said.back();

  // A login of an older link while a newer one is open is not the newer
  // link's; the newer link's own is.
  const uint32_t open = nextLink();
  EXPECT_FALSE(client.LinkProven(open - 1));
  EXPECT_TRUE(client.LinkProven(open));
  EXPECT_EQ(receiver.Statuses().back(), 2);
  EXPECT_NE(open, 0u);
}

}  // namespace
}  // namespace Velmar::Shoal
