#include "core/end_wait.h"

#include <dirent.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "core/log.h"
#include "core/mutex.h"
#include "core/time_util.h"

namespace Velmar {

namespace {

std::atomic<bool>& Said() {
  static std::atomic<bool> said{false};
  return said;
}

}  // namespace

bool SayTheEndWaitsForTheDisk(std::string_view what, int64_t waitedMs) {
  if (Said().exchange(true)) return false;
  LogLine("end: waiting for the disk: " + std::string(what) + " has waited " + std::to_string((waitedMs + 500) / 1000) +
          " s for it to answer; the program ends as soon as it does, with nothing lost");
  return true;
}

bool TheEndWaitWasSaid() { return Said().load(); }

void ForgetTheEndWait() { Said().store(false); }

namespace {

// The state letter of a thread of this process ('D': the uninterruptible
// wait), and its name; false when it cannot be read (the thread ended).
bool ThreadState(const std::string& tid, char& state, std::string& name) {
  std::ifstream stat("/proc/self/task/" + tid + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // "tid (name) S ...": the name may hold spaces and parentheses.
  const size_t open = line.find('(');
  const size_t close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size()) return false;
  name = line.substr(open + 1, close - open - 1);
  state = line[close + 2];
  return true;
}

// How often the watch looks at the threads.
constexpr auto kLookEvery = std::chrono::milliseconds(200);

}  // namespace

struct EndDiskWatch::State {
  Mutex mutex;
  CondVar wake;
  bool stop GUARDED_BY(mutex) = false;
  std::thread thread;

  void Run() {
    pthread_setname_np(pthread_self(), "pelorin-endwatch");
    // Since when each thread has stood in the wait, without a break.
    std::map<std::string, int64_t> waitingSinceMs;
    for (;;) {
      {
        MutexLock lock(mutex);
        if (wake.WaitFor(lock, kLookEvery, [this]() REQUIRES(mutex) { return stop; })) return;
      }
      if (TheEndWaitWasSaid()) continue;
      const int64_t nowMs = MsSinceStart();
      std::map<std::string, int64_t> still;
      DIR* tasks = opendir("/proc/self/task");
      if (tasks == nullptr) return;
      while (const dirent* entry = readdir(tasks)) {
        const std::string tid = entry->d_name;
        char state = 0;
        std::string name;
        if (tid.empty() || tid[0] == '.' || !ThreadState(tid, state, name) || state != 'D') continue;
        const auto it = waitingSinceMs.find(tid);
        const int64_t since = it == waitingSinceMs.end() ? nowMs : it->second;
        still.emplace(tid, since);
        if (nowMs - since >= kEndWaitSaidMs) SayTheEndWaitsForTheDisk("a write of its thread " + name, nowMs - since);
      }
      closedir(tasks);
      waitingSinceMs = std::move(still);
    }
  }
};

EndDiskWatch::EndDiskWatch() : state_(std::make_unique<State>()) {
  state_->thread = std::thread([state = state_.get()] { state->Run(); });
}

EndDiskWatch::~EndDiskWatch() {
  {
    MutexLock lock(state_->mutex);
    state_->stop = true;
  }
  state_->wake.NotifyAll();
  state_->thread.join();
}

}  // namespace Velmar
