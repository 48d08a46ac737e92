// The manual heading popup and the virtual-boarding forms change the own ship
// on the UI thread while the serial port's reader thread dispatches real
// receiver logs written to a pseudo-terminal; also built into the
// ThreadSanitizer program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app/app_settings.h"
#include "nav/com_thread.h"
#include "nav/own_ship.h"
#include "nav/serial_port.h"
#include "nav/target_registry.h"
#include "screens/settings/board_forms.h"
#include "screens/settings/heading_popup.h"
#include "tests/support/net_thread_support.h"
#include "tests/support/own_ship_fixture.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/temp_folder.h"
#include "ui/color_scheme.h"
#include "ui/edit_view_ex.h"
#include "ui/root.h"
#include "ui/switch_view.h"

namespace Velmar::test {
namespace {

std::string LogFile(const char* name) {
  std::ifstream in(std::string(PELORIN_SOURCE_DIR) + "/tests/data/nmea/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A live feed's worth of waiting, however loaded the machine.
constexpr int kFeedWaitMs = 120000;

// The serial port open on a pseudo-terminal whose other side a writer thread
// fills with an AIS log and a GPS receiver's log, over and over, until the
// test ends; a root standing in for the window's.
class HeadingBoardThreadTest : public OwnShipTest {
 protected:
  void SetUp() override {
    OwnShipTest::SetUp();
    saved_ = AppSettings::Instance();
    AppSettings::Instance().posDev = 2;
    root_.rootGroup().frame = RectF{0, 0, 1280, 800};
    log_ = LogFile("ais-raw-messages.log") + LogFile("garmin-geko201.log");
    ASSERT_GT(log_.size(), 10000u);
    ASSERT_FALSE(pty_.slaveName.empty());
    COMBase::SetDeviceRoot(dev_.path());
    ASSERT_EQ(0, ::symlink(pty_.slaveName.c_str(), dev_.File("ttyS2").c_str()));
    ASSERT_TRUE(OpenSerialPort(3, 4800)) << g_comPort.lastError();
    writer_ = std::thread([this] { WriteUntilStopped(); });
  }
  void TearDown() override {
    // The reader keeps draining until the writer is out of its last write.
    stop_.store(true);
    if (writer_.joinable()) writer_.join();
    CloseSerialPort();
    COMBase::SetDeviceRoot("");
    UI::CloseManualHeadingPopup();
    while (root_.CloseTopForm()) {
    }
    UseTargetAsOwnShip(false, false);
    AppSettings::Instance() = saved_;
    OwnShipTest::TearDown();
  }

  // Writes the log over and over without ever blocking, so that the test
  // can end whatever the reader does.
  void WriteUntilStopped() {
    ::fcntl(pty_.master, F_SETFL, ::fcntl(pty_.master, F_GETFL) | O_NONBLOCK);
    size_t at = 0;
    while (!stop_.load()) {
      const ssize_t n = ::write(pty_.master, log_.data() + at, log_.size() - at);
      if (n > 0) {
        at = (at + size_t(n)) % log_.size();
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        return;
      } else {
        pollfd room{pty_.master, POLLOUT, 0};
        ::poll(&room, 1, 100);
      }
    }
  }
  // Waits until the reader has dispatched the whole log at least once more,
  // from whatever sentence it was in when called.
  bool AWholePassMore() {
    const uint64_t from = g_comPort.bytesDelivered();
    return WaitFor([&] { return g_comPort.bytesDelivered() >= from + 2 * log_.size(); }, kFeedWaitMs);
  }
  // The lowest MMSI of the log's targets with a position; kNoMmsi when none.
  static uint32_t SomePositionedTarget() {
    MutexLock lock(g_targetRegistry.mutex);
    uint32_t lowest = kNoMmsi;
    for (const auto& [mmsi, target] : g_targetRegistry.byMmsi) {
      if (target && IsValidPosition(target->lat, target->lon) && mmsi < lowest) lowest = mmsi;
    }
    return lowest;
  }
  static uint16_t FixedHeading() NO_THREAD_SAFETY_ANALYSIS {
    MutexLock lock(g_ownShip.mutex);
    return g_ownShip.fixedHeading;
  }
  template <class F>
  F* Open(uiForm* made) {
    EXPECT_NE(root_.OpenForm(made, UI::ColorFromWord(0x50000000), false), nullptr);
    return dynamic_cast<F*>(made);
  }

  AppSettings saved_;
  uiRoot root_;
  std::string log_;
  testdata::TempFolder dev_{"heading-board-dev"};
  Pty pty_;
  std::atomic<bool> stop_{false};
  std::thread writer_;
};

TEST_F(HeadingBoardThreadTest, HeadingEditsAndBoardingWhileTheInputThreadDispatches) {
  ASSERT_TRUE(AWholePassMore());
  const uint32_t boarded = SomePositionedTarget();
  ASSERT_NE(boarded, kNoMmsi) << "the AIS log placed no target";

  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    UI::ShowManualHeadingPopup(root_);
    ASSERT_NE(UI::OpenHeadingPopup(), nullptr);
    const int degrees = 17 + round * 43;
    UI::ApplyHeadingText(std::to_string(degrees));
    EXPECT_EQ(FixedHeading(), degrees * 100);

    {
      MutexLock lock(g_targetRegistry.mutex);
      g_targetRegistry.pickedMmsi = boarded;
    }
    auto* board = Open<UI::BoardSetting>(UI::MakeBoardSetting());
    ASSERT_NE(board, nullptr);
    ASSERT_NE(board->aisGps, nullptr) << "a position device is set";
    // Every other round keeps the GPS positions and takes only the heading.
    if (round % 2 == 1) board->aisGps->OnClick(board->aisGps, 0, 0);
    const char* typed[] = {"120", "20", "8", "60", "750"};
    UI::EditView* fields[] = {board->length, board->width, board->toPort, board->toStern, board->draught};
    for (int i = 0; i < 5; ++i) fields[i]->editView->SetText(typed[i]);
    ASSERT_EQ(board->Accept(), kBoarded);
    EXPECT_EQ(g_ownShip.ownMmsi.load(), boarded);

    // Whatever the input thread applies while boarded keeps the fixed heading.
    ASSERT_TRUE(AWholePassMore());
    EXPECT_EQ(OwnShipTest::Own().heading, degrees * 100);
    EXPECT_EQ(g_ownShip.ownMmsi.load(), boarded);

    Open<UI::ExitBoard>(UI::MakeExitBoard())->Accept();
    EXPECT_FALSE(g_ownShip.boarding());
    UI::CloseManualHeadingPopup();
    EXPECT_EQ(g_ownShip.fixedHeadingOn.load(), 0);
  }
}

}  // namespace
}  // namespace Velmar::test
