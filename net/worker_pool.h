#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>

#include "core/mutex.h"
#include "core/thread_annotations.h"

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
  // Waits for the next job; returns an empty one when the worker should end
  // (the pool stops, or no job came for a while).
  std::function<void()> NextJob(MutexLock& lock) REQUIRES(mutex_);

  Mutex mutex_;
  CondVar wake_;    // a job was queued, or the pool stops
  CondVar exited_;  // a worker ended
  std::deque<std::function<void()>> jobs_ GUARDED_BY(mutex_);
  size_t threads_ GUARDED_BY(mutex_) = 0;  // workers alive
  size_t idle_ GUARDED_BY(mutex_) = 0;     // of those, waiting for a job
  bool stopping_ GUARDED_BY(mutex_) = false;
};

}  // namespace Velmar
