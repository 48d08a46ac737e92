#include "nav/serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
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
#include "tests/support/log_lines.h"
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

// How long a live port is given to deliver, however loaded the machine: the
// waits end as soon as what they wait for happened.
constexpr int kLiveWaitMs = 60000;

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
    g_comPort.watch().SetLogSink(nullptr);
    COMThread::SetReopenInterval(std::chrono::milliseconds(0));
    OwnShipTest::TearDown();
  }
  // A pseudo-terminal kept until after TearDown has closed the port: a port
  // left reading would try the device's link again, whose number the system
  // hands out again, perhaps to another process.
  Pty& NewPty() {
    ptys_.push_back(std::make_unique<Pty>());
    return *ptys_.back();
  }
  // Puts the pty's slave where port `number`'s device is looked for.
  void Link(const Pty& pty, const std::string& ttyName) {
    ASSERT_FALSE(pty.slaveName.empty());
    ASSERT_EQ(0, ::symlink(pty.slaveName.c_str(), dev_.File(ttyName).c_str()));
  }
  static bool AllDelivered(uint64_t total) {
    return WaitFor([&] { return g_comPort.bytesDelivered() == total; }, kLiveWaitMs);
  }

  // Sends the port's log lines to lines_ until TearDown, which stops the
  // reader thread first.
  void CaptureLog() { g_comPort.watch().SetLogSink(lines_.Sink()); }
  // Points the device link at a new pseudo-terminal in one step, so the
  // reader never finds the device missing.
  Pty& SwapIn(const std::string& ttyName) {
    Pty& pty = NewPty();
    const std::string fresh = dev_.File(ttyName + ".new");
    EXPECT_EQ(0, ::symlink(pty.slaveName.c_str(), fresh.c_str()));
    EXPECT_EQ(0, ::rename(fresh.c_str(), dev_.File(ttyName).c_str()));
    pty.CloseSlave();
    return pty;
  }

  testdata::TempFolder dev_{"serial-dev"};
  test::LogLines lines_;
  std::vector<std::unique_ptr<Pty>> ptys_;
};

TEST_F(SerialPortTest, RecordedLogInRandomChunksLeavesTheStateOfADirectDispatch) {
  const std::string bytes = LogBytes("ais-nmea-type6-fid55.log");
  ASSERT_GT(bytes.size(), 20000u);
  Pty& pty = NewPty();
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
  Pty& pty = NewPty();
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
  Pty& pty = NewPty();
  Link(pty, "ttyS2");
  pty.CloseSlave();
  EXPECT_FALSE(OpenSerialPort(3, 12345));
  EXPECT_FALSE(g_comPort.IsOpen());
  EXPECT_TRUE(pty.HungUp(kLiveWaitMs));
}

TEST_F(SerialPortTest, OpeningAnotherPortClosesTheFirst) {
  Pty& com5 = NewPty();
  Pty& com3 = NewPty();
  Link(com5, "ttyS4");
  Link(com3, "ttyS2");
  com5.CloseSlave();
  com3.CloseSlave();
  ASSERT_TRUE(OpenSerialPort(5, 4800));
  EXPECT_FALSE(com5.HungUp(0));
  ASSERT_TRUE(OpenSerialPort(3, 4800));
  EXPECT_EQ(3, g_comPort.portNumber());
  EXPECT_TRUE(com5.HungUp(kLiveWaitMs));
  EXPECT_FALSE(com3.HungUp(0));
}

// The reader waits for bytes without a time-out: Stop must wake it rather
// than wait for the device, which here never sends again.
TEST_F(SerialPortTest, StopWakesTheWaitingReader) {
  Pty& pty = NewPty();
  Link(pty, "ttyS2");
  ASSERT_TRUE(OpenSerialPort(3, 4800));
  const std::string one = PositionSentence(244000001, 300000);
  ASSERT_TRUE(pty.Write(one));
  ASSERT_TRUE(AllDelivered(one.size()));
  const auto start = std::chrono::steady_clock::now();
  CloseSerialPort();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kLiveWaitMs));
  EXPECT_FALSE(g_comPort.IsOpen());
  // The device is free again for whoever opens it next.
  EXPECT_TRUE(OpenSerialPort(3, 4800)) << g_comPort.lastError();
}

