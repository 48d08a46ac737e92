#include "net/worker_pool.h"

#include <pthread.h>

#include <chrono>
#include <thread>

namespace Velmar {

namespace {
constexpr auto kIdleExit = std::chrono::seconds(10);
}  // namespace

WorkerPool::WorkerPool(std::string threadName, size_t maxThreads)
    : threadName_(std::move(threadName)), maxThreads_(maxThreads == 0 ? 1 : maxThreads) {}

WorkerPool::~WorkerPool() {
  MutexLock lock(mutex_);
  stopping_ = true;
  wake_.NotifyAll();
  exited_.Wait(lock, [this]() REQUIRES(mutex_) { return threads_ == 0; });
}

void WorkerPool::Submit(std::function<void()> job) {
  MutexLock lock(mutex_);
  jobs_.push_back(std::move(job));
  if (idle_ >= jobs_.size() || threads_ >= maxThreads_) {
    wake_.NotifyOne();
    return;
  }
  ++threads_;
  // Detached: a worker ends on its own once idle, and the destructor waits for
  // the count to reach zero.
  std::thread([this] { WorkerLoop(); }).detach();
}

std::function<void()> WorkerPool::NextJob(MutexLock& lock) {
  for (;;) {
    if (!jobs_.empty()) {
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      return job;
    }
    if (stopping_) return nullptr;
    ++idle_;
    const bool woken =
        wake_.WaitFor(lock, kIdleExit, [this]() REQUIRES(mutex_) { return !jobs_.empty() || stopping_; });
    --idle_;
    if (!woken) return nullptr;
  }
}

void WorkerPool::WorkerLoop() {
  pthread_setname_np(pthread_self(), threadName_.substr(0, 15).c_str());
  for (;;) {
    // Destroyed at the end of each turn: what a job held is released before
    // the lock is taken again.
    std::function<void()> job;
    {
      MutexLock lock(mutex_);
      job = NextJob(lock);
      if (!job) {
        // Counted out under the same lock that saw no work, so Submit never
        // counts on a worker that is leaving.
        --threads_;
        exited_.NotifyAll();
        return;
      }
    }
    job();
  }
}

}  // namespace Velmar
