#pragma once

#include <cstdint>
#include <functional>
#include <future>

namespace Velmar {

class RawHttp;

// The base of every background job. The task manager runs Run on a worker
// thread and then, unless the task is cancelled by then, Complete on the thread
// that pumps it (the UI thread). Tasks of one kind share a concurrency limit.
// Once posted, the manager owns the task and deletes it when done.
class AsyncTask {
 public:
  virtual ~AsyncTask() = default;

  // Returns the kind number; tasks of a kind share its limit.
  virtual int32_t Kind() const { return 0; }
  // Returns how many tasks of this kind may run at once; 0 means no limit and
  // no queueing.
  virtual uint32_t MaxConcurrent() const { return 0; }
  // Returns whether other stands for the same work: by default, the same kind.
  virtual bool SameAs(const AsyncTask* other) const;
  // Asks the task to stop. Called under the manager's lock: must not call back
  // into the manager.
  virtual void Cancel() {}
  virtual bool IsCancelled() const { return false; }
  // The work; runs on a worker thread. Exceptions are caught by the manager,
  // which then drops the task without Complete.
  virtual void Run() {}
  // Runs on the pumping thread after Run has returned, unless cancelled.
  virtual void Complete() {}

  // A caller-chosen label that HasTask and Cancel can match; 0 by default.
  int32_t tag = 0;

 private:
  friend class TaskManager;
  std::future<void> result_;  // the manager's lock; valid from start to collection
  bool runFailed_ = false;    // written by the worker before result_ is ready
};

// A task whose behaviour is given by callables instead of overrides. Each
// callable may be empty: SameAs then falls back to the base rule, IsCancelled
// gives false and the others do nothing.
class TaskBase : public AsyncTask {
 public:
  TaskBase() = default;

  int32_t Kind() const override { return kind; }
  uint32_t MaxConcurrent() const override { return limit; }
  bool SameAs(const AsyncTask* other) const override;
  void Cancel() override;
  bool IsCancelled() const override;
  void Run() override;
  void Complete() override;

  int32_t kind = 0;
  uint32_t limit = 0;
  std::function<bool(const AsyncTask*)> sameAs;
  std::function<void()> cancel;
  std::function<bool()> isCancelled;
  std::function<void()> run;
  std::function<void()> complete;
  // Not owned by TaskBase.
  RawHttp* client = nullptr;
};

}  // namespace Velmar
