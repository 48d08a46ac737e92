// The settings root page on real peers, every row and button tapped through
// the root's pointer events: a loopback TCP server replaying a recorded
// receiver log as the Wi-Fi source, a pseudo-terminal as the serial port
// COM3, and a loopback listener at the target server's address that reads
// the position-service client's greeting.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_settings.h"
#include "app/shell_settings_targets.h"
#include "core/kv_table.h"
#include "core/mutex.h"
#include "core/varint.h"
#include "nav/ais_client.h"
#include "nav/com_thread.h"
#include "nav/nav_queries.h"
#include "nav/own_ship.h"
#include "nav/serial_port.h"
#include "nav/target_registry.h"
#include "nav/wifi_client.h"
#include "net/net_manager.h"
#include "screens/routes/server_form.h"
#include "screens/settings/com_setting_form.h"
#include "screens/settings/settings_pages.h"
#include "screens/settings/settings_rows.h"
#include "tests/screens/settings/device_forms_fixture.h"
#include "tests/support/net_thread_support.h"
#include "ui/color_scheme.h"
#include "ui/edit_view.h"
#include "ui/switch_view.h"
#include "ui/trans_shelf.h"

namespace Velmar {
namespace {

using test::WaitFor;

// The server form's views.
constexpr uint32_t kServerFormId = 1000;
constexpr uint32_t kServerOkId = 5;

struct Pty {
  Pty() {
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) slaveName = ::ttyname(slave);
  }
  ~Pty() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
  int master = -1;
  int slave = -1;
  std::string slaveName;
};

std::string ReceiverLog() {
  std::ifstream in(std::string(PELORIN_SOURCE_DIR) + "/tests/data/nmea/furuno_gl_ga.log", std::ios::binary);
  std::ostringstream log;
  log << in.rdbuf();
  return log.str();
}

// The fixes of the log lie near 59.95 N 11.01 E.
bool OwnShipAtTheLoggedFix() {
  double lon = 0, lat = 0;
  GetOwnShipPosition(lon, lat);
  return g_ownShip.state.load() == OwnShip::kFromGps && std::abs(lat - 59.950) < 0.01 && std::abs(lon - 11.011) < 0.01;
}

// The network thread running, COM3 the pseudo-terminal's slave, nothing
// registered and the target server unknown, all put back afterwards.
class RootPageLiveTest : public test::DeviceFormsTest {
 protected:
  void SetUp() override {
    DeviceFormsTest::SetUp();
    AppSettings::Instance() = AppSettings{};
    AppSettings::Instance().posDev = 0;
    ASSERT_FALSE(pty_.slaveName.empty());
    ASSERT_EQ(0, ::symlink(pty_.slaveName.c_str(), dev_.File("ttyS2").c_str()));
    COMBase::SetDeviceRoot(dev_.path());
    NetManager::Instance().Start();
  }
  void TearDown() override {
    NetManager::Instance().Remove(&g_wifiClient);
    NetManager::Instance().Remove(&g_aisClient);
    WaitFor([] { return !NetManager::Instance().InUse(&g_wifiClient) && !NetManager::Instance().InUse(&g_aisClient); });
    NetManager::Instance().Stop();
    CloseSerialPort();
    COMBase::SetDeviceRoot("");
    SetTargetServerAddress("", 0);
    DeviceFormsTest::TearDown();
  }

  void Build() {
    page_ = host_.Add(UI::MakeSettingsRootPage(), RectF{0, 0, 300, 600});
    host_.Wait(20);
  }
  uiBlock* Row(size_t index) { return page_->shelfModel()->blocks.at(index); }
  UI::BkStNormalItem* Normal(size_t index) { return dynamic_cast<UI::BkStNormalItem*>(Row(index)); }
  // A tap on the visible part of a row, below its gap.
  void TapRow(size_t index) {
    uiBlock* row = Row(index);
    const RectF& f = row->pack.rootGroup().frame;
    TapAt(row->pack.originX + (f.left + f.right) / 2, row->pack.originY + f.bottom - 3);
  }
  // Taps the Wi-Fi row and accepts its server form with the loopback address
  // and the port.
  void ChooseLoopbackServer(uint16_t port) {
    TapRow(1);
    auto* form = dynamic_cast<UI::ServerForm*>(Form(kServerFormId));
    ASSERT_NE(form, nullptr);
    form->hostField->SetText(u"127.0.0.1");
    form->portField->SetText(Velmar::ToWide(std::to_string(port)));
    TapView(kServerFormId, kServerOkId);
  }
  std::vector<bool> Marks() {
    std::vector<bool> active;
    for (size_t i = 0; i < 3; ++i) {
      active.push_back(Normal(i)->accentColour == UI::ColorFromWord(UI::kSourceActiveWord));
    }
    return active;
  }
  // Waits for a connection while the program clock moves on, so that the
  // clients' reconnection spacing passes.
  int AcceptMoving(test::LoopbackListener& server) {
    for (int i = 0; i < 100; ++i) {
      const int fd = server.Accept(50);
      if (fd >= 0) return fd;
      host_.clock.AdvanceMs(500);
    }
    return -1;
  }
  // Lets the rest of a replayed log reach the own ship.
  static void Settle() { ::usleep(300000); }

