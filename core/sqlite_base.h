#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/store_busy_wait.h"

struct sqlite3;

namespace Velmar {

// One SQLite database file reached through one connection, opened in SQLite's
// serialized threading mode. Owners share it through a shared pointer and
// prepare their own parameterised statements on db(); this layer runs plain
// statements only and caches nothing. Closed while db() is null.
class SqliteBase {
 public:
  // SQLite's name of a database that lives in memory only.
  static constexpr std::string_view kInMemory = ":memory:";

  SqliteBase() = default;
  virtual ~SqliteBase();
  SqliteBase(const SqliteBase&) = delete;
  SqliteBase& operator=(const SqliteBase&) = delete;

  // Closes any open connection (through the virtual Close), then opens the file
  // at the UTF-8 path for reading and writing, creating it when missing,
  // through the program's file system (InstallSqliteFileSystem: any path
  // the system takes). Returns false, leaving the object closed, when it
  // cannot be opened (LastFailure: SQLite's words and the system's reason),
  // also when anything but a regular file stands at the path or at its
  // journal's (WhyNotAStore) or the path is longer than
  // LongestSqlitePathBytes: LastFailure then names the path and says why. A
  // file that is not a database opens; the first statement on it fails. A
  // file that cannot be written now (a read-only file, disk or mount) opens for
  // reading only, as SQLite does (sqlite3_db_readonly): its writes fail with
  // SQLITE_READONLY until it is opened again, however writable it becomes.
  virtual bool Open(const std::string& path);
  virtual void Close();

  // Runs the first statement of `sql` to its end, discarding any rows. Returns
  // true only when it ran to completion; false for an empty text or when closed.
  bool Exec(std::string_view sql);
  // Returns column 0 of the first row as a 32-bit integer; 0 when there is no
  // row, the value is NULL, the statement fails or the object is closed.
  int32_t QueryInt(std::string_view sql);
  // Returns whether the schema holds an object of the given type ("table") and
  // name, ignoring the ASCII letter case of the name.
  bool TableExists(std::string_view name, std::string_view type);
  // Sets the connection's page cache to 6000 pages.
  bool SetCacheSize();
  // How long a statement waits for a lock another connection holds before it
  // fails with SQLITE_BUSY; 0 fails at once. Open makes it wait as
  // StoreWait says (a few seconds, a long wait said on the stores that say
  // theirs); this sets that wait's limit.
  void SetBusyTimeout(int milliseconds);
  // The connection's wait for other connections' locks (null while closed):
  // its limits, and how long it waited.
  StoreWait* Wait() const { return wait_.get(); }

  sqlite3* db() const { return db_; }
  // SQLite's result code of the connection's last statement (extended);
  // SQLITE_MISUSE while closed.
  int LastCode() const;
  // The file the connection is open on; empty while closed.
  const std::string& path() const { return path_; }
  bool IsOpen() const { return db_ != nullptr; }
  // SQLite's message for the last Open on the calling thread when it failed,
  // or for the last Exec that failed since, on any connection (as errno):
  // still there after a failed creation closed its file, so the caller can
  // say why. Empty until one failed, and after an Open that worked.
  static const std::string& LastFailure();

 private:
  std::string path_;
  sqlite3* db_ = nullptr;
  // The busy handler's argument: lives as long as the connection.
  std::unique_ptr<StoreWait> wait_;
};

}  // namespace Velmar
