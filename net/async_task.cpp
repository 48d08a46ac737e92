/*
 * Forwards task calls to their callables, testing each first because calling an empty
 * std::function throws; without sameAs, two tasks match when their Kind values agree.
 */
#include "net/async_task.h"

namespace Velmar {

bool AsyncTask::SameAs(const AsyncTask* other) const { return other != nullptr && other->Kind() == Kind(); }

bool TaskBase::SameAs(const AsyncTask* other) const { return sameAs ? sameAs(other) : AsyncTask::SameAs(other); }

void TaskBase::Cancel() {
  if (cancel) cancel();
}

bool TaskBase::IsCancelled() const { return isCancelled ? isCancelled() : false; }

void TaskBase::Run() {
  if (run) run();
}

void TaskBase::Complete() {
  if (complete) complete();
}

}  // namespace Velmar