// A device another reader holds is refused, so that no two readers split
// one stream between them; once it is free the port opens.
TEST_F(SerialPortTest, ADeviceAnotherReaderHoldsIsRefused) {
  Pty& pty = NewPty();
  Link(pty, "ttyS2");
  const int other = ::open(dev_.File("ttyS2").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(0, ::flock(other, LOCK_EX | LOCK_NB));
  EXPECT_FALSE(OpenSerialPort(3, 4800));
  EXPECT_FALSE(g_comPort.IsOpen());
  EXPECT_NE(g_comPort.lastError().find("in use by another reader"), std::string::npos) << g_comPort.lastError();
  ::close(other);
  ASSERT_TRUE(OpenSerialPort(3, 4800)) << g_comPort.lastError();
  const std::string one = PositionSentence(244000001, 300000);
  ASSERT_TRUE(pty.Write(one));
  EXPECT_TRUE(AllDelivered(one.size()));
}

TEST_F(SerialPortTest, BytesArrivingWithLineErrorsArePurged) {
  std::atomic<uint64_t> errors{0};
  std::atomic<int> probes{0};
  COMThread::SetLineErrorProbe([&](int, uint64_t& total) {
    total = errors.load();
    ++probes;
    return true;
  });
  Pty& pty = NewPty();
  Link(pty, "ttyS2");
  ASSERT_TRUE(OpenSerialPort(3, 4800));
  errors = 1;  // a framing error comes with the first sentence
  ASSERT_TRUE(pty.Write(PositionSentence(244000001, 300000)));
  ASSERT_TRUE(WaitFor([&] { return probes.load() >= 2 && g_comPort.QueuedBytes() == 0; }, kLiveWaitMs));
  const std::string good = PositionSentence(244000002, 300000);
  ASSERT_TRUE(pty.Write(good));
  ASSERT_TRUE(AllDelivered(good.size()));
  MutexLock lock(g_targetRegistry.mutex);
  EXPECT_EQ(nullptr, g_targetRegistry.Find(244000001));
  EXPECT_NE(nullptr, g_targetRegistry.Find(244000002));
}

// The CPU time the port's reader thread has had, found by its name; -1 when
// no such thread runs.
double ReaderCpuSeconds() {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (!std::getline(comm, name) || name != "pelorin-serial") continue;
    std::ifstream schedstat(task.path() / "schedstat");
    uint64_t onCpuNs = 0;
    if (schedstat >> onCpuNs) return double(onCpuNs) * 1e-9;
  }
  return -1;
}

TEST_F(SerialPortTest, AHungUpDeviceIsClosedLoggedAndReadAgainWhenItComesBack) {
  CaptureLog();
  COMThread::SetReopenInterval(std::chrono::milliseconds(100));
  Pty& first = NewPty();
  Link(first, "ttyUSB0");
  first.CloseSlave();
  ASSERT_TRUE(OpenSerialPort(33, 4800));
  const std::string one = PositionSentence(244000001, 300000);
  ASSERT_TRUE(first.Write(one));
  ASSERT_TRUE(AllDelivered(one.size()));

  // Unplugged: the device node goes first, as a USB receiver's does. A link
  // left behind would name a pseudo-terminal number that the system hands
  // out again, perhaps to another process, which the reader would then open.
  const std::string device = dev_.File("ttyUSB0");
  ASSERT_EQ(0, ::unlink(device.c_str()));
  first.CloseMaster();
  const std::string name = "position source serial:" + device;
  ASSERT_TRUE(lines_.WaitForText(name + " lost: the device hung up (trying again)", kLiveWaitMs));
  // Closed and waiting, the reader must not spin. Waiting, it wakes ten
  // times a second for a moment; spinning, it would take a share of a core
  // however loaded the machine.
  const double cpuBefore = ReaderCpuSeconds();
  ASSERT_GE(cpuBefore, 0) << "no reader thread";
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_LT(ReaderCpuSeconds() - cpuBefore, 0.05);
  ASSERT_TRUE(lines_.WaitForText(name + " cannot be reached", kLiveWaitMs));

  Pty& second = NewPty();
  Link(second, "ttyUSB0");
  second.CloseSlave();
  ASSERT_TRUE(lines_.WaitForText(name + " connected again", kLiveWaitMs));
  const std::string two = PositionSentence(244000002, 300000);
  ASSERT_TRUE(second.Write(two));
  ASSERT_TRUE(AllDelivered(one.size() + two.size()));
  // Each change once: the attempts while the device was missing failed for
  // one reason.
  EXPECT_EQ(
      (std::vector<std::string>{name + " connected", name + " lost: the device hung up (trying again)",
                                name + " cannot be reached: " + device + ": No such file or directory (trying again)",
                                name + " connected again"}),
      lines_.Lines());
  MutexLock lock(g_targetRegistry.mutex);
  EXPECT_NE(nullptr, g_targetRegistry.Find(244000002));
}

