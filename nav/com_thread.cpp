/*
 * Carries a serial port through opening, reading, loss and recovery. COMBase turns port numbers
 * into device paths and owns the descriptor; COMThread adds a reader thread that polls it together
 * with an eventfd. A successful Configure stores the speed that Reopen later applies again. For
 * queued bytes the loop calls Notify, whose callback pulls them with Read; Read only flags a
 * failure, and the loop closes the device once the callback has returned. After that the loop
 * alternates between waiting and reopening until Stop writes to the eventfd.
 */
#include "nav/com_thread.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/file.h>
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

// TakeLineErrors runs the probe with this mutex held, so a replacement waits until a running probe
// has returned.
Mutex g_probeMutex;
COMThread::LineErrorProbe g_probe GUARDED_BY(g_probeMutex);

constexpr std::chrono::milliseconds kReopenInterval{5000};
// How often an open port's watch looks for silence while no byte comes.
constexpr int kWatchCheckMs = 1000;

Mutex g_intervalMutex;
std::chrono::milliseconds g_reopenInterval GUARDED_BY(g_intervalMutex) = kReopenInterval;

// Returns a copy, so the lock is not held during the long wait that follows.
std::chrono::milliseconds ReopenInterval() {
  MutexLock lock(g_intervalMutex);
  return g_reopenInterval;
}

// Waits up to `timeout` for the wake-up eventfd; true when it fired.
bool WokenWithin(int wakeFd, std::chrono::milliseconds timeout) {
  pollfd wake{wakeFd, POLLIN, 0};
  return ::poll(&wake, 1, static_cast<int>(timeout.count())) > 0 && (wake.revents & POLLIN) != 0;
}

// The counters are ints; each is widened before the addition so that their sum cannot overflow. A
// closed port (-1) fails the ioctl and reports no count.
bool KernelLineErrors(int fd, uint64_t& total) {
  serial_icounter_struct c{};
  if (::ioctl(fd, TIOCGICOUNT, &c) != 0) return false;
  total = static_cast<uint64_t>(c.frame) + static_cast<uint64_t>(c.parity) + static_cast<uint64_t>(c.overrun) +
          static_cast<uint64_t>(c.brk) + static_cast<uint64_t>(c.buf_overrun);
  return true;
}

// The termios constant of a speed in bits per second; B0 for none.
speed_t SpeedConstant(int baud) {
  // Only exact speeds match: 9600 gives B9600, while 14400 gives B0.
  static const std::pair<int, speed_t> kSpeeds[] = {
      {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},   {4800, B4800},
      {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600}, {115200, B115200},
      {230400, B230400}, {460800, B460800}, {921600, B921600},
  };
  for (const auto& [bps, constant] : kSpeeds) {
    if (bps == baud) return constant;
  }
  return B0;
}

std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

COMBase::~COMBase() { COMBase::Close(); }

bool COMBase::SupportsBaudRate(int64_t baudRate) {
  // The range is checked before narrowing: 4294976896 (2^32 + 9600) could otherwise turn into 9600
  // and pass.
  return baudRate > 0 && baudRate <= INT32_MAX && SpeedConstant(int(baudRate)) != B0;
}

std::string COMBase::DevicePathOf(int portNumber) {
  std::string root;
  {
    MutexLock lock(g_rootMutex);
    root = g_deviceRoot;
  }
  // For example 1 is ttyS0, 40 is ttyUSB7 and 96 is ttyACM31; 0 and 97 get an empty path, which
  // OpenDevice reports as an error.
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
  // The path is fixed here, so a device root set later has no effect on this port until SetPort is
  // called again.
  deviceName_ = DevicePathOf(portNumber);
}

void COMBase::SetDevicePath(const std::string& path) {
  portNumber_ = 0;
  deviceName_ = path;
}

int COMBase::OpenDevice(std::string& error) const {
  if (deviceName_.empty()) {
    error = "no device for port " + std::to_string(portNumber_);
    return -1;
  }
  // O_NONBLOCK keeps the open from waiting for a carrier signal; O_CLOEXEC keeps the descriptor,
  // and the lock tied to it, out of programs started by exec.
  const int fd = ::open(deviceName_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = ErrnoText(deviceName_.c_str());
    return -1;
  }
  // The port is not shared: two readers of one device would each get part
  // of the stream.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // The text is built before close, which may overwrite errno.
    error = errno == EWOULDBLOCK ? deviceName_ + ": in use by another reader" : ErrnoText(deviceName_.c_str());
    ::close(fd);
    return -1;
  }
  return fd;
}

bool COMBase::Open() {
  std::string error;
  const int fd = OpenDevice(error);
  if (fd < 0) {
    SetError(error);
    return false;
  }
  fd_ = fd;
  return true;
}

bool COMBase::ApplyLineSettings(int fd, int baudRate, std::string& error) {
  const speed_t speed = SpeedConstant(baudRate);
  // Checked before the device is touched, because termios takes B0 as a request to hang up. Reopen
  // also ends here with speed 0 when no Configure has succeeded yet.
  if (speed == B0) {
    error = "unsupported speed " + std::to_string(baudRate);
    return false;
  }
  termios t{};
  if (::tcgetattr(fd, &t) != 0) {
    error = ErrnoText("tcgetattr");
    return false;
  }
  ::cfmakeraw(&t);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  // CLOCAL ignores the modem control lines, so a receiver that drives none still works; CREAD
  // turns the receiver on.
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  // Reads return at once with whatever is queued.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0) {
    error = ErrnoText("cfsetspeed");
    return false;
  }
  if (::tcflush(fd, TCIOFLUSH) != 0 || ::tcsetattr(fd, TCSANOW, &t) != 0) {
    error = ErrnoText("tcsetattr");
    return false;
  }
  return true;
}

