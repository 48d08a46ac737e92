#include "nav/wifi_client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/mutex.h"
#include "nav/ais_decoder.h"
#include "nav/nmea_parser.h"
#include "net/net_manager.h"
#include "tests/support/log_lines.h"
#include "tests/support/nav_sentences.h"
#include "tests/support/net_thread_support.h"

namespace Velmar {
namespace {

using test::LoopbackListener;
using test::WaitFor;
using test::WriteAll;

// A Wi-Fi source whose frames are kept instead of dispatched; a frame is
// taken when the parser or the decoder takes it.
class FrameLog {
 public:
  WIFIClient::FrameTaker Sink() {
    return [this](std::string_view frame) {
      MutexLock lock(mutex_);
      frames_.emplace_back(frame);
      return NmeaParser().Parse(frame) != NmeaParser::kNone || AisDecoder().Decode(frame) != AisDecoder::kNone;
    };
  }
  std::vector<std::string> Frames() {
    MutexLock lock(mutex_);
    return frames_;
  }

 private:
  Mutex mutex_;
  std::vector<std::string> frames_ GUARDED_BY(mutex_);
};

// How long a peer on loopback is given, however loaded the machine: the
// waits end as soon as what they wait for happened.
constexpr int kLiveWaitMs = 60000;

class WifiClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client_.watch().SetLogSink(lines_.Sink());
    NetManager::Instance().Start();
  }
  void TearDown() override {
    NetManager::Instance().Stop();
    client_.watch().SetLogSink(nullptr);
  }

  // Registers the client for the listener and returns the name its lines
  // begin with.
  std::string AddFor(const LoopbackListener& server) {
    EXPECT_TRUE(NetManager::Instance().Add(&client_, "127.0.0.1", server.port()));
    return "position source tcp:127.0.0.1:" + std::to_string(server.port());
  }
  bool InState(int32_t wanted) {
    int32_t state = 0;
    return NetManager::Instance().GetState(&client_, state) && state == wanted;
  }
  bool FramesSeen(size_t n) {
    return WaitFor([&] { return log_.Frames().size() >= n; }, kLiveWaitMs);
  }

  test::LogLines lines_;

  ScopedManualClock clock_;
  FrameLog log_;
  WIFIClient client_{log_.Sink()};
};

constexpr char kFirstHalf[] = "$GPRMC,123519,A,4807.038,N,01131.0";
constexpr char kSecondHalf[] = "00,E,022.4,084.4,230394,003.1,W*6A\r\n";

TEST_F(WifiClientTest, ASentenceSplitOverTwoSendsIsDispatchedOnce) {
  LoopbackListener server;
  ASSERT_TRUE(NetManager::Instance().Add(&client_, "127.0.0.1", server.port()));
  const int peer = server.Accept();
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(WriteAll(peer, kFirstHalf));
  // Give the half its own chunk before the rest follows.
  ASSERT_TRUE(WaitFor([&] {
    int32_t state = 0;
    return NetManager::Instance().GetState(&client_, state) && state == kNetConnected;
  }));
  ::usleep(20000);
  EXPECT_TRUE(log_.Frames().empty());
  ASSERT_TRUE(WriteAll(peer, kSecondHalf));
  ASSERT_TRUE(WaitFor([&] { return !log_.Frames().empty(); }));
  ::usleep(20000);
  const std::string whole = std::string(kFirstHalf) + kSecondHalf;
  EXPECT_EQ(std::vector<std::string>{whole.substr(0, whole.size() - 2)}, log_.Frames());
  ::close(peer);
}

TEST_F(WifiClientTest, HalfASentenceFromBeforeAReconnectionIsDiscarded) {
  LoopbackListener server;
  ASSERT_TRUE(NetManager::Instance().Add(&client_, "127.0.0.1", server.port()));
  int peer = server.Accept();
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(WriteAll(peer, kFirstHalf));
  ::usleep(20000);
  ::close(peer);
  // Reconnections are spaced by more than 5 s.
  clock_.AdvanceMs(6000);
  peer = server.Accept();
  ASSERT_GE(peer, 0);
  const std::string next = "$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K*48";
  ASSERT_TRUE(WriteAll(peer, std::string(kSecondHalf) + next + "\r\n"));
  ASSERT_TRUE(WaitFor([&] { return !log_.Frames().empty(); }));
  ::usleep(20000);
  EXPECT_EQ(std::vector<std::string>{next}, log_.Frames());
  ::close(peer);
}