// A receiver that keeps dropping off the line: eight hang-ups, each followed
// by the device coming back at once. The first four changes are said, the
// rest summed up when the minute is over.
TEST_F(SerialPortTest, ADeviceThatKeepsHangingUpIsSummedUp) {
  CaptureLog();
  COMThread::SetReopenInterval(std::chrono::milliseconds(20));
  Pty* pty = &SwapIn("ttyUSB0");
  ASSERT_TRUE(OpenSerialPort(33, 4800)) << g_comPort.lastError();
  for (int flap = 0; flap <= 8; ++flap) {
    if (flap > 0) {
      Pty& previous = *pty;
      pty = &SwapIn("ttyUSB0");
      previous.CloseMaster();
    }
    // Bytes are read from the new device once the port has opened it again;
    // what comes before that is flushed by the opening, so it is sent again.
    const std::string one = PositionSentence(244000001, 300000 + flap);
    const uint64_t before = g_comPort.bytesDelivered();
    ASSERT_TRUE(WaitFor(
        [&] {
          pty->Write(one);
          return WaitFor([&] { return g_comPort.bytesDelivered() > before; }, 200);
        },
        kLiveWaitMs))
        << flap;
  }
  const std::string name = "position source serial:" + dev_.File("ttyUSB0");
  const std::string lost = name + " lost: the device hung up (trying again)";
  EXPECT_EQ((std::vector<std::string>{name + " connected", lost, name + " connected again", lost}), lines_.Lines());
  // A minute later the summary comes, and the silence since the last
  // sentence is said after it.
  AdvanceS(60);
  ASSERT_TRUE(lines_.WaitForCount(6, kLiveWaitMs));
  EXPECT_EQ(name +
                ": 13 more changes in 60 s: lost 6 times (last: the device hung up), connected again 7 times; "
                "connected now",
            lines_.Lines()[4]);
  EXPECT_EQ(name + ": no valid sentence for 30 s (nothing received)", lines_.Lines()[5]);
}

// Sentences that all fail their checksum: no valid sentence for 30 s is said
// with what came, once; a good sentence afterwards is said too.
TEST_F(SerialPortTest, ADeviceSendingOnlyGarbageIsNamed) {
  CaptureLog();
  Pty& pty = NewPty();
  Link(pty, "ttyS2");
  ASSERT_TRUE(OpenSerialPort(3, 4800));
  std::string garbage;
  for (int i = 0; i < 20; ++i) garbage += "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*00\r\n";
  ASSERT_TRUE(pty.Write(garbage));
  ASSERT_TRUE(AllDelivered(garbage.size()));
  AdvanceS(29);
  const std::string good = PositionSentence(244000001, 300000);
  ASSERT_TRUE(pty.Write(good));
  ASSERT_TRUE(AllDelivered(garbage.size() + good.size()));
  ASSERT_TRUE(pty.Write(garbage));
  ASSERT_TRUE(AllDelivered(2 * garbage.size() + good.size()));
  AdvanceS(30);
  const std::string name = "position source serial:" + dev_.File("ttyS2");
  ASSERT_TRUE(lines_.WaitForCount(2, kLiveWaitMs));
  ASSERT_TRUE(pty.Write(good));
  ASSERT_TRUE(lines_.WaitForCount(3, kLiveWaitMs));
  EXPECT_EQ((std::vector<std::string>{name + " connected",
                                      name + ": no valid sentence for 30 s (" + std::to_string(garbage.size()) +
                                          " bytes received, 20 sentences refused)",
                                      name + ": valid sentences again"}),
            lines_.Lines());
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
