#pragma once

// A SQLite file system over the default one whose writes to main database
// files can be made to fail once (a full disk, an I/O error) or to wait until
// the test lets them go on, and whose journals can be made not to open (no
// free inode). While it lives it is SQLite's default file system,
// so every connection the test opens goes through it, and through the
// program's own beneath it (installed first, so that a store opened later
// does not put the program's in its place).

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "core/mutex.h"
#include "core/sqlite_vfs.h"
#include "core/thread_annotations.h"

namespace Velmar::testdata {

class FailSwitchVfs {
 public:
  FailSwitchVfs() {
    InstallSqliteFileSystem();
    real_ = sqlite3_vfs_find(nullptr);
    std::memcpy(&vfs_, real_, sizeof vfs_);
    vfs_.zName = "pelorin-fail-switch";
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
    vfs_.xOpen = &FailSwitchVfs::Open;
    vfs_.pNext = nullptr;
    Instance() = this;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~FailSwitchVfs() {
    sqlite3_vfs_register(real_, 1);
    sqlite3_vfs_unregister(&vfs_);
    Instance() = nullptr;
  }
  FailSwitchVfs(const FailSwitchVfs&) = delete;
  FailSwitchVfs& operator=(const FailSwitchVfs&) = delete;

  // The next write to a main database file at or past the byte offset
  // returns `code` (SQLITE_FULL, SQLITE_IOERR_WRITE ...); the writes after it
  // work again.
  void FailNextDatabaseWrite(int code, sqlite3_int64 fromOffset = 0) {
    failFrom_.store(fromOffset);
    failCode_.store(code);
  }
  // While set to a code other than SQLITE_OK, every write to a main database
  // file returns it (SQLITE_FULL: a disk that stays full until cleared).
  void FailDatabaseWrites(int code) { writeFailCode_.store(code); }
  // While set, a write that would take a rollback journal past `bytes`
  // returns SQLITE_FULL: a disk nearly full, with room for the journal of a
  // small change and none for a larger one. INT64_MAX lifts it.
  void FailJournalsPast(sqlite3_int64 bytes) { journalRoom_.store(bytes); }
  // The next write to a rollback journal returns SQLITE_FULL, whatever its
  // size; the writes after it work again.
  void FailNextJournalWrite() { journalFailArmed_.store(true); }
  // While set to a code other than SQLITE_OK, every read of a main database
  // file returns it (SQLITE_IOERR_READ: a disk that cannot be read now).
  void FailDatabaseReads(int code) { readFailCode_.store(code); }
  // While set to a code other than SQLITE_OK, every open of a main database
  // file fails with it (SQLITE_CANTOPEN: no permission, no handles left).
  void FailDatabaseOpens(int code) { openFailCode_.store(code); }
  // While set, no rollback journal opens: SQLITE_CANTOPEN with the system's
  // ENOSPC, as on a disk with room but no free inode for a new file.
  void FailJournalOpens(bool fail) { journalOpensFail_.store(fail); }
  // True once an armed failure has happened.
  bool tripped() const { return tripped_.load(); }

  // The next write to a main database file waits until Release.
  void HoldNextDatabaseWrite() {
    MutexLock lock(mutex_);
    holdArmed_ = true;
  }
  // Waits until a write is held.
  void WaitUntilHeld() {
    MutexLock lock(mutex_);
    changed_.Wait(lock, [this]() REQUIRES(mutex_) { return holding_; });
  }
  void Release() {
    MutexLock lock(mutex_);
    holdArmed_ = false;
    holding_ = false;
    changed_.NotifyAll();
  }

 private:
  struct File {
    sqlite3_file base;
    sqlite3_file* real;
    bool mainDb;
    bool journal;
  };

  static FailSwitchVfs*& Instance() {
    static FailSwitchVfs* instance = nullptr;
    return instance;
  }
  static sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

  static int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    FailSwitchVfs* self = Instance();
    File* file = reinterpret_cast<File*>(f);
    file->base.pMethods = nullptr;
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    file->mainDb = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    file->journal = (flags & SQLITE_OPEN_MAIN_JOURNAL) != 0;
    if (const int code = self->openFailCode_.load(); file->mainDb && code != SQLITE_OK) return code;
    if ((flags & SQLITE_OPEN_MAIN_JOURNAL) != 0 && self->journalOpensFail_.load()) {
      self->tripped_.store(true);
      errno = ENOSPC;
      return SQLITE_CANTOPEN;
    }
    const int rc = self->real_->xOpen(self->real_, name, file->real, flags, outFlags);
    if (rc == SQLITE_OK && file->real->pMethods != nullptr) file->base.pMethods = &Methods();
    return rc;
  }

