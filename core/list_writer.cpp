/*
 * Applies list changes either directly or through a queue, depending on the calling thread. For
 * the thread registered by WriteBehindOnThisThread, Change updates memory and queues the file
 * work, which Run carries out one change at a time. For other threads the file work comes first
 * and memory follows only on success. The mutex guards the queue and the progress fields that
 * SayLongSave and StopWritingBehind read, and is released while file work runs.
 */
#include "core/list_writer.h"

#include <pthread.h>

#include <chrono>
#include <utility>

#include "core/end_wait.h"
#include "core/log.h"
#include "core/time_util.h"

namespace Velmar {

namespace {

// Rounds to the nearest second: 3499 ms gives "3 s", 3500 ms gives "4 s".
std::string Seconds(int64_t ms) { return std::to_string((ms + 500) / 1000) + " s"; }

std::string FileForLog(const std::string& path) { return "the list file " + Excerpt(path, kLoggedPathBytes); }

}  // namespace

// Destroying a std::thread that is still joinable would terminate the program, so the writer is
// drained and joined first.
ListWriter::~ListWriter() { StopWritingBehind(); }

void ListWriter::SayFailed(const Queued& queued, const std::string& why, bool shown) {
  LogLine(FileForLog(queued.path) + " could not be written (" + why + "): the change to it (" + queued.change +
          ") is not stored" + (shown ? "; the chart shows it until the program starts again" : ""));
}

bool ListWriter::Change(const std::string& path, const std::string& change, const std::function<void()>& inMemory,
                        FileWork work) {
  bool behind = false;
  {
    MutexLock lock(mutex_);
    behind = behindThread_ == std::this_thread::get_id();
  }
  if (behind) {
    // The change is the store's at once; the file follows in order (only
    // this thread queues, so the queue keeps the order of its changes).
    if (inMemory) inMemory();
    if (!work) return true;
    {
      MutexLock lock(mutex_);
      queue_.push_back(Queued{path, change, std::move(work)});
    }
    wake_.NotifyAll();
    return true;
  }
  // File before memory here: a failed write leaves the store unchanged, and the caller learns of
  // it from the result.
  const std::string why = work ? work() : std::string();
  if (!why.empty()) {
    SayFailed(Queued{path, change, {}}, why, false);
    return false;
  }
  if (inMemory) inMemory();
  return true;
}

void ListWriter::WriteBehindOnThisThread() {
  if (writer_.joinable()) return;
  {
    MutexLock lock(mutex_);
    behindThread_ = std::this_thread::get_id();
    // An earlier stop leaves this true, and a new writer would then end at the first empty queue.
    stop_ = false;
  }
  writer_ = std::thread([this] { Run(); });
}

bool ListWriter::WritesBehindHere() const {
  MutexLock lock(mutex_);
  return behindThread_ == std::this_thread::get_id() && behindThread_ != std::thread::id();
}

size_t ListWriter::Pending() const {
  MutexLock lock(mutex_);
  // The change being written has already left the queue, so busy_ accounts for it.
  return queue_.size() + (busy_ ? 1 : 0);
}

void ListWriter::Run() {
  pthread_setname_np(pthread_self(), "pelorin-lstsave");
  for (;;) {
    Queued queued;
    {
      MutexLock lock(mutex_);
      wake_.Wait(lock, [this]() REQUIRES(mutex_) { return !queue_.empty() || stop_; });
      // A stop request alone does not end the loop; it ends once the queue is empty too, so queued
      // changes are still written.
      if (queue_.empty()) break;
      queued = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      writingSinceMs_ = MsSinceStart();
      writingPath_ = queued.path;
      writingChange_ = queued.change;
    }
    // Runs without the lock, so a stalled disk blocks neither Change nor SayLongSave.
    const std::string why = queued.work();
    int64_t waitedMs = 0;
    bool slowSaid = false;
    bool more = false;
    {
      MutexLock lock(mutex_);
      waitedMs = MsSinceStart() - writingSinceMs_;
      writingSinceMs_ = 0;
      // Clearing the flag lets the next slow change be reported; its old value tells whether this
      // one needs the closing message.
      slowSaid = std::exchange(slowSaid_, false);
      busy_ = false;
      more = !queue_.empty();
    }
    wake_.NotifyAll();
    if (slowSaid) {
      const std::string then =
          why.empty() ? "what was saved is on the disk" + std::string(more ? "; what was saved since follows" : "")
                      : "its write failed";
      LogLine(FileForLog(queued.path) + ": the disk answers again after " + Seconds(waitedMs) + "; " + then);
    }
    if (!why.empty()) SayFailed(queued, why, true);
  }
  wake_.NotifyAll();
}

void ListWriter::SayLongSave() {
  std::string path;
  std::string change;
  int64_t waitedMs = 0;
  {
    MutexLock lock(mutex_);
    if (writingSinceMs_ == 0 || slowSaid_) return;
    waitedMs = MsSinceStart() - writingSinceMs_;
    if (waitedMs < kSlowSaveSaidMs) return;
    slowSaid_ = true;
    path = writingPath_;
    change = writingChange_;
  }
  LogLine(FileForLog(path) + ": saving has waited " + Seconds(waitedMs) + " for the disk; what was saved (" + change +
          " first) is kept and in use meanwhile, and written once the disk answers");
}

void ListWriter::StopWritingBehind() {
  if (!writer_.joinable()) return;
  {
    MutexLock lock(mutex_);
    stop_ = true;
    // From here this thread's changes are written directly, as no writer will be left to take them
    // from the queue.
    behindThread_ = std::thread::id();
  }
  wake_.NotifyAll();
  // The end waits for the disk however long it takes, and says so once.
  for (;;) {
    int64_t waitedMs = 0;
    {
      MutexLock lock(mutex_);
      // The 50 ms limit brings the loop round to measure the wait again even when a stalled write
      // sends no wake-up.
      if (wake_.WaitFor(lock, std::chrono::milliseconds(50),
                        [this]() REQUIRES(mutex_) { return queue_.empty() && !busy_; }))
        break;
      if (writingSinceMs_ != 0) waitedMs = MsSinceStart() - writingSinceMs_;
    }
    if (waitedMs >= kEndWaitSaidMs) SayTheEndWaitsForTheDisk("saving the lists", waitedMs);
  }
  writer_.join();
}

ListWriter& ListWrites() {
  static ListWriter writer;
  return writer;
}

}  // namespace Velmar
