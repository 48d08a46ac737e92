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
  std::unique_lock<std::mutex> lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  exited_.wait(lock, [this] { return threads_ == 0; });
}

void WorkerPool::Submit(std::function<void()> job) {
  std::lock_guard<std::mutex> lock(mutex_);
  jobs_.push_back(std::move(job));
  if (idle_ >= jobs_.size() || threads_ >= maxThreads_) {
    wake_.notify_one();
    return;
  }
  ++threads_;
  // Detached: a worker ends on its own once idle, and the destructor waits for
  // the count to reach zero.
  std::thread([this] { WorkerLoop(); }).detach();
}

void WorkerPool::WorkerLoop() {
  pthread_setname_np(pthread_self(), threadName_.substr(0, 15).c_str());
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (jobs_.empty()) {
      if (stopping_) break;
      ++idle_;
      const bool woken =
          wake_.wait_for(lock, kIdleExit, [this] { return !jobs_.empty() || stopping_; });
      --idle_;
      if (!woken) break;
      continue;
    }
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // release what the job held before taking the lock again
    lock.lock();
  }
  --threads_;
  exited_.notify_all();
}

}  // namespace Velmar
