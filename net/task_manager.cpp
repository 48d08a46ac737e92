/*
 * Moves each task from Post through a per-kind queue or straight into the running list, hands its
 * Run to a worker, and collects it in Pump once its future is ready. One mutex guards the lists
 * and the counts, and it is released before Run or Complete is called. A task stays in running_
 * from before it starts until Pump removes it, which keeps the raw pointer given to the worker
 * valid. Its slot is likewise held until Pump collects it, not just until Run returns, so queued
 * tasks move on only when Pump is called.
 */
#include "net/task_manager.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <map>

#include "core/log.h"
#include "net/async_task.h"
#include "net/worker_pool.h"

namespace Velmar {

namespace {

// Workers beyond this many make further tasks wait for a free one.
constexpr size_t kMaxWorkers = 128;
constexpr auto kShutdownPumpStep = std::chrono::milliseconds(10);

// Polls without blocking. Taking the result leaves the future invalid, so a task already collected
// reads as not ready and a Pump made from inside its Complete passes it by.
bool Ready(const std::future<void>& f) {
  return f.valid() && f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

bool TagMatches(const AsyncTask& task, int32_t tag) { return tag == 0 || task.tag == tag; }

}  // namespace

// 32-bit FNV-1a over the kind's four bytes, lowest first; unsigned arithmetic lets the product
// wrap.
size_t TaskManager::KindHash::operator()(int32_t kind) const {
  const auto k = static_cast<uint32_t>(kind);
  uint32_t h = 0x811C9DC5u;
  for (int shift = 0; shift < 32; shift += 8) h = (h ^ ((k >> shift) & 0xFFu)) * 16777619u;
  return h;
}

TaskManager& TaskManager::Instance() {
  static TaskManager* manager = new TaskManager();  // lives until exit
  return *manager;
}

TaskManager::TaskManager() : workers_(std::make_unique<WorkerPool>("pelorin-task", kMaxWorkers)) {}

TaskManager::~TaskManager() {
  Shutdown();
  // This waits for every worker however long an abandoned Run takes, so destruction can outlast
  // Shutdown's bound.
  workers_.reset();  // before the lock goes: workers touch it after a run
  // Every worker has ended: an abandoned task's Run is over.
  MutexLock lock(mutex_);
  abandoned_.clear();
}

void TaskManager::Start(AsyncTask* task) {
  auto job = std::make_shared<std::packaged_task<void()>>([task] {
    // An exception must not leave the task running for good: it fails instead.
    try {
      task->Run();
    } catch (...) {
      // Set before the future becomes ready, so Pump, which looks only after that, sees the final
      // value.
      task->runFailed_ = true;
    }
  });
  {
    // The task is already in running_, where a Pump may be polling result_; until this assignment
    // it reads as not ready.
    MutexLock lock(mutex_);
    task->result_ = job->get_future();
  }
  if (runOnCallingThread_.load()) {
    (*job)();
    return;
  }
  workers_->Submit([this, job] {
    (*job)();
    // Pump may delete the task as soon as job has run, so only the manager is touched from here.
    // Taking the lock keeps the signal from falling between Shutdown's check and its wait.
    MutexLock lock(mutex_);
    finished_.NotifyAll();
  });
}

bool TaskManager::Post(std::unique_ptr<AsyncTask> task) {
  if (!task) return false;
  AsyncTask* raw = task.get();
  {
    MutexLock lock(mutex_);
    if (raw->result_.valid()) {
      task.release();  // already started: it belongs to whoever runs it
      return false;
    }
    const uint32_t limit = raw->MaxConcurrent();
    if (limit != 0) {
      const int32_t kind = raw->Kind();
      auto count = runningCounts_.find(kind);
      const uint32_t n = count == runningCounts_.end() ? 0 : count->second;
      // With a limit of 2, the first two posts raise the count to 1 and 2 and start; a third finds
      // n = 2 and queues, leaving the count alone.
      if (n >= limit) {
        pending_[kind].push_back(std::move(task));
        return true;
      }
      runningCounts_[kind] = n + 1;
    }
    running_.push_back(std::move(task));
  }
  Start(raw);
  return true;
}

bool TaskManager::HasTask(int32_t kind, int32_t tag) {
  MutexLock lock(mutex_);
  auto queue = pending_.find(kind);
  if (queue != pending_.end()) {
    for (const auto& waiting : queue->second) {
      if (TagMatches(*waiting, tag)) return true;
    }
  }
  for (const auto& task : running_) {
    if (task->Kind() == kind && TagMatches(*task, tag)) return true;
  }
  return false;
}

bool TaskManager::HasSameTask(const AsyncTask* task) {
  if (task == nullptr) return false;
  const int32_t kind = task->Kind();
  MutexLock lock(mutex_);
  auto queue = pending_.find(kind);
  if (queue != pending_.end()) {
    for (const auto& waiting : queue->second) {
      if (waiting.get() == task || task->SameAs(waiting.get())) return true;
    }
  }
  for (const auto& r : running_) {
    if (r->Kind() == kind && (r.get() == task || task->SameAs(r.get()))) return true;
  }
  return false;
}

void TaskManager::Cancel(int32_t kind, bool keepRunning, int32_t tag) {
  std::vector<std::unique_ptr<AsyncTask>> dropped;
  {
    MutexLock lock(mutex_);
    auto queue = pending_.find(kind);
    if (queue != pending_.end()) {
      auto& q = queue->second;
      for (auto it = q.begin(); it != q.end();) {
        if (TagMatches(**it, tag)) {
          dropped.push_back(std::move(*it));
          it = q.erase(it);
        } else {
          ++it;
        }
      }
      if (q.empty()) pending_.erase(queue);
    }
    if (!keepRunning) {
      for (const auto& task : running_) {
        // A cancelled task keeps its place and its slot until Pump finds its Run over, so a task
        // posted right afterwards may still have to queue.
        if (task->Kind() == kind && TagMatches(*task, tag) && !task->IsCancelled()) task->Cancel();
      }
    }
  }
  // Deleted outside the lock: a destructor may do anything.
  dropped.clear();
}

bool TaskManager::CancelTask(const AsyncTask* task) {
  if (task == nullptr) return false;
  std::unique_ptr<AsyncTask> dropped;
  {
    MutexLock lock(mutex_);
    auto queue = pending_.find(task->Kind());
    if (queue != pending_.end()) {
      auto& q = queue->second;
      for (auto it = q.begin(); it != q.end(); ++it) {
        if (it->get() == task || task->SameAs(it->get())) {
          dropped = std::move(*it);
          q.erase(it);
          // q dies with its map entry and it is already invalid, so the loop must end here.
          if (q.empty()) pending_.erase(queue);
          break;
        }
      }
    }
    if (!dropped) {
      for (const auto& r : running_) {
        if (!r->IsCancelled() && (r.get() == task || task->SameAs(r.get()))) {
          r->Cancel();
          return true;
        }
      }
      return false;
    }
  }
  // If task itself was pending, this deletes it: the caller must not use the pointer again.
  dropped.reset();
  return true;
}

// Relies on Kind and MaxConcurrent answering as they did when the slot was taken; otherwise the
// counts drift.
void TaskManager::ReleaseSlot(AsyncTask* task) {
  if (task->MaxConcurrent() == 0) return;
  auto count = runningCounts_.find(task->Kind());
  if (count == runningCounts_.end()) return;
  // The last slot removes the entry instead of storing 0, because Idle tests for an empty map.
  if (count->second <= 1) {
    runningCounts_.erase(count);
  } else {
    --count->second;
  }
}

std::vector<AsyncTask*> TaskManager::TakeStartable(const std::vector<int32_t>& kinds) {
  std::vector<AsyncTask*> startList;
  for (const int32_t kind : kinds) {
    auto queue = pending_.find(kind);
    if (queue == pending_.end()) continue;
    auto& q = queue->second;
    auto count = runningCounts_.find(kind);
    uint32_t n = count == runningCounts_.end() ? 0 : count->second;
    // With a limit of 2, a count of 1 and three tasks waiting, one moves, the count becomes 2 and
    // two stay queued.
    while (!q.empty() && n < q.front()->MaxConcurrent()) {
      startList.push_back(q.front().get());
      running_.push_back(std::move(q.front()));
      q.pop_front();
      ++n;
    }
    if (n > 0) runningCounts_[kind] = n;
    if (q.empty()) pending_.erase(queue);
  }
  return startList;
}

void TaskManager::ReapAbandoned() {
  std::vector<std::unique_ptr<AsyncTask>> ended;
  {
    MutexLock lock(mutex_);
    for (auto it = abandoned_.begin(); it != abandoned_.end();) {
      // Until its future is ready, a worker may still be using the task, so it cannot be deleted.
      if (Ready((*it)->result_)) {
        ended.push_back(std::move(*it));
        it = abandoned_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Deleted outside the lock: a destructor may do anything.
}

void TaskManager::Pump() {
  ReapAbandoned();
  std::vector<std::unique_ptr<AsyncTask>> dropped;
  std::vector<AsyncTask*> finished;
  std::vector<int32_t> freedKinds;
  {
    MutexLock lock(mutex_);
    for (auto it = running_.begin(); it != running_.end();) {
      AsyncTask* task = it->get();
      if (!Ready(task->result_)) {
        ++it;
        continue;
      }
      task->result_.get();
      // A task cancelled after its Run ended, but before this look, is also dropped without
      // Complete.
      if (task->runFailed_ || task->IsCancelled()) {
        if (task->MaxConcurrent() != 0) freedKinds.push_back(task->Kind());
        ReleaseSlot(task);
        dropped.push_back(std::move(*it));
        it = running_.erase(it);
      } else {
        // Left in running_ during Complete, so it still owns its slot and HasTask still finds it.
        finished.push_back(task);
        ++it;
      }
    }
  }
  dropped.clear();

  for (AsyncTask* task : finished) {
    // Completion code reports its own failures; nothing it throws may leave
    // the task behind in the running list.
    try {
      task->Complete();
    } catch (...) {
    }
  }

  std::vector<AsyncTask*> startList;
  {
    MutexLock lock(mutex_);
    for (AsyncTask* task : finished) {
      // Searched for afresh, since Complete may have posted tasks and a grown vector invalidates
      // iterators.
      auto it = std::find_if(running_.begin(), running_.end(),
                             [task](const std::unique_ptr<AsyncTask>& r) { return r.get() == task; });
      if (it == running_.end()) continue;
      if (task->MaxConcurrent() != 0) freedKinds.push_back(task->Kind());
      ReleaseSlot(task);
      dropped.push_back(std::move(*it));
      running_.erase(it);
    }
    // Kinds 3, 1, 3 become 1, 3, so each queue is visited once.
    std::sort(freedKinds.begin(), freedKinds.end());
    freedKinds.erase(std::unique(freedKinds.begin(), freedKinds.end()), freedKinds.end());
    startList = TakeStartable(freedKinds);
  }
  dropped.clear();
  // Start locks the mutex itself and may run the task right here, so it must follow the locked
  // block.
  for (AsyncTask* task : startList) Start(task);
}

bool TaskManager::Idle() { return running_.empty() && runningCounts_.empty(); }

void TaskManager::Shutdown(std::chrono::milliseconds bound) {
  const auto giveUpAt = std::chrono::steady_clock::now() + bound;
  std::vector<std::unique_ptr<AsyncTask>> dropped;
  {
    MutexLock lock(mutex_);
    for (auto& [kind, queue] : pending_) {
      for (auto& task : queue) dropped.push_back(std::move(task));
    }
    pending_.clear();
    for (const auto& task : running_) {
      if (!task->IsCancelled()) task->Cancel();
    }
  }
  dropped.clear();
  std::string left;
  for (;;) {
    Pump();
    MutexLock lock(mutex_);
    if (Idle()) return;
    // Real time, whatever clock the program reads: the end is bounded.
    if (std::chrono::steady_clock::now() >= giveUpAt) {
      left = Abandon();
      break;
    }
    // The wait gives up the lock, and the next turn begins without it, as Pump needs.
    finished_.WaitFor(lock, kShutdownPumpStep, [this]() REQUIRES(mutex_) { return AnyFinished(); });
  }
  LogLine(left + " did not end within " + std::to_string(bound.count()) +
          " ms of being cancelled; the end goes on without waiting");
}

// Two tasks of kind 4 and one of kind 7 give "3 background tasks (kind 4 x2, 7)"; the map puts the
// kinds in ascending order.
std::string TaskManager::Abandon() {
  std::map<int32_t, int> kinds;
  for (std::unique_ptr<AsyncTask>& task : running_) {
    ++kinds[task->Kind()];
    abandoned_.push_back(std::move(task));
  }
  const size_t count = running_.size();
  running_.clear();
  // Abandoned tasks never reach ReleaseSlot, so their slots are given back here.
  runningCounts_.clear();
  std::string text = std::to_string(count) + (count == 1 ? " background task" : " background tasks") + " (kind";
  const char* sep = " ";
  for (const auto& [kind, n] : kinds) {
    text += sep + std::to_string(kind) + (n > 1 ? " x" + std::to_string(n) : std::string());
    sep = ", ";
  }
  return text + ")";
}

bool TaskManager::AnyFinished() {
  return std::any_of(running_.begin(), running_.end(),
                     [](const std::unique_ptr<AsyncTask>& t) { return Ready(t->result_); });
}

}  // namespace Velmar