// A sender that sends one good sentence and drops the connection, six times
// in 30 s: the first four changes are said, the rest summed up once the
// minute is over, with the link as it is then.
TEST_F(WifiClientTest, ASourceThatKeepsDroppingIsNamedOncePerChangeThenSummedUp) {
  LoopbackListener server;
  const std::string name = AddFor(server);
  for (int drop = 0; drop < 6; ++drop) {
    const int peer = server.Accept(kLiveWaitMs);
    ASSERT_GE(peer, 0) << drop;
    ASSERT_TRUE(WriteAll(peer, std::string(kFirstHalf) + kSecondHalf));
    ASSERT_TRUE(FramesSeen(size_t(drop) + 1)) << drop;
    ::close(peer);
    // Closed: the drop was seen (until then the state is connecting or
    // connected).
    ASSERT_TRUE(WaitFor([&] { return InState(kNetClosed); }, kLiveWaitMs)) << drop;
    // Reconnections are spaced by more than 5 s.
    clock_.AdvanceMs(6000);
  }
  const int peer = server.Accept(kLiveWaitMs);
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(WriteAll(peer, std::string(kFirstHalf) + kSecondHalf));
  ASSERT_TRUE(FramesSeen(7));
  const std::string lost = name + " lost: the peer closed the connection (trying again)";
  EXPECT_EQ((std::vector<std::string>{name + " connected", lost, name + " connected again", lost}), lines_.Lines());
  // The first line came at 0 s; the source holds at 36 s; the window ends at
  // 60 s, before the last sentence is 30 s old.
  clock_.AdvanceMs(24000);
  ASSERT_TRUE(lines_.WaitForCount(5, kLiveWaitMs));
  EXPECT_EQ(name +
                ": 9 more changes in 60 s: lost 4 times (last: the peer closed the connection), "
                "connected again 5 times; connected now",
            lines_.Lines().back());
  ::close(peer);
}

// A sender of garbage, then of megabyte lines: no valid sentence for 30 s is
// said with what came instead, once, and the first good sentence after each
// is taken and said.
TEST_F(WifiClientTest, GarbageAndMegabyteLinesCountAsNoValidSentence) {
  LoopbackListener server;
  const std::string name = AddFor(server);
  const int peer = server.Accept(kLiveWaitMs);
  ASSERT_GE(peer, 0);
  const std::string badChecksum = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*00";
  std::string garbage;
  for (int i = 0; i < 50; ++i) garbage += std::string("\x01\xfe\x7f noise ") + badChecksum + "\r\n";
  ASSERT_TRUE(WriteAll(peer, garbage));
  ASSERT_TRUE(FramesSeen(50));
  clock_.AdvanceMs(30000);
  ASSERT_TRUE(lines_.WaitForCount(2, kLiveWaitMs));
  EXPECT_EQ(name + " connected", lines_.Lines()[0]);
  const std::string silence = name + ": no valid sentence for 30 s (";
  EXPECT_EQ(0u, lines_.Lines()[1].rfind(silence, 0)) << lines_.Lines()[1];
  EXPECT_NE(std::string::npos, lines_.Lines()[1].find(" bytes received, 50 sentences refused)")) << lines_.Lines()[1];
  ASSERT_TRUE(WriteAll(peer, std::string(kFirstHalf) + kSecondHalf));
  ASSERT_TRUE(lines_.WaitForCount(3, kLiveWaitMs));
  EXPECT_EQ(name + ": valid sentences again", lines_.Lines()[2]);

  // Two lines of a megabyte each, then one sentence that is refused, so the
  // test knows when everything before it has arrived.
  const std::string megabyte = "$GPRMC," + std::string(size_t{1} << 20, 'A') + "\r\n";
  ASSERT_TRUE(WriteAll(peer, megabyte + megabyte + badChecksum + "\r\n"));
  ASSERT_TRUE(FramesSeen(50 + 1 + 1));
  clock_.AdvanceMs(30000);
  ASSERT_TRUE(lines_.WaitForCount(4, kLiveWaitMs));
  const std::string said = lines_.Lines()[3];
  ASSERT_EQ(0u, said.rfind(silence, 0)) << said;
  EXPECT_GE(std::stoull(said.substr(silence.size())), 2u * megabyte.size()) << said;
  EXPECT_NE(std::string::npos, said.find(" bytes received, 1 sentence refused)")) << said;
  const std::string next = "$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K*48";
  ASSERT_TRUE(WriteAll(peer, next + "\r\n"));
  ASSERT_TRUE(lines_.WaitForCount(5, kLiveWaitMs));
  EXPECT_EQ(name + ": valid sentences again", lines_.Lines()[4]);
  EXPECT_EQ(next, log_.Frames().back());
  ::close(peer);
}

// nav_tool live --tcp against a position source on loopback: what the source
// sent is in the own ship and the registry the tool prints at the end.
TEST(WifiLiveToolTest, TheNavigationToolPrintsWhatATcpSourceSent) {
  const std::string tool = std::string(PELORIN_BINARY_DIR) + "/tools/nav_tool/nav_tool";
  if (!std::filesystem::exists(tool)) GTEST_SKIP() << "nav_tool is not built";
  LoopbackListener server;
  ASSERT_TRUE(server.ok());
  std::thread source([&server] {
    const int peer = server.Accept();
    if (peer < 0) return;
    const std::string ais = test::AisSentence(test::PositionPayload(244000002, 0, 100, 6600000, 3180000, 900, 90));
    WriteAll(peer, std::string(kFirstHalf) + kSecondHalf + ais + "\r\n");
    ::usleep(300000);
    ::close(peer);
  });
  const std::string command =
      "'" + tool + "' live --tcp 127.0.0.1:" + std::to_string(server.port()) + " --seconds 2 2>&1";
  std::string out;
  int status = -1;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    status = pclose(pipe);
  }
  source.join();
  EXPECT_EQ(0, status) << out;
  EXPECT_NE(std::string::npos, out.find("\"lat\":48117300")) << out;
  EXPECT_NE(std::string::npos, out.find("\"mmsi\":244000002")) << out;
}

}  // namespace
}  // namespace Velmar