  testdata::TempFolder dev_{"root-page-dev"};
  Pty pty_;
  UI::TransShelf* page_ = nullptr;
};

TEST_F(RootPageLiveTest, TheWifiServerMovesTheOwnShipAndCancelClosesIt) {
  test::LoopbackListener server;
  ASSERT_TRUE(server.ok());
  Build();
  EXPECT_EQ(Marks(), (std::vector<bool>{true, false, false}));

  ASSERT_NO_FATAL_FAILURE(ChooseLoopbackServer(server.port()));
  EXPECT_EQ(Form(kServerFormId), nullptr);
  EXPECT_EQ(Marks(), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(Normal(1)->value, Velmar::ToWide("127.0.0.1:" + std::to_string(server.port())));
  EXPECT_EQ(SettingsStore().Get("PosDev"), "1");

  const int peer = AcceptMoving(server);
  ASSERT_GE(peer, 0) << "the Wi-Fi client connects to the stored server";
  ASSERT_TRUE(test::WriteAll(peer, ReceiverLog()));
  EXPECT_TRUE(WaitFor(OwnShipAtTheLoggedFix, 20000));
  Settle();

  TapRow(0);  // "取消定位"
  EXPECT_TRUE(test::PeerCloses(peer, 5000)) << "the server sees the close";
  ::close(peer);
  EXPECT_EQ(g_ownShip.state.load(), OwnShip::kNoData);
  EXPECT_EQ(Marks(), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(SettingsStore().Get("PosDev"), "0");
  EXPECT_EQ(AppSettings::Instance().posDev, 0);

  // The same server saved again: the client stopped by the cancel comes back.
  TapRow(1);
  ASSERT_NE(Form(kServerFormId), nullptr);
  TapView(kServerFormId, kServerOkId);
  EXPECT_EQ(Marks(), (std::vector<bool>{false, true, false}));
  const int again = AcceptMoving(server);
  EXPECT_GE(again, 0);
  if (again >= 0) ::close(again);
}

TEST_F(RootPageLiveTest, TheSerialPortMovesTheOwnShipAndCancelStopsTheReader) {
  Build();
  TapRow(2);
  auto* form = dynamic_cast<UI::COMSettingForm*>(Form(UI::COMSettingForm::kFormId));
  ASSERT_NE(form, nullptr);
  form->portField->SetText(u"3");
  form->baudField->SetText(u"38400");
  TapView(UI::COMSettingForm::kFormId, UI::COMSettingForm::kOkId);
  EXPECT_EQ(Form(UI::COMSettingForm::kFormId), nullptr);
  EXPECT_EQ(Marks(), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(Normal(2)->value, u"COM3 : 38400");
  EXPECT_EQ(SettingsStore().Get("PosDev"), "2");
  ASSERT_TRUE(g_comPort.IsOpen()) << g_comPort.lastError();

  const std::string log = ReceiverLog();
  ASSERT_EQ(ssize_t(log.size()), ::write(pty_.master, log.data(), log.size()));
  EXPECT_TRUE(WaitFor(OwnShipAtTheLoggedFix, 20000));
  Settle();

  TapRow(0);
  EXPECT_FALSE(g_comPort.IsOpen());
  EXPECT_EQ(g_ownShip.state.load(), OwnShip::kNoData);
  EXPECT_EQ(Marks(), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(SettingsStore().Get("PosDev"), "0");
  // What the receiver sends now reaches nobody (without a reader the
  // terminal's buffer fills, so the write must not wait).
  ::fcntl(pty_.master, F_SETFL, ::fcntl(pty_.master, F_GETFL) | O_NONBLOCK);
  EXPECT_GT(::write(pty_.master, log.data(), log.size()), 0);
  Settle();
  EXPECT_EQ(g_ownShip.state.load(), OwnShip::kNoData);
}

TEST_F(RootPageLiveTest, ThePositionServiceGreetsTheTargetServerAndLetsGo) {
  test::LoopbackListener lbs;
  ASSERT_TRUE(lbs.ok());
  SetTargetServerAddress("127.0.0.1", lbs.port());  // as the cloud configuration's "lbs" entry sets it
  AppSettings::Instance().aisEnabled = false;
  Build();
  {
    MutexLock lock(g_targetRegistry.mutex);
    ASSERT_NE(g_targetRegistry.GetOrCreate(413000002), nullptr);
  }

  TapRow(3);  // on: connects without clearing
  EXPECT_TRUE(AppSettings::Instance().aisEnabled);
  EXPECT_EQ(SettingsStore().Get("AisEnabled"), "1");
  auto* row = dynamic_cast<UI::BkStSwitchItem*>(Row(3));
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->switchView->on);
  const int peer = AcceptMoving(lbs);
  ASSERT_GE(peer, 0);
  std::string greeting;
  ASSERT_TRUE(test::ReadUntil(peer, greeting, [](const std::string& got) { return got.size() >= 6; }));
  EXPECT_EQ(greeting.substr(0, 6), std::string("\0\0\0\0\x64\0", 6)) << "an empty frame of type 100";
  {
    MutexLock lock(g_targetRegistry.mutex);
    EXPECT_NE(g_targetRegistry.Find(413000002), nullptr);
  }

  TapRow(3);  // off: the targets go at once and the server sees the close
  EXPECT_FALSE(AppSettings::Instance().aisEnabled);
  EXPECT_EQ(SettingsStore().Get("AisEnabled"), "0");
  EXPECT_FALSE(row->switchView->on);
  {
    MutexLock lock(g_targetRegistry.mutex);
    EXPECT_EQ(g_targetRegistry.Find(413000002), nullptr);
  }
  EXPECT_TRUE(test::PeerCloses(peer, 5000));
  ::close(peer);
}

// Fixes still arriving while the Wi-Fi source closes must not put the own
// ship back after the cancel reset it.
TEST_F(RootPageLiveTest, CancelWhileTheServerKeepsSendingLeavesNoPosition) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    test::LoopbackListener server;
    ASSERT_TRUE(server.ok());
    AppSettings::Instance().posDev = 0;
    Build();
    ASSERT_NO_FATAL_FAILURE(ChooseLoopbackServer(server.port()));
    const int peer = AcceptMoving(server);
    ASSERT_GE(peer, 0);
    std::atomic<bool> open{true};
    std::thread feed([&] {
      const std::string log = ReceiverLog();
      while (open.load() && test::WriteAll(peer, log)) {
      }
      open.store(false);
    });
    EXPECT_TRUE(WaitFor(OwnShipAtTheLoggedFix, 20000));
    TapRow(0);
    EXPECT_TRUE(WaitFor([&] { return !open.load(); }, 5000));
    open.store(false);
    feed.join();
    ::close(peer);
    ::usleep(100000);
    EXPECT_EQ(g_ownShip.state.load(), OwnShip::kNoData);
    host_.root.RemoveView(page_->id, true);
  }
}

// A compact batch of the target server (type 2) with one vessel, MMSI 111,
// at 10.5 E 50.5 N.
std::string CompactBatchFrame() {
  std::vector<uint8_t> payload;
  auto le = [&payload](uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) payload.push_back(uint8_t(v >> (8 * i)));
  };
  le(9, 8);  // cell version
  le(1, 4);  // one vessel
  le(111, 4);
  le(5, 2);  // 5 s old
  WriteVarint(payload, 10500000);
  WriteVarint(payload, 50500000);
  std::vector<uint8_t> frame;
  AISClient::AppendHeader(uint32_t(payload.size()), AISClient::kCompactArea, frame);
  frame.insert(frame.end(), payload.begin(), payload.end());
  return std::string(frame.begin(), frame.end());
}

bool HasVessel111() {
  MutexLock lock(g_targetRegistry.mutex);
  return g_targetRegistry.FindCompact(111) != nullptr;
}

// Batches still arriving while the position service closes must not bring
// back the targets its switch cleared.
TEST_F(RootPageLiveTest, SwitchingTheServiceOffWhileBatchesArriveLeavesNoTarget) {
  test::LoopbackListener lbs;
  ASSERT_TRUE(lbs.ok());
  SetTargetServerAddress("127.0.0.1", lbs.port());
  AppSettings::Instance().aisEnabled = false;
  Build();
  const std::string batch = CompactBatchFrame();
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    TapRow(3);  // on
    ASSERT_TRUE(AppSettings::Instance().aisEnabled);
    const int peer = AcceptMoving(lbs);
    ASSERT_GE(peer, 0);
    std::atomic<bool> open{true};
    std::thread feed([&] {
      while (open.load() && test::WriteAll(peer, batch)) {
      }
      open.store(false);
    });
    EXPECT_TRUE(WaitFor(HasVessel111, 5000));
    TapRow(3);  // off
    EXPECT_TRUE(WaitFor([&] { return !open.load(); }, 5000));
    open.store(false);
    feed.join();
    ::close(peer);
    ::usleep(100000);
    EXPECT_FALSE(HasVessel111());
  }
}

}  // namespace
}  // namespace Velmar
