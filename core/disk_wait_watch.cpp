/*
 * Keeps the writes under way in a map and lets one detached thread report those that last too
 * long. A Writing object enters itself through Begin and leaves through End; in between, Watch
 * calls SayDue, which marks an entry once reported, and End announces the disk's return only for
 * marked entries. The log sink runs with the mutex held, so it must not call back into the watch.
 */
#include "core/disk_wait_watch.h"

#include <pthread.h>

#include <chrono>
#include <thread>
#include <utility>

#include "core/clock.h"
#include "core/log.h"

namespace Velmar {

namespace {

// How often the watcher looks while a write is under way: the program clock
// may be a test's, which no timed wait sees move.
constexpr auto kLookEvery = std::chrono::milliseconds(50);

int64_t NowMs() { return GetClock().SteadyMs(); }

}  // namespace

DiskWaitWatch& DiskWaitWatch::Instance() {
  // Never destroyed: its watcher thread and late writers may still use it
  // at exit.
  static DiskWaitWatch& watch = *new DiskWaitWatch();
  return watch;
}

void DiskWaitWatch::SetLogSink(LogSink sink) {
  MutexLock lock(mutex_);
  sink_ = std::move(sink);
}

void DiskWaitWatch::Write(const std::string& line) {
  if (sink_) {
    sink_(QuoteControls(line));
  } else {
    LogLine(line);
  }
}

uint64_t DiskWaitWatch::Begin(Wait wait) {
  MutexLock lock(mutex_);
  wait.sinceMs = NowMs();
  const uint64_t id = nextId_++;
  waits_.emplace(id, std::move(wait));
  if (!watching_) {
    watching_ = true;
    std::thread([this] { Watch(); }).detach();
  }
  changed_.NotifyAll();
  return id;
}

void DiskWaitWatch::End(uint64_t id) {
  MutexLock lock(mutex_);
  const auto it = waits_.find(id);
  if (it == waits_.end()) return;
  const Wait& wait = it->second;
  if (wait.said) {
    // Adding 500 rounds to the nearest second: 59,600 ms is reported as 60 s.
    const int64_t waitedS = (NowMs() - wait.sinceMs + 500) / 1000;
    Write(wait.what + ": the disk answers again after " + std::to_string(waitedS) + " s");
  }
  // Erased last, because the wait reference above points into this map entry.
  waits_.erase(it);
}

void DiskWaitWatch::SayDue() {
  const int64_t now = NowMs();
  for (auto& [id, wait] : waits_) {
    if (wait.said || now - wait.sinceMs < kSaidAfterMs) continue;
    wait.said = true;
    Write(wait.what + ": writing " + Excerpt(wait.path, kLoggedPathBytes) + " has waited " +
          std::to_string((now - wait.sinceMs) / 1000) + " s for the disk; " + wait.meanwhile);
  }
}

void DiskWaitWatch::Watch() {
  pthread_setname_np(pthread_self(), "pelorin-diskwait");
  MutexLock lock(mutex_);
  for (;;) {
    changed_.Wait(lock, [this]() REQUIRES(mutex_) { return !waits_.empty(); });
    SayDue();
    // The condition is never true, so a notification from Begin does not cut the pause short; the
    // mutex is free meanwhile, which lets writers begin and end.
    changed_.WaitFor(lock, kLookEvery, [] { return false; });
  }
}

DiskWaitWatch::Writing::Writing(std::string what, std::string path, std::string meanwhile)
    : id_(Instance().Begin(Wait{std::move(what), std::move(path), std::move(meanwhile)})) {}

DiskWaitWatch::Writing::~Writing() { Instance().End(id_); }

}  // namespace Velmar
