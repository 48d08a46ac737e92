#pragma once

// Another process holding a store's lock, for the tests of what a program
// does while a sqlite3 shell or a converter holds its settings store.

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "core/sqlite_base.h"

namespace Velmar::testdata {

// Another process holding the store's lock, as a sqlite3 shell's "BEGIN
// IMMEDIATE" or a converter does, until Release or for holdMs. Forked: made
// before the test starts threads of its own.
class LockHolder {
 public:
  // Runs begin, then `then` (a read that takes the lock of a deferred
  // "BEGIN"), when given.
  LockHolder(const std::string& path, const std::string& begin, int holdMs = -1, const std::string& then = "") {
    if (pipe(ready_) != 0 || pipe(release_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready_[0]);
      close(release_[1]);
      SqliteBase db;
      const bool held = db.Open(path) && db.Exec(begin) && (then.empty() || db.Exec(then));
      char byte = held ? 'h' : 'x';
      (void)!write(ready_[1], &byte, 1);
      pollfd release{release_[0], POLLIN, 0};
      (void)poll(&release, 1, holdMs);
      _exit(held && db.Exec("COMMIT") ? 0 : 1);
    }
    close(ready_[1]);
    close(release_[0]);
    char byte = 0;
    held_ = read(ready_[0], &byte, 1) == 1 && byte == 'h';
    close(ready_[0]);
  }
  ~LockHolder() { Release(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool held() const { return held_; }
  // Lets the store go (or waits until the holder did); true when it ended
  // well.
  bool Release() {
    if (pid_ <= 0) return false;
    close(release_[1]);
    int status = 0;
    const bool ended = waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    pid_ = 0;
    return ended;
  }

 private:
  int ready_[2] = {-1, -1};
  int release_[2] = {-1, -1};
  pid_t pid_ = 0;
  bool held_ = false;
};

}  // namespace Velmar::testdata
