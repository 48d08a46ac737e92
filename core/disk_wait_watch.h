#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "core/mutex.h"
#include "core/thread_annotations.h"

namespace Velmar {

// Says in the program's log when one of its writes waits for the disk (a
// frozen file system, a backup agent's snapshot, a stick that stalls) and
// when the disk answers, so that the program's own disk is never taken for
// a service or a link that stalls. A write that has waited kSaidAfterMs is
// said once while it waits, "<what>: writing <path> has waited 5 s for the
// disk; <meanwhile>", and once it returns "<what>: the disk answers again
// after 60 s"; a shorter one says nothing. A watcher thread of its own,
// started with the first write, looks while any write is under way: the
// writer itself is in the kernel. Elapsed time is the program clock's
// (core/clock.h). Any thread; the line is written under the watch's mutex.
class DiskWaitWatch {
 public:
  using LogSink = std::function<void(const std::string& line)>;
  static constexpr int64_t kSaidAfterMs = 5000;

  static DiskWaitWatch& Instance();

  // Replaces the log (the program's, core/log.h); null restores it (tests).
  void SetLogSink(LogSink sink) EXCLUDES(mutex_);

  // One write (or flush) under way for its scope. what: whose write it is
  // ("storage: the download of C1.vec"); path: the file it goes to;
  // meanwhile: what becomes of the work while it waits.
  class Writing {
   public:
    Writing(std::string what, std::string path, std::string meanwhile);
    ~Writing();
    Writing(const Writing&) = delete;
    Writing& operator=(const Writing&) = delete;

   private:
    uint64_t id_;
  };

 private:
  struct Wait {
    std::string what;
    std::string path;
    std::string meanwhile;
    int64_t sinceMs = 0;
    bool said = false;
  };

  DiskWaitWatch() = default;
  uint64_t Begin(Wait wait) EXCLUDES(mutex_);
  void End(uint64_t id) EXCLUDES(mutex_);
  // The watcher thread: says each wait once it has lasted kSaidAfterMs.
  void Watch() EXCLUDES(mutex_);
  void SayDue() REQUIRES(mutex_);
  void Write(const std::string& line) REQUIRES(mutex_);

  Mutex mutex_;
  CondVar changed_;
  LogSink sink_ GUARDED_BY(mutex_);
  std::map<uint64_t, Wait> waits_ GUARDED_BY(mutex_);
  uint64_t nextId_ GUARDED_BY(mutex_) = 1;
  bool watching_ GUARDED_BY(mutex_) = false;  // the watcher thread started
};

}  // namespace Velmar
