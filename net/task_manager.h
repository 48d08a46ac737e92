#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/mutex.h"

namespace Velmar {

class AsyncTask;
class WorkerPool;

// Runs background tasks on worker threads, at most MaxConcurrent of a kind at
// once (the rest wait in a first-in-first-out queue per kind), and calls each
// finished task's Complete on the thread that calls Pump. Owns every task it
// holds and deletes it when done. Post, HasTask, HasSameTask, Cancel and
// CancelTask are safe from any thread (the render thread asks for and posts
// tile downloads); Pump and Shutdown run on the pumping (UI) thread. The lock
// is never held while a task runs, completes or is started.
class TaskManager {
 public:
  // Returns the process-wide manager.
  static TaskManager& Instance();

  // A manager of its own, with its own workers (the program uses Instance()).
  TaskManager();
  // Shuts down first.
  ~TaskManager();
  TaskManager(const TaskManager&) = delete;
  TaskManager& operator=(const TaskManager&) = delete;

  // Takes the task and starts or queues it. Returns false for a null task or a
  // task already started and not yet collected (left to its owner).
  bool Post(std::unique_ptr<AsyncTask> task);

  // Returns true when a task of the kind is pending or running; with a tag
  // other than 0 only tasks carrying it count.
  bool HasTask(int32_t kind, int32_t tag = 0);

  // Returns true when a pending or running task of task's kind is task itself
  // or one that task->SameAs matches.
  bool HasSameTask(const AsyncTask* task);

  // Deletes the pending tasks of the kind (and tag, when not 0) and, unless
  // keepRunning, cancels the running ones that are not cancelled yet.
  void Cancel(int32_t kind, bool keepRunning, int32_t tag = 0);

  // Withdraws one task: the first pending task that is task or SameAs it is
  // deleted (task itself included, when it was pending); otherwise the first
  // running one not yet cancelled is cancelled. Returns false when none matched.
  bool CancelTask(const AsyncTask* task);

  // Collects finished tasks, calls Complete on those not cancelled, deletes
  // them and starts queued tasks their kinds now have room for. A task whose
  // Run threw is deleted without Complete.
  void Pump();

  // How long Shutdown waits for running tasks to end once cancelled. The
  // program's end must not hang on a task whatever the network does; the
  // requests of the system's tasks end within a step of being cancelled.
  static constexpr std::chrono::milliseconds kShutdownBound{5000};

  // Deletes every pending task, cancels every running one, and pumps until
  // none runs, or at most `bound`: tasks still running then are left to end
  // on their workers (deleted by a later Pump or the manager's destructor,
  // without Complete) and named in the log. Complete still runs for tasks
  // that finish uncancelled.
  void Shutdown(std::chrono::milliseconds bound = kShutdownBound);

  // While on, each task that starts runs to its end on the thread that starts
  // it (in Post, or in the Pump that takes it from its queue) instead of on a
  // worker; Complete still waits for a Pump. For the fuzz targets, whose
  // background work must end with each input without a thread hand-over.
  // Off by default.
  void SetRunOnCallingThread(bool on) { runOnCallingThread_.store(on); }

 private:
  struct KindHash {
    size_t operator()(int32_t kind) const;
  };

  void Start(AsyncTask* task) EXCLUDES(mutex_);
  // Lowers the running count of a limited kind, dropping the kind at zero.
  void ReleaseSlot(AsyncTask* task) REQUIRES(mutex_);
  // Moves queued tasks of the given kinds into the running array while their
  // limits allow; returns the tasks to start.
  std::vector<AsyncTask*> TakeStartable(const std::vector<int32_t>& kinds) REQUIRES(mutex_);
  bool Idle() REQUIRES(mutex_);
  bool AnyFinished() REQUIRES(mutex_);
  // Moves the running tasks aside for good; returns what the log says of
  // them.
  std::string Abandon() REQUIRES(mutex_);
  // Deletes the abandoned tasks whose Run has returned.
  void ReapAbandoned() EXCLUDES(mutex_);

  std::unique_ptr<WorkerPool> workers_;
  std::atomic<bool> runOnCallingThread_{false};
  Mutex mutex_;
  CondVar finished_;                                                                  // a task's Run has returned
  std::vector<std::unique_ptr<AsyncTask>> running_ GUARDED_BY(mutex_);                // in start order
  std::unordered_map<int32_t, uint32_t, KindHash> runningCounts_ GUARDED_BY(mutex_);  // limited kinds only
  std::unordered_map<int32_t, std::deque<std::unique_ptr<AsyncTask>>, KindHash> pending_ GUARDED_BY(mutex_);
  // Tasks a bounded Shutdown stopped waiting for; their Run may still run.
  std::vector<std::unique_ptr<AsyncTask>> abandoned_ GUARDED_BY(mutex_);
};

}  // namespace Velmar
