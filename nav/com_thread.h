#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "core/mutex.h"
#include "core/thread_annotations.h"
#include "net/source_watch.h"

namespace Velmar {

// A serial port: the device, its line settings and the descriptor. Ports are
// numbered as the settings store them ("COMn"); the device behind number n is
// <root>/ttyS(n-1) for 1..32, <root>/ttyUSB(n-33) for 33..64 and
// <root>/ttyACM(n-65) for 65..96, where root is "/dev" unless replaced.
// Not locked: the owner opens, configures and closes it on one thread.
class COMBase {
 public:
  COMBase() = default;
  virtual ~COMBase();
  COMBase(const COMBase&) = delete;
  COMBase& operator=(const COMBase&) = delete;

  // Opens deviceName() for reading and writing, without making it the
  // controlling terminal, non-blocking, and locks it for this port alone.
  // False when it cannot be opened or another reader holds its lock.
  virtual bool Open();
  // Raw 8N1 at baudRate, reads returning at once with what is queued, both
  // queues flushed. False (with the reason in lastError) when the device
  // refuses a setting or the speed is not one termios knows.
  virtual bool Configure(int baudRate);
  // Closes the descriptor when open.
  virtual void Close();

  bool IsOpen() const { return fd_.load() >= 0; }
  int portNumber() const { return portNumber_; }
  const std::string& deviceName() const { return deviceName_; }
  const std::string& lastError() const { return lastError_; }

  // Sets the number and the device path it names (empty for a number with no
  // device). A path given directly keeps the number 0.
  void SetPort(int portNumber);
  void SetDevicePath(const std::string& path);

  // The device path of a port number under the device root; empty for a
  // number outside 1..96.
  static std::string DevicePathOf(int portNumber);
  // Replaces the device root ("/dev"); an empty text restores it (tests).
  static void SetDeviceRoot(const std::string& root);
  // True for a speed Configure takes (one that termios knows).
  static bool SupportsBaudRate(int64_t baudRate);

 protected:
  int fd() const { return fd_.load(); }
  void SetError(const std::string& text) { lastError_ = text; }
  void TakeDescriptor(int fd) { fd_ = fd; }
  // Opens the device as Open does; -1 with the reason in `error` when it
  // cannot be opened.
  int OpenDevice(std::string& error) const;
  // Applies the line settings of Configure to `fd`; false with the reason.
  static bool ApplyLineSettings(int fd, int baudRate, std::string& error);

 private:
  // Atomic: the reader thread closes and reopens a port that hung up while
  // the owner may ask whether it is open.
  std::atomic<int> fd_{-1};
  int portNumber_ = 0;
  std::string deviceName_;
  std::string lastError_;
};

// A serial port with a reader thread: the thread polls the port and a wake-up
// eventfd and, whenever bytes are queued, calls the data callback with the
// port number; the callback reads them with Read. Stop wakes the thread
// through the eventfd and joins it, so it ends within the time one callback
// takes. Open, Close and Stop run on one owner thread; the callback and Read
// run on the reader thread.
//
// A port whose device hangs up or fails a read (a USB receiver unplugged, a
// pseudo-terminal's other side closed) is closed by the reader thread, which
// then tries to open the same device with the same line settings every
// reopen interval (5 s, the pace of a lost network source) until it succeeds
// or Stop is called. Meanwhile no bytes arrive, so the position goes stale as
// for any silent source. The port's watch says in the log what becomes of it
// ("serial:" and the device's name): Open starts it, the loss, the failed
// attempts and the reopening are told to it by the reader thread, which also
// lets it check for silence every second.
class COMThread : public COMBase {
 public:
  using DataCallback = void (*)(int portNumber);
  // Returns the total of the line errors (framing, parity, overrun, break)
  // counted so far, or false when the device keeps no count.
  using LineErrorProbe = std::function<bool(int fd, uint64_t& total)>;

  static constexpr size_t kReadBufferBytes = 8192;

  COMThread() = default;
  ~COMThread() override;

  // Stops a port that is open, opens this one, starts watching it (the
  // caller says when it is connected) and starts the reader thread.
  bool Open() override;
  // As COMBase::Configure; the speed is kept for reopening the device.
  bool Configure(int baudRate) override;
  // The stop protocol.
  void Close() override { Stop(); }
  // Wakes and joins the reader thread, then closes the port and stops
  // watching it.
  void Stop();
  // Calls the data callback with the port number (reader thread).
  virtual void Notify();

  void SetDataCallback(DataCallback callback) { callback_ = callback; }
  // Callbacks fire only when more bytes than this are queued (0).
  void SetThreshold(int bytes) { threshold_ = bytes; }

  // Bytes queued for reading; 0 when the queue cannot be queried.
  size_t QueuedBytes() const;
  // True when line errors were counted since the last call; the first call
  // after opening sets the base line.
  bool TakeLineErrors();
  // Discards what is queued for reading.
  void PurgeInput();
  // Reads up to `count` (at most kReadBufferBytes - 1) queued bytes into the
  // port's own buffer; returns the bytes read, empty on failure. A failure
  // other than "nothing queued" counts as the device lost (reader thread).
  std::pair<const uint8_t*, size_t> Read(size_t count);

  // Bytes handed on since the port was opened (the data callback counts
  // them once it has passed them on).
  uint64_t bytesDelivered() const { return bytesDelivered_.load(); }
  void CountDelivered(size_t n) { bytesDelivered_ += n; }
  SourceWatch& watch() { return watch_; }

  // Replaces the line-error probe (TIOCGICOUNT by default); null restores it.
  static void SetLineErrorProbe(LineErrorProbe probe);
  // The pause between attempts to reopen a lost device (5 s); zero or less
  // restores it (tests).
  static void SetReopenInterval(std::chrono::milliseconds interval);

 private:
  void EventLoop(int wakeFd);
  bool StartThread();
  // Closes a port whose device was lost and logs why (reader thread).
  void DropLostDevice(const std::string& why);
  // One attempt to open and set up the lost device again (reader thread).
  bool Reopen();

  SourceWatch watch_{"position source", true};
  DataCallback callback_ = nullptr;
  int threshold_ = 0;
  std::thread thread_;
  int wakeFd_ = -1;
  std::atomic<bool> running_{false};
  std::atomic<uint64_t> bytesDelivered_{0};
  // Guards the swap of the descriptor on reopening against Configure.
  Mutex lineMutex_;
  int baudRate_ GUARDED_BY(lineMutex_) = 0;
  bool readFailed_ = false;  // reader thread only
  uint64_t lastLineErrors_ = 0;
  bool haveLineErrorBase_ = false;
  uint8_t readBuffer_[kReadBufferBytes] = {};
};

}  // namespace Velmar
