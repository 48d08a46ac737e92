#include "nav/serial_port.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <time.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "nav/input_dispatcher.h"
#include "nav/sentence_buffer.h"
#include "tests/support/nav_sentences.h"
#include "tests/support/nav_state_text.h"
#include "tests/support/net_thread_support.h"
#include "tests/support/own_ship_fixture.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/temp_folder.h"

namespace Velmar {
namespace {

using test::WaitFor;

using test::Pty;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string LogBytes(const char* name) { return ReadFile(std::string(PELORIN_SOURCE_DIR) + "/tests/nav/data/" + name); }

std::string PositionSentence(uint32_t mmsi, int32_t lonTenThousandthMin) {
  return test::AisSentence(test::PositionPayload(mmsi, 0, 100, lonTenThousandthMin, 3600000, 900, 90)) + "\r\n";
}

// The registry and own ship fresh, a device folder in place of /dev, and the
// port closed and the seams put back afterwards.
class SerialPortTest : public test::OwnShipTest {
 protected:
  void SetUp() override {
    OwnShipTest::SetUp();
    COMBase::SetDeviceRoot(dev_.path());
  }
  void TearDown() override {
    CloseSerialPort();
    COMBase::SetDeviceRoot("");
    COMThread::SetLineErrorProbe(nullptr);
    COMThread::SetLogSink(nullptr);
    COMThread::SetReopenInterval(std::chrono::milliseconds(0));
    OwnShipTest::TearDown();
  }
  // Puts the pty's slave where port `number`'s device is looked for.
  void Link(const Pty& pty, const std::string& ttyName) {
    ASSERT_FALSE(pty.slaveName.empty());
    ASSERT_EQ(0, ::symlink(pty.slaveName.c_str(), dev_.File(ttyName).c_str()));
  }
  static bool AllDelivered(uint64_t total) {
    return WaitFor([&] { return g_comPort.bytesDelivered() == total; }, 20000);
  }

  // Sends the port's log lines to log_ until TearDown, which stops the
  // reader thread first.
  void CaptureLog() {
    COMThread::SetLogSink([this](const std::string& line) {
      MutexLock lock(logMutex_);
      log_.push_back(line);
    });
  }

  testdata::TempFolder dev_{"serial-dev"};
  Mutex logMutex_;
  std::vector<std::string> log_ GUARDED_BY(logMutex_);
};

TEST_F(SerialPortTest, RecordedLogInRandomChunksLeavesTheStateOfADirectDispatch) {
  const std::string bytes = LogBytes("ais-nmea-type6-fid55.log");
  ASSERT_GT(bytes.size(), 20000u);
  Pty pty;
  Link(pty, "ttyS2");
  ASSERT_TRUE(OpenSerialPort(3, 38400)) << g_comPort.lastError();
  std::mt19937 rng(35);
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = std::min<size_t>(1 + rng() % 700, bytes.size() - i);
    ASSERT_TRUE(pty.Write(std::string_view(bytes).substr(i, n)));
    i += n;
  }
  ASSERT_TRUE(AllDelivered(bytes.size()));
  CloseSerialPort();
  const std::string viaPort = test::NavStateText();

