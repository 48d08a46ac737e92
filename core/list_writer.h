#pragma once

// The writes of the user's list files (routes, marks, bearing lines, range
// rings) made from the window's thread: the store takes the change into
// memory at once and its file work is done here, in order, on a thread of
// its own ("pelorin-lstsave"), so a disk that stalls never holds the
// window. A write that has waited kSlowSaveSaidMs is said once (SayLongSave)
// and again when the disk answers; one that fails is said with what is not
// stored. Any other thread (a tool, a test, the window before it runs)
// writes at once, as before.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <thread>

#include "core/mutex.h"
#include "core/thread_annotations.h"

namespace Velmar {

class ListWriter {
 public:
  // The file work of one change: "" once it is on the disk, else why not.
  using FileWork = std::function<std::string()>;

  // A write that has waited this long for the disk is said.
  static constexpr int64_t kSlowSaveSaidMs = 3000;

  ListWriter() = default;
  ~ListWriter();
  ListWriter(const ListWriter&) = delete;
  ListWriter& operator=(const ListWriter&) = delete;

  // Makes one change of the list file at path, `change` naming it for the log
  // ("the route \"A\" saved"). On the thread that writes behind: `inMemory`
  // runs at once, `work` is queued behind every earlier one, and true is
  // returned. Elsewhere: `work` runs now and `inMemory` only when it worked;
  // false (logged) when it failed. Either may be empty.
  bool Change(const std::string& path, const std::string& change, const std::function<void()>& inMemory, FileWork work)
      EXCLUDES(mutex_);

  // From now on the calling thread's changes are written behind it, by the
  // writer thread started here. Again after StopWritingBehind starts anew.
  void WriteBehindOnThisThread() EXCLUDES(mutex_);
  bool WritesBehindHere() const EXCLUDES(mutex_);
  // Says once, while a write has waited kSlowSaveSaidMs or more for the disk,
  // that it waits; the window's housekeeping asks.
  void SayLongSave() EXCLUDES(mutex_);
  // The changes not yet on the disk (queued or being written).
  size_t Pending() const EXCLUDES(mutex_);
  // Writes what is queued, waiting for the disk however long it takes (said
  // once as the end's wait), and ends the writer; the changes go on at once
  // on every thread afterwards.
  void StopWritingBehind() EXCLUDES(mutex_);

 private:
  struct Queued {
    std::string path;
    std::string change;
    FileWork work;
  };
  void Run();
  // Says a failed write, with what is not stored; `shown`: the store holds
  // the change already.
  static void SayFailed(const Queued& queued, const std::string& why, bool shown);

  mutable Mutex mutex_;
  CondVar wake_;
  std::deque<Queued> queue_ GUARDED_BY(mutex_);
  std::thread::id behindThread_ GUARDED_BY(mutex_);
  bool stop_ GUARDED_BY(mutex_) = false;
  bool busy_ GUARDED_BY(mutex_) = false;  // the writer holds a change
  // When the writer's change began (MsSinceStart), 0 between changes; the
  // change and its file; whether its wait was said.
  int64_t writingSinceMs_ GUARDED_BY(mutex_) = 0;
  std::string writingPath_ GUARDED_BY(mutex_);
  std::string writingChange_ GUARDED_BY(mutex_);
  bool slowSaid_ GUARDED_BY(mutex_) = false;
  // Started and joined on the owner's thread only.
  std::thread writer_;
};

// The process-wide writer of the list files.
ListWriter& ListWrites();

}  // namespace Velmar