bool COMBase::Configure(int baudRate) {
  if (fd_ < 0) {
    SetError("port not open");
    return false;
  }
  std::string error;
  if (!ApplyLineSettings(fd_, baudRate, error)) {
    SetError(error);
    return false;
  }
  return true;
}

void COMBase::Close() {
  // The exchange hands the descriptor to one caller only, so it cannot be closed twice; a second
  // call finds -1.
  const int fd = fd_.exchange(-1);
  if (fd >= 0) ::close(fd);
}

// The thread must be joined here, while the members it uses still exist; the base destructor would
// be too late.
COMThread::~COMThread() { Stop(); }

bool COMThread::Open() {
  Stop();
  if (!COMBase::Open()) return false;
  // Stop has joined the old reader thread and the new one does not exist yet, so it cannot be
  // using these members.
  lastLineErrors_ = 0;
  haveLineErrorBase_ = false;
  bytesDelivered_ = 0;
  TakeLineErrors();  // errors counted before this opening are not ours
  // Started before the thread, whose loop calls the watch at once.
  watch_.Start("serial:" + deviceName());
  if (!StartThread()) {
    watch_.Stop();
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
  // Set before the thread starts, or the loop could see false and end immediately.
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

// Must not be called on the reader thread, for instance from the data callback, since a thread
// cannot join itself. Calling it on a stopped port is harmless.
void COMThread::Stop() {
  if (thread_.joinable()) {
    running_ = false;
    const uint64_t one = 1;
    // An eventfd takes an 8-byte value. The loop doesn't read it back, so it stays readable and
    // the wake-up is not lost while a callback is running.
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    thread_.join();
  }
  // Closed only after the join, because the loop polls this descriptor to its end.
  if (wakeFd_ >= 0) ::close(wakeFd_);
  wakeFd_ = -1;
  COMBase::Close();
  watch_.Stop();
}

bool COMThread::Configure(int baudRate) {
  MutexLock lock(lineMutex_);
  if (!COMBase::Configure(baudRate)) return false;
  // Kept only on success: a refused speed, or a call made while the device is lost, leaves the
  // former one for Reopen.
  baudRate_ = baudRate;
  return true;
}

void COMThread::EventLoop(int wakeFd) {
  pthread_setname_np(pthread_self(), "pelorin-serial");
  while (running_) {
    watch_.Check();
    if (!IsOpen()) {
      // The wait is on the eventfd, so Stop does not have to sit out the reopen interval.
      if (WokenWithin(wakeFd, ReopenInterval()) || !running_) break;
      Reopen();
      continue;
    }
    pollfd fds[2] = {{fd(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const int ready = ::poll(fds, 2, kWatchCheckMs);
    if (ready == 0) continue;
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (!running_ || (fds[1].revents & POLLIN)) break;
    // A hang-up is looked at first: a line that hung up also reads as
    // readable, with nothing to read.
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      DropLostDevice("the device hung up");
      continue;
    }
    if (fds[0].revents & POLLIN) {
      int queued = 0;
      if (::ioctl(fd(), FIONREAD, &queued) != 0) {
        DropLostDevice(ErrnoText("the queue cannot be read"));
        continue;
      }
      if (queued > threshold_) Notify();
      // Tested after Notify because Read runs inside the callback; closing there would take the
      // descriptor away while the callback may still use it.
      if (readFailed_) DropLostDevice("a read failed");
    }
  }
}

void COMThread::DropLostDevice(const std::string& why) {
  {
    MutexLock lock(lineMutex_);
    COMBase::Close();
  }
  // Cleared so that the reopened device is not dropped for the old failure.
  readFailed_ = false;
  watch_.Lost(why);
}

bool COMThread::Reopen() {
  std::string error;
  // The new descriptor stays local until its settings are accepted, so IsOpen remains false and a
  // failed attempt leaves the port closed.
  const int fd = OpenDevice(error);
  if (fd < 0) {
    watch_.Unreachable(error);
    return false;
  }
  {
    MutexLock lock(lineMutex_);
    if (!ApplyLineSettings(fd, baudRate_, error)) {
      ::close(fd);
      watch_.Unreachable(error);
      return false;
    }
    TakeDescriptor(fd);
    // The new opening may count from another total, so the old one is no basis for comparison.
    haveLineErrorBase_ = false;
    TakeLineErrors();  // errors counted before this opening are not ours
  }
  watch_.Connected();
  return true;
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
  // With totals 7, 7 and 9 the calls return false, false and true. Any difference counts, so a
  // total that went down does too.
  const bool grew = haveLineErrorBase_ && total != lastLineErrors_;
  lastLineErrors_ = total;
  haveLineErrorBase_ = true;
  return grew;
}

void COMThread::PurgeInput() {
  if (fd() >= 0) ::tcflush(fd(), TCIFLUSH);
}

// The returned pointer refers to the port's own buffer and its bytes last only until the next
// Read.
std::pair<const uint8_t*, size_t> COMThread::Read(size_t count) {
  if (count > kReadBufferBytes - 1) count = kReadBufferBytes - 1;
  if (fd() < 0 || count == 0) return {readBuffer_, 0};
  const ssize_t n = ::read(fd(), readBuffer_, count);
  // Zero bytes from a port that said it had some is an end of file.
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) readFailed_ = true;
  return {readBuffer_, n > 0 ? static_cast<size_t>(n) : 0};
}

void COMThread::SetLineErrorProbe(LineErrorProbe probe) {
  MutexLock lock(g_probeMutex);
  g_probe = std::move(probe);
}

void COMThread::SetReopenInterval(std::chrono::milliseconds interval) {
  MutexLock lock(g_intervalMutex);
  g_reopenInterval = interval.count() > 0 ? interval : kReopenInterval;
}

}  // namespace Velmar
