// Playback mode over the real feeds: the network thread's target-server and
// Wi-Fi clients connected to loopback servers, and the serial port on a
// pseudo-terminal, as the settings apply them. Opening the bar closes them
// all; closing it brings them back as the settings say.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "app/app_settings.h"
#include "app/shell_settings_targets.h"
#include "nav/ais_client.h"
#include "nav/com_thread.h"
#include "nav/history_playback.h"
#include "nav/history_recorder.h"
#include "nav/nav_queries.h"
#include "nav/serial_port.h"
#include "nav/wifi_client.h"
#include "net/net_manager.h"
#include "screens/info/playback.h"
#include "tests/support/fake_target_server.h"
#include "tests/support/history_fixture.h"
#include "tests/support/log_lines.h"
#include "tests/support/nav_sentences.h"
#include "tests/support/net_thread_support.h"
#include "tests/support/pseudo_terminal.h"
#include "ui/root.h"

namespace Velmar {
namespace {

using UI::Playback;

using test::Pty;

class PlaybackLiveTest : public test::HistoryTest {
 protected:
  void SetUp() override {
    HistoryTest::SetUp();
    ASSERT_FALSE(pty_.slaveName.empty());
    COMBase::SetDeviceRoot(dev_.path());
    ASSERT_EQ(0, ::symlink(pty_.slaveName.c_str(), dev_.File("ttyS2").c_str()));
    NetManager::Instance().Start();
    saved_ = AppSettings::Instance();
    root.rootGroup().frame = RectF{0, 0, 1000, 600};
  }
  void TearDown() override {
    // A test that stopped early leaves no sink pointing at its lines.
    g_aisClient.watch().SetLogSink(nullptr);
    g_wifiClient.watch().SetLogSink(nullptr);
    g_comPort.watch().SetLogSink(nullptr);
    root.RemoveView(0, true);
    AppSettings::Instance() = saved_;
    NetManager::Instance().Remove(&g_wifiClient);
    NetManager::Instance().Remove(&g_aisClient);
    test::WaitFor(
        [] { return !NetManager::Instance().InUse(&g_wifiClient) && !NetManager::Instance().InUse(&g_aisClient); });
    NetManager::Instance().Stop();
    CloseSerialPort();
    COMBase::SetDeviceRoot("");
    SetTargetServerAddress("", 0);
    HistoryTest::TearDown();
  }
  // Waits for a connection while the program clock moves on, so that the
  // clients' reconnection spacing passes.
  int AcceptMoving(test::LoopbackListener& server) {
    for (int i = 0; i < 100; ++i) {
      const int fd = server.Accept(50);
      if (fd >= 0) return fd;
      clock_.AdvanceMs(500);
    }
    return -1;
  }

