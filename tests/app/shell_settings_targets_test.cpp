// The settings' real users of the position source and the target server:
// the network thread's clients and the serial port on a pseudo-terminal
// follow "PosDev", the Wi-Fi address and "AisEnabled".
#include "app/shell_settings_targets.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <string>

#include "app/app_settings.h"
#include "nav/ais_client.h"
#include "nav/com_thread.h"
#include "nav/serial_port.h"
#include "nav/wifi_client.h"
#include "net/net_manager.h"
#include "tests/support/net_thread_support.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/temp_folder.h"

namespace Velmar {
namespace {

using test::WaitFor;

// Applies settings to the real network clients and serial port, then checks which of them are
// registered, suspended or open. The fixture starts the network thread and places a
// pseudo-terminal behind COM3, so no hardware is needed. Clients are released on the network
// thread, so checks that one has gone or been suspended poll with WaitFor, while registration and
// the serial port are checked directly after the call.
constexpr int32_t kSuspended = 3;

using test::Pty;

bool Registered(NetCli* client) {
  int32_t state = 0;
  return NetManager::Instance().GetState(client, state);
}

bool Suspended(NetCli* client) {
  int32_t state = 0;
  // The state counts only when GetState succeeds, so an unregistered client is not reported as
  // suspended.
  return NetManager::Instance().GetState(client, state) && state == kSuspended;
}

// The network thread running with neither client, COM3 a pseudo-terminal, and
// everything put back afterwards.
class ShellSettingsTargetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(pty_.slaveName.empty());
    COMBase::SetDeviceRoot(dev_.path());
    // COM numbers start at 1 and ttyS numbers at 0, so COM3 opens ttyS2, here a link to the
    // pseudo-terminal.
    ASSERT_EQ(0, ::symlink(pty_.slaveName.c_str(), dev_.File("ttyS2").c_str()));
    // Remembered so that TearDown stops the network thread only if this fixture started it.
    wasRunning_ = NetManager::Instance().IsRunning();
    NetManager::Instance().Start();
    settings_.wifiHost = "127.0.0.1";
    settings_.wifiPort = 1;  // nothing listens: the client keeps trying
    settings_.comPort = 3;
    settings_.comBaudRate = 38400;
  }
  void TearDown() override {
    NetManager::Instance().Remove(&g_wifiClient);
    NetManager::Instance().Remove(&g_aisClient);
    // Waits while the network thread is still running, so both clients are let go before it may be
    // stopped.
    WaitFor([] { return !NetManager::Instance().InUse(&g_wifiClient) && !NetManager::Instance().InUse(&g_aisClient); });
    if (!wasRunning_) NetManager::Instance().Stop();
    CloseSerialPort();
    COMBase::SetDeviceRoot("");
    SetTargetServerAddress("", 0);
  }

  bool wasRunning_ = false;
  SettingsTargets& targets_ = ShellSettingsTargets();
  AppSettings settings_;
  testdata::TempFolder dev_{"settings-dev"};
  Pty pty_;
};

TEST_F(ShellSettingsTargetsTest, ThePositionSourceFollowsPosDev) {
  settings_.posDev = 1;
  settings_.ApplyPositionDevice(targets_);
  EXPECT_TRUE(Registered(&g_wifiClient));
  EXPECT_FALSE(Suspended(&g_wifiClient));
  EXPECT_FALSE(g_comPort.IsOpen());

  settings_.posDev = 2;
  settings_.ApplyPositionDevice(targets_);
  EXPECT_TRUE(g_comPort.IsOpen()) << g_comPort.lastError();
  EXPECT_TRUE(WaitFor([] { return !NetManager::Instance().InUse(&g_wifiClient); }))
      << "the serial port replaces the Wi-Fi source";

  settings_.posDev = 1;
  settings_.ApplyPositionDevice(targets_);
  EXPECT_TRUE(Registered(&g_wifiClient));
  EXPECT_FALSE(g_comPort.IsOpen()) << "the Wi-Fi source replaces the serial port";

  settings_.posDev = 0;
  settings_.ApplyPositionDevice(targets_);
  // With posDev 0 the Wi-Fi client stays registered but suspended, unlike posDev 2, which removes
  // it.
  EXPECT_TRUE(WaitFor([] { return Suspended(&g_wifiClient); })) << "no source keeps the client closed";
  EXPECT_FALSE(g_comPort.IsOpen());
}

TEST_F(ShellSettingsTargetsTest, APortThatCannotOpenLeavesNoSource) {
  settings_.posDev = 2;
  // COM5 would need ttyS4, which the temporary device folder lacks, so opening fails; the Wi-Fi
  // client is not registered as a fallback.
  settings_.comPort = 5;  // no device behind COM5
  settings_.ApplyPositionDevice(targets_);
  EXPECT_FALSE(g_comPort.IsOpen());
  EXPECT_FALSE(Registered(&g_wifiClient));
}

TEST_F(ShellSettingsTargetsTest, TheTargetServerClientNeedsAnAddress) {
  settings_.aisEnabled = true;
  settings_.ApplyAisEnabled(targets_);
  EXPECT_FALSE(Registered(&g_aisClient)) << "no address, no client";

  SetTargetServerAddress("127.0.0.1", 1);
  settings_.ApplyAisEnabled(targets_);
  // Registration needs an address, not a connection: the client counts as registered without
  // waiting for port 1 to answer.
  EXPECT_TRUE(Registered(&g_aisClient));
  EXPECT_FALSE(Suspended(&g_aisClient));

  settings_.aisEnabled = false;
  settings_.ApplyAisEnabled(targets_);
  EXPECT_TRUE(WaitFor([] { return !NetManager::Instance().InUse(&g_aisClient); }));
}

}  // namespace
}  // namespace Velmar