  ResetOwnShip();
  Empty();
  SentenceBuffer direct([](std::string_view frame) { DispatchFrame(frame); });
  direct.Append(bytes);
  EXPECT_EQ(test::NavStateText(), viaPort);
  MutexLock lock(g_targetRegistry.mutex);
  EXPECT_FALSE(g_targetRegistry.targets.empty());
}

TEST_F(SerialPortTest, LargeWriteArrivesWhole) {
  std::string bytes;
  for (uint32_t i = 0; bytes.size() < 20000; ++i) bytes += PositionSentence(200000000 + i, 600000 + int32_t(i));
  bytes.resize(20000);
  Pty pty;
  Link(pty, "ttyUSB0");
  ASSERT_TRUE(OpenSerialPort(33, 115200)) << g_comPort.lastError();
  ASSERT_TRUE(pty.Write(bytes));
  EXPECT_TRUE(AllDelivered(20000));
}

TEST_F(SerialPortTest, NumbersOutsideTheRangeOrWithoutADeviceFail) {
  for (int number : {0, 1025, -1, 200, 7}) {
    EXPECT_FALSE(OpenSerialPort(number, 4800)) << number;
    EXPECT_FALSE(g_comPort.IsOpen()) << number;
  }
}

TEST_F(SerialPortTest, AnUnknownSpeedClosesThePortAgain) {
  Pty pty;
  Link(pty, "ttyS2");
  pty.CloseSlave();
  EXPECT_FALSE(OpenSerialPort(3, 12345));
  EXPECT_FALSE(g_comPort.IsOpen());
  EXPECT_TRUE(pty.HungUp(1000));
}

TEST_F(SerialPortTest, OpeningAnotherPortClosesTheFirst) {
  Pty com5;
  Pty com3;
  Link(com5, "ttyS4");
  Link(com3, "ttyS2");
  com5.CloseSlave();
  com3.CloseSlave();
  ASSERT_TRUE(OpenSerialPort(5, 4800));
  EXPECT_FALSE(com5.HungUp(0));
  ASSERT_TRUE(OpenSerialPort(3, 4800));
  EXPECT_EQ(3, g_comPort.portNumber());
  EXPECT_TRUE(com5.HungUp(1000));
  EXPECT_FALSE(com3.HungUp(0));
}

TEST_F(SerialPortTest, StopReturnsWithinATenthOfASecond) {
  Pty pty;
  Link(pty, "ttyS2");
  ASSERT_TRUE(OpenSerialPort(3, 4800));
  ASSERT_TRUE(pty.Write(PositionSentence(244000001, 300000)));
  const auto start = std::chrono::steady_clock::now();
  CloseSerialPort();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_FALSE(g_comPort.IsOpen());
}

TEST_F(SerialPortTest, BytesArrivingWithLineErrorsArePurged) {
  std::atomic<uint64_t> errors{0};
  std::atomic<int> probes{0};
  COMThread::SetLineErrorProbe([&](int, uint64_t& total) {
    total = errors.load();
    ++probes;
    return true;
  });
  Pty pty;
  Link(pty, "ttyS2");
  ASSERT_TRUE(OpenSerialPort(3, 4800));
  errors = 1;  // a framing error comes with the first sentence
  ASSERT_TRUE(pty.Write(PositionSentence(244000001, 300000)));
  ASSERT_TRUE(WaitFor([&] { return probes.load() >= 2 && g_comPort.QueuedBytes() == 0; }));
  const std::string good = PositionSentence(244000002, 300000);
  ASSERT_TRUE(pty.Write(good));
  ASSERT_TRUE(AllDelivered(good.size()));
  MutexLock lock(g_targetRegistry.mutex);
  EXPECT_EQ(nullptr, g_targetRegistry.Find(244000001));
  EXPECT_NE(nullptr, g_targetRegistry.Find(244000002));
}

double ProcessCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

TEST_F(SerialPortTest, AHungUpDeviceIsClosedLoggedAndReadAgainWhenItComesBack) {
  CaptureLog();
  auto logged = [&](const std::string& text) {
    MutexLock lock(logMutex_);
    for (const std::string& line : log_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  };
  COMThread::SetReopenInterval(std::chrono::milliseconds(100));
  auto first = std::make_unique<Pty>();
  Link(*first, "ttyUSB0");
  first->CloseSlave();
  ASSERT_TRUE(OpenSerialPort(33, 4800));
  const std::string one = PositionSentence(244000001, 300000);
  ASSERT_TRUE(first->Write(one));
  ASSERT_TRUE(AllDelivered(one.size()));

  first->CloseMaster();
  const std::string device = dev_.File("ttyUSB0");
  ASSERT_TRUE(WaitFor([&] { return logged("serial port " + device + " closed"); }));
  // Closed and waiting, the reader thread must not spin: a spinning reader
  // takes most of a core in this second, the rest of the process (sanitizer
  // threads on a loaded machine) a small share of it.
  const double cpuBefore = ProcessCpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_LT(ProcessCpuSeconds() - cpuBefore, 0.3);

  Pty second;
  ASSERT_EQ(0, ::unlink(device.c_str()));
  Link(second, "ttyUSB0");
  second.CloseSlave();
  ASSERT_TRUE(WaitFor([&] { return logged("serial port " + device + " open again"); }));
  const std::string two = PositionSentence(244000002, 300000);
  ASSERT_TRUE(second.Write(two));
  ASSERT_TRUE(AllDelivered(one.size() + two.size()));
  MutexLock lock(g_targetRegistry.mutex);
  EXPECT_NE(nullptr, g_targetRegistry.Find(244000002));
}

TEST(ComPortNumbersTest, TtyNamesMapToComNumbers) {
  const std::pair<const char*, int> cases[] = {
      {"ttyS0", 1},     {"ttyS31", 32},  {"ttyS32", 0},  {"ttyUSB0", 33}, {"ttyUSB31", 64}, {"ttyACM0", 65},
      {"ttyACM31", 96}, {"ttyACM32", 0}, {"ttyUSBx", 0}, {"tty0", 0},     {"ttyS", 0},      {"ttyS007", 0},
  };
  for (const auto& [name, number] : cases) EXPECT_EQ(number, ComNumberOfTty(name)) << name;
  EXPECT_EQ("/dev/ttyS2", COMBase::DevicePathOf(3));
  EXPECT_EQ("/dev/ttyUSB1", COMBase::DevicePathOf(34));
  EXPECT_EQ("/dev/ttyACM0", COMBase::DevicePathOf(65));
  EXPECT_EQ("", COMBase::DevicePathOf(97));
}

TEST(EnumerateComPortsTest, ListsTtyDevicesWithADeviceLinkFromAFakeTree) {
  testdata::TempFolder sys("fake-sys");
  namespace fs = std::filesystem;
  const fs::path root = sys.path();
  auto dir = [&](const std::string& p) { fs::create_directories(root / p); };
  auto text = [&](const std::string& p, const std::string& t) { std::ofstream(root / p) << t << "\n"; };
  auto link = [&](const std::string& target, const std::string& at) {
    fs::create_directory_symlink(target, root / at);
  };
  dir("devices/usb1/1-1/1-1:1.0/ttyUSB0");
  text("devices/usb1/1-1/product", "USB Serial Port");
  dir("devices/usb1/1-2/1-2:1.0");
  text("devices/usb1/1-2/product", "GPS Receiver");
  dir("devices/platform/serial8250");
  for (const char* tty : {"ttyUSB0", "ttyACM1", "ttyS0", "ttyS5", "tty0", "ttyUSBx"})
    dir(std::string("class/tty/") + tty);
  link("../../../devices/usb1/1-1/1-1:1.0/ttyUSB0", "class/tty/ttyUSB0/device");
  link("../../../devices/usb1/1-2/1-2:1.0", "class/tty/ttyACM1/device");
  link("../../../devices/platform/serial8250", "class/tty/ttyS0/device");
  link("../../../devices/platform/serial8250", "class/tty/tty0/device");
  link("../../../devices/platform/serial8250", "class/tty/ttyUSBx/device");

  SetTtyClassRoot((root / "class/tty").string());
  std::vector<SerialPortInfo> ports;
  const bool ok = EnumerateComPorts(ports);
  SetTtyClassRoot("");
  ASSERT_TRUE(ok);
  ASSERT_EQ(3u, ports.size());
  EXPECT_EQ(1, ports[0].number);
  EXPECT_EQ("COM1", ports[0].name);
  EXPECT_EQ("ttyS0", ports[0].description);
  EXPECT_EQ(33, ports[1].number);
  EXPECT_EQ("USB Serial Port", ports[1].description);
  EXPECT_EQ("COM66", ports[2].name);
  EXPECT_EQ("GPS Receiver", ports[2].description);

  SetTtyClassRoot((root / "missing").string());
  std::vector<SerialPortInfo> none;
  EXPECT_FALSE(EnumerateComPorts(none));
  SetTtyClassRoot("");
}

}  // namespace
}  // namespace Velmar