  testdata::TempFolder dev_{"playback-dev"};
  Pty pty_;
  AppSettings saved_;
  uiRoot root;
};

TEST_F(PlaybackLiveTest, TheBarClosesTheWifiAndTargetFeedsAndTheirServersSeeIt) {
  test::LoopbackListener wifi;
  test::LoopbackListener targets;
  ASSERT_TRUE(wifi.ok() && targets.ok());
  test::LogLines targetLog;
  g_aisClient.watch().SetLogSink(targetLog.Sink());
  const std::string target = "target server tcp:127.0.0.1:" + std::to_string(targets.port());
  AppSettings& s = AppSettings::Instance();
  s.posDev = 1;
  s.wifiHost = "127.0.0.1";
  s.wifiPort = wifi.port();
  s.aisEnabled = true;
  SetTargetServerAddress("127.0.0.1", targets.port());
  s.ApplyPositionDevice(ShellSettingsTargets());
  s.ApplyAisEnabled(ShellSettingsTargets());
  const int wifiFd = AcceptMoving(wifi);
  const int targetFd = AcceptMoving(targets);
  ASSERT_GE(wifiFd, 0);
  ASSERT_GE(targetFd, 0);
  // The server is said connected once it answers.
  ASSERT_TRUE(test::WriteAll(targetFd, test::EmptyCompactBatch()));
  ASSERT_TRUE(targetLog.WaitForText(target + " connected", 10000));
  History::StartRecorder();

  Playback::Open(&root.rootGroup());
  ASSERT_NE(root.FindView(Playback::kBarId), nullptr);
  EXPECT_TRUE(test::PeerCloses(wifiFd, 5000)) << "the Wi-Fi source's server sees the close";
  EXPECT_TRUE(test::PeerCloses(targetFd, 5000)) << "the target server sees the close";
  EXPECT_FALSE(History::RecorderRunning());
  ::close(wifiFd);
  ::close(targetFd);

  root.CloseModeless(Playback::kBarId);
  EXPECT_FALSE(History::PlaybackMode());
  EXPECT_TRUE(History::RecorderRunning());
  const int wifiAgain = AcceptMoving(wifi);
  const int targetAgain = AcceptMoving(targets);
  EXPECT_GE(wifiAgain, 0) << "the Wi-Fi source reconnects";
  EXPECT_GE(targetAgain, 0) << "the target server reconnects";
  if (targetAgain >= 0) {
    EXPECT_TRUE(test::WriteAll(targetAgain, test::EmptyCompactBatch()));
  }
  // The target server's pause is the program's, and said so.
  EXPECT_TRUE(targetLog.WaitForText(target + " connected again", 10000));
  EXPECT_EQ((std::vector<std::string>{target + " connected", target + " suspended for history playback",
                                      target + " resumed", target + " connected again"}),
            targetLog.Lines());
  if (wifiAgain >= 0) ::close(wifiAgain);
  if (targetAgain >= 0) ::close(targetAgain);
}

// The position source's log around the playback: the suspension and the
// return as what they are, the source's return said, and no silence of the
// time the program held it (the bar stays open for two minutes of the
// program clock); once back, live sentences are taken without a line.
TEST_F(PlaybackLiveTest, TheLogSaysThePositionSourceWasSuspendedAndResumed) {
  test::LoopbackListener wifi;
  ASSERT_TRUE(wifi.ok());
  test::LogLines log;
  g_wifiClient.watch().SetLogSink(log.Sink());
  AppSettings& s = AppSettings::Instance();
  s.posDev = 1;
  s.wifiHost = "127.0.0.1";
  s.wifiPort = wifi.port();
  s.aisEnabled = false;
  s.ApplyPositionDevice(ShellSettingsTargets());
  const int fd = AcceptMoving(wifi);
  ASSERT_GE(fd, 0);
  const std::string name = "position source tcp:127.0.0.1:" + std::to_string(wifi.port());
  const std::string fix =
      test::WithChecksum('$', "GPRMC,120000.00,A,3858.3200,N,07629.1600,W,5.0,57.0,121226,,,A") + "\r\n";
  ASSERT_TRUE(test::WriteAll(fd, fix));
  ASSERT_TRUE(log.WaitForText(name + " connected", 10000));

  Playback::Open(&root.rootGroup());
  EXPECT_TRUE(test::PeerCloses(fd, 5000));
  ::close(fd);
  for (int i = 0; i < 120; ++i) clock_.AdvanceMs(1000);
  root.CloseModeless(Playback::kBarId);
  const int again = AcceptMoving(wifi);
  ASSERT_GE(again, 0);
  ASSERT_TRUE(log.WaitForText(name + " connected again", 10000));
  ASSERT_TRUE(test::WriteAll(again, fix));
  EXPECT_TRUE(test::WaitFor([] { return GetOwnShipStatus()[0] != -1; })) << "the live fix is taken";
  EXPECT_EQ((std::vector<std::string>{name + " connected", name + " suspended for history playback", name + " resumed",
                                      name + " connected again"}),
            log.Lines());
  ::close(again);
  g_wifiClient.watch().SetLogSink(nullptr);

  // The serial port the same way: said, closed, said back and opened.
  g_comPort.watch().SetLogSink(log.Sink());
  log.Clear();
  s.posDev = 2;
  s.comPort = 3;
  s.comBaudRate = 38400;
  s.ApplyPositionDevice(ShellSettingsTargets());
  ASSERT_TRUE(g_comPort.IsOpen()) << g_comPort.lastError();
  const std::string serial = "position source serial:" + g_comPort.deviceName();
  Playback::Open(&root.rootGroup());
  EXPECT_FALSE(g_comPort.IsOpen());
  for (int i = 0; i < 120; ++i) clock_.AdvanceMs(1000);
  root.CloseModeless(Playback::kBarId);
  EXPECT_TRUE(g_comPort.IsOpen()) << g_comPort.lastError();
  EXPECT_EQ((std::vector<std::string>{serial + " connected", serial + " suspended for history playback",
                                      serial + " resumed", serial + " connected"}),
            log.Lines());
  g_comPort.watch().SetLogSink(nullptr);
}

TEST_F(PlaybackLiveTest, TheSerialPortStopsForPlaybackAndReopensAfter) {
  AppSettings& s = AppSettings::Instance();
  s.posDev = 2;
  s.comPort = 3;
  s.comBaudRate = 38400;
  s.aisEnabled = false;
  s.ApplyPositionDevice(ShellSettingsTargets());
  ASSERT_TRUE(g_comPort.IsOpen()) << g_comPort.lastError();

  Playback::Open(&root.rootGroup());
  EXPECT_FALSE(g_comPort.IsOpen()) << "no live fix may move the replayed own ship";
  root.CloseModeless(Playback::kBarId);
  EXPECT_TRUE(g_comPort.IsOpen()) << g_comPort.lastError();
}

}  // namespace
}  // namespace Velmar
