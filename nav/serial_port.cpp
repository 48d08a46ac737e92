#include "nav/serial_port.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/file_util.h"
#include "core/log.h"
#include "core/mutex.h"
#include "core/value_ranges.h"
#include "nav/input_dispatcher.h"

namespace Velmar {

namespace {

// Defined before the port, so the port (and its reader thread) goes first at
// exit.
SentenceBuffer g_serialBuffer([](std::string_view frame) { g_comPort.watch().Frame(DispatchFrame(frame)); });

}  // namespace

COMThread g_comPort;

namespace {

constexpr int kMaxPortNumber = int(Ranges::kComPort.max);

Mutex g_ttyRootMutex;
std::string g_ttyRoot GUARDED_BY(g_ttyRootMutex) = "/sys/class/tty";

std::string TtyRoot() {
  MutexLock lock(g_ttyRootMutex);
  return g_ttyRoot;
}

// Opens and configures the global port after its device has been chosen.
bool OpenChosen(int baudRate) {
  SerialSentenceBuffer().Clear();
  g_comPort.SetDataCallback(&ReadSerialPort);
  bool opened = g_comPort.Open();
  if (opened && !g_comPort.Configure(baudRate)) {
    // A port left open here would dispatch bytes at a speed nobody chose.
    g_comPort.Stop();
    opened = false;
  }
  if (!opened) {
    LogLine("position source serial:" + g_comPort.deviceName() + " cannot be opened: " + g_comPort.lastError());
  } else {
    g_comPort.watch().Connected();
  }
  return opened;
}

// The product text of a tty's device: on the device itself, its interface or
// its USB device.
std::string ProductText(const std::filesystem::path& device) {
  for (const char* up : {"product", "../product", "../../product"}) {
    std::error_code ec;
    const auto file = device / up;
    if (std::filesystem::is_regular_file(file, ec)) {
      std::string text = FirstLineOfSystemFile(file.string());
      if (!text.empty()) return text;
    }
  }
  return {};
}

}  // namespace

SentenceBuffer& SerialSentenceBuffer() { return g_serialBuffer; }

bool OpenSerialPort(int portNumber, int baudRate) {
  if (portNumber < 1 || portNumber > kMaxPortNumber) return false;
  g_comPort.Stop();
  g_comPort.SetPort(portNumber);
  return OpenChosen(baudRate);
}

bool OpenSerialDevice(const std::string& path, int baudRate) {
  g_comPort.Stop();
  g_comPort.SetDevicePath(path);
  return OpenChosen(baudRate);
}

void CloseSerialPort() { g_comPort.Stop(); }

void ReadSerialPort(int /*portNumber*/) {
  if (!g_comPort.IsOpen()) return;
  if (g_comPort.TakeLineErrors()) {
    // Bytes that came with a framing or parity error cannot be trusted. They
    // still count as received: a port at the wrong speed is not silent.
    g_comPort.watch().Received(g_comPort.QueuedBytes());
    g_comPort.PurgeInput();
    return;
  }
  const size_t queued = g_comPort.QueuedBytes();
  if (queued == 0) return;
  const auto [bytes, count] = g_comPort.Read(std::min(queued, COMThread::kReadBufferBytes - 1));
  if (count == 0) return;
  g_comPort.watch().Received(count);
  SerialSentenceBuffer().Append(bytes, count);
  g_comPort.CountDelivered(count);
}

int ComNumberOfTty(const std::string& ttyName) {
  struct Family {
    const char* prefix;
    int first;
    int count;
  };
  static const Family kFamilies[] = {{"ttyUSB", 33, 32}, {"ttyACM", 65, 32}, {"ttyS", 1, 32}};
  for (const Family& f : kFamilies) {
    const std::string prefix = f.prefix;
    if (ttyName.size() <= prefix.size() || ttyName.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = ttyName.substr(prefix.size());
    if (digits.size() > 2 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return 0;
    }
    const int index = std::atoi(digits.c_str());
    return index < f.count ? f.first + index : 0;
  }
  return 0;
}

bool EnumerateComPorts(std::vector<SerialPortInfo>& out) {
  std::error_code ec;
  std::filesystem::directory_iterator it(TtyRoot(), ec);
  if (ec) return false;
  std::vector<SerialPortInfo> found;
  for (const auto& entry : it) {
    const std::string tty = entry.path().filename().string();
    const int number = ComNumberOfTty(tty);
    const auto device = entry.path() / "device";
    std::error_code exists;
    if (number == 0 || !std::filesystem::exists(device, exists)) continue;
    std::string description = ProductText(device);
    if (description.empty()) description = tty;
    found.push_back({number, "COM" + std::to_string(number), description});
  }
  std::sort(found.begin(), found.end(),
            [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.number < b.number; });
  out.insert(out.end(), found.begin(), found.end());
  return true;
}

void SetTtyClassRoot(const std::string& root) {
  MutexLock lock(g_ttyRootMutex);
  g_ttyRoot = root.empty() ? "/sys/class/tty" : root;
}

}  // namespace Velmar
