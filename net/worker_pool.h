#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace Velmar {

// A growing pool of worker threads that run submitted jobs. A job starts at once
// on an idle worker or a new one; only when maxThreads workers are all busy does
// it wait for the next free one, first in first out. Workers idle for a while
// end by themselves.
class WorkerPool {
 public:
  // threadName: the name each worker gives itself (at most 15 characters).
  WorkerPool(std::string threadName, size_t maxThreads);
  // Lets queued jobs run, then waits until every worker has ended.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs job on a worker. REQUIRES: job does not throw.
  void Submit(std::function<void()> job);

 private:
  void WorkerLoop();

  const std::string threadName_;
  const size_t maxThreads_;
  std::mutex mutex_;
  std::condition_variable wake_;         // a job was queued, or the pool stops
  std::condition_variable exited_;       // a worker ended
  std::deque<std::function<void()>> jobs_;  // mutex_
  size_t threads_ = 0;                   // mutex_: workers alive
  size_t idle_ = 0;                      // mutex_: of those, waiting for a job
  bool stopping_ = false;                // mutex_
};

}  // namespace Velmar