  // Returns the armed failure code, or SQLITE_OK; holds when asked to.
  int BeforeDatabaseWrite(sqlite3_int64 offset) {
    {
      MutexLock lock(mutex_);
      if (holdArmed_) {
        holdArmed_ = false;
        holding_ = true;
        changed_.NotifyAll();
        changed_.Wait(lock, [this]() REQUIRES(mutex_) { return !holding_; });
      }
    }
    if (const int code = writeFailCode_.load(); code != SQLITE_OK) {
      tripped_.store(true);
      return code;
    }
    if (offset < failFrom_.load()) return SQLITE_OK;
    const int code = failCode_.exchange(SQLITE_OK);
    if (code != SQLITE_OK) tripped_.store(true);
    return code;
  }

  static const sqlite3_io_methods& Methods() {
    static const sqlite3_io_methods methods = {
        1,
        [](sqlite3_file* f) {
          sqlite3_file* real = Real(f);
          const int rc = real->pMethods->xClose(real);
          f->pMethods = nullptr;
          return rc;
        },
        [](sqlite3_file* f, void* buf, int n, sqlite3_int64 at) {
          const int code = Instance()->readFailCode_.load();
          if (reinterpret_cast<File*>(f)->mainDb && code != SQLITE_OK) return code;
          return Real(f)->pMethods->xRead(Real(f), buf, n, at);
        },
        [](sqlite3_file* f, const void* buf, int n, sqlite3_int64 at) {
          const bool journal = reinterpret_cast<File*>(f)->journal;
          if (journal && (Instance()->journalFailArmed_.exchange(false) || at + n > Instance()->journalRoom_.load())) {
            Instance()->tripped_.store(true);
            return SQLITE_FULL;
          }
          if (reinterpret_cast<File*>(f)->mainDb) {
            const int code = Instance()->BeforeDatabaseWrite(at);
            if (code != SQLITE_OK) return code;
          }
          return Real(f)->pMethods->xWrite(Real(f), buf, n, at);
        },
        [](sqlite3_file* f, sqlite3_int64 size) { return Real(f)->pMethods->xTruncate(Real(f), size); },
        [](sqlite3_file* f, int flags) { return Real(f)->pMethods->xSync(Real(f), flags); },
        [](sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); },
        [](sqlite3_file* f, int level) { return Real(f)->pMethods->xLock(Real(f), level); },
        [](sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); },
        [](sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); },
        [](sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); },
        [](sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); },
        [](sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); },
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return methods;
  }

  sqlite3_vfs* real_ = nullptr;
  sqlite3_vfs vfs_{};
  std::atomic<int> failCode_{SQLITE_OK};
  std::atomic<sqlite3_int64> failFrom_{0};
  std::atomic<bool> tripped_{false};
  std::atomic<int> writeFailCode_{SQLITE_OK};
  std::atomic<int> readFailCode_{SQLITE_OK};
  std::atomic<int> openFailCode_{SQLITE_OK};
  std::atomic<bool> journalOpensFail_{false};
  std::atomic<sqlite3_int64> journalRoom_{INT64_MAX};
  std::atomic<bool> journalFailArmed_{false};
  Mutex mutex_;
  CondVar changed_;
  bool holdArmed_ GUARDED_BY(mutex_) = false;
  bool holding_ GUARDED_BY(mutex_) = false;
};

}  // namespace Velmar::testdata
