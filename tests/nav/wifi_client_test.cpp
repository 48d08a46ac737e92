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
#include "net/net_manager.h"
#include "tests/support/nav_sentences.h"
#include "tests/support/net_thread_support.h"

namespace Velmar {
namespace {

using test::LoopbackListener;
using test::WaitFor;
using test::WriteAll;

// A Wi-Fi source whose frames are kept instead of dispatched.
class FrameLog {
 public:
  SentenceBuffer::FrameSink Sink() {
    return [this](std::string_view frame) {
      MutexLock lock(mutex_);
      frames_.emplace_back(frame);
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

class WifiClientTest : public ::testing::Test {
 protected:
  void SetUp() override { NetManager::Instance().Start(); }
  void TearDown() override { NetManager::Instance().Stop(); }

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
