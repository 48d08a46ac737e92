#include "nav/com_thread.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace Velmar {

namespace {

Mutex g_rootMutex;
std::string g_deviceRoot GUARDED_BY(g_rootMutex) = "/dev";

Mutex g_probeMutex;
COMThread::LineErrorProbe g_probe GUARDED_BY(g_probeMutex);

bool KernelLineErrors(int fd, uint64_t& total) {
  serial_icounter_struct c{};
  if (::ioctl(fd, TIOCGICOUNT, &c) != 0) return false;
  total = static_cast<uint64_t>(c.frame) + static_cast<uint64_t>(c.parity) +
          static_cast<uint64_t>(c.overrun) + static_cast<uint64_t>(c.brk) +
          static_cast<uint64_t>(c.buf_overrun);
  return true;
}

// The termios constant of a speed in bits per second; B0 for none.
speed_t SpeedConstant(int baud) {
  static const std::pair<int, speed_t> kSpeeds[] = {
      {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
      {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
      {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800},
      {921600, B921600},
  };
  for (const auto& [bps, constant] : kSpeeds) {
    if (bps == baud) return constant;
  }
  return B0;
}

std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

COMBase::~COMBase() { COMBase::Close(); }

std::string COMBase::DevicePathOf(int portNumber) {
  std::string root;
  {
    MutexLock lock(g_rootMutex);
    root = g_deviceRoot;
  }
  if (portNumber >= 1 && portNumber <= 32) return root + "/ttyS" + std::to_string(portNumber - 1);
  if (portNumber >= 33 && portNumber <= 64) return root + "/ttyUSB" + std::to_string(portNumber - 33);
  if (portNumber >= 65 && portNumber <= 96) return root + "/ttyACM" + std::to_string(portNumber - 65);
  return {};
}

void COMBase::SetDeviceRoot(const std::string& root) {
  MutexLock lock(g_rootMutex);
  g_deviceRoot = root.empty() ? "/dev" : root;
}

void COMBase::SetPort(int portNumber) {
  portNumber_ = portNumber;
  deviceName_ = DevicePathOf(portNumber);
}

void COMBase::SetDevicePath(const std::string& path) {
  portNumber_ = 0;
  deviceName_ = path;
}

bool COMBase::Open() {
  if (deviceName_.empty()) {
    SetError("no device for port " + std::to_string(portNumber_));
    return false;
  }
  const int fd = ::open(deviceName_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    SetError(ErrnoText(deviceName_.c_str()));
    return false;
  }
  fd_ = fd;
  return true;
}

bool COMBase::Configure(int baudRate) {
  if (fd_ < 0) {
    SetError("port not open");
    return false;
  }
  const speed_t speed = SpeedConstant(baudRate);
  if (speed == B0) {
    SetError("unsupported speed " + std::to_string(baudRate));
    return false;
  }
  termios t{};
  if (::tcgetattr(fd_, &t) != 0) {
    SetError(ErrnoText("tcgetattr"));
    return false;
  }
  ::cfmakeraw(&t);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  // Reads return at once with whatever is queued.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0) {
    SetError(ErrnoText("cfsetspeed"));
    return false;
  }
  if (::tcflush(fd_, TCIOFLUSH) != 0 || ::tcsetattr(fd_, TCSANOW, &t) != 0) {
    SetError(ErrnoText("tcsetattr"));
    return false;
  }
  return true;
}

void COMBase::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

COMThread::~COMThread() { Stop(); }

bool COMThread::Open() {
  Stop();
  if (!COMBase::Open()) return false;
  lastLineErrors_ = 0;
  haveLineErrorBase_ = false;
  bytesDelivered_ = 0;
  TakeLineErrors();  // errors counted before this opening are not ours
  if (!StartThread()) {
    COMBase::Close();
    return false;
  }
  return true;
}

bool COMThread::StartThread() {
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) {
    SetError(ErrnoText("eventfd"));
    return false;
  }
  running_ = true;
  try {
    thread_ = std::thread([this, wake = wakeFd_] { EventLoop(wake); });
  } catch (const std::system_error&) {
    running_ = false;
    ::close(wakeFd_);
    wakeFd_ = -1;
    SetError("cannot start the reader thread");
    return false;
  }
  return true;
}

void COMThread::Stop() {
  if (thread_.joinable()) {
    running_ = false;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    thread_.join();
  }
  if (wakeFd_ >= 0) ::close(wakeFd_);
  wakeFd_ = -1;
  COMBase::Close();
}

void COMThread::EventLoop(int wakeFd) {
  pthread_setname_np(pthread_self(), "pelorin-serial");
  pollfd fds[2] = {{fd(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
  while (running_) {
    fds[0].revents = fds[1].revents = 0;
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno != EINTR) break;
    if (!running_ || (fds[1].revents & POLLIN)) break;
    if (fds[0].revents & POLLIN) {
      if (QueuedBytes() > static_cast<size_t>(threshold_)) Notify();
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      // The line hung up (a pseudo-terminal's other side closed): wait for
      // Stop or for the line to come back instead of spinning.
      pollfd wake{wakeFd, POLLIN, 0};
      ::poll(&wake, 1, 50);
    }
  }
}

void COMThread::Notify() {
  if (callback_ != nullptr) callback_(portNumber());
}

size_t COMThread::QueuedBytes() const {
  int n = 0;
  if (fd() < 0 || ::ioctl(fd(), FIONREAD, &n) != 0 || n < 0) return 0;
  return static_cast<size_t>(n);
}

bool COMThread::TakeLineErrors() {
  uint64_t total = 0;
  bool known = false;
  {
    MutexLock lock(g_probeMutex);
    known = g_probe ? g_probe(fd(), total) : KernelLineErrors(fd(), total);
  }
  if (!known) return false;
  const bool grew = haveLineErrorBase_ && total != lastLineErrors_;
  lastLineErrors_ = total;
  haveLineErrorBase_ = true;
  return grew;
}

void COMThread::PurgeInput() {
  if (fd() >= 0) ::tcflush(fd(), TCIFLUSH);
}

std::pair<const uint8_t*, size_t> COMThread::Read(size_t count) {
  if (count > kReadBufferBytes - 1) count = kReadBufferBytes - 1;
  if (fd() < 0 || count == 0) return {readBuffer_, 0};
  const ssize_t n = ::read(fd(), readBuffer_, count);
  return {readBuffer_, n > 0 ? static_cast<size_t>(n) : 0};
}

void COMThread::SetLineErrorProbe(LineErrorProbe probe) {
  MutexLock lock(g_probeMutex);
  g_probe = std::move(probe);
}

}  // namespace Velmar
