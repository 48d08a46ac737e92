#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/thread_annotations.h"
#include "core/write_batch.h"

namespace Velmar {

class DBOPBase;
class FixedBuffer;
class KvTable;

// A cache of byte buffers under text keys: an optional memory cache in front
// of a key/value table, whose table work can run on a worker thread of its
// own. Writes are grouped into transactions; the memory cache and the table
// are trimmed to row limits (smallest keys first). Results come back through
// callables on the owner's thread: at once without a worker, at Flush (or
// Close) with one. With a worker a write's result is delivered only once its
// transaction is committed, so a reported write survives a crash, and every
// write of a transaction that was rolled back is reported as not stored.
// The owner calls the public operations one at a time (no lock of its own).
class AsyncKvDb {
 public:
  struct Options {
    bool inMemory = false;       // keep values in a memory cache; without persistent, no table
    bool persistent = false;     // with inMemory: also keep them in the table, loaded at open
    int64_t memoryLimit = 500;   // most memory entries; > 0 also makes a memory cache; <= 0 no trim
    int64_t tableLimit = 10000;  // most table rows; 0 no trim
    bool async = false;          // table work on a worker thread

    // True for the combinations that make sense (see the definition).
    bool IsValid() const;
  };
  using GetCallback = std::function<void(std::shared_ptr<FixedBuffer>)>;
  using DoneCallback = std::function<void(bool)>;

  AsyncKvDb();
  ~AsyncKvDb();
  AsyncKvDb(const AsyncKvDb&) = delete;
  AsyncKvDb& operator=(const AsyncKvDb&) = delete;

  // Opens the cache on the table of the database file at the UTF-8 path
  // (created when missing). False, leaving it closed, for invalid options or a
  // table that cannot be opened or preloaded; why (may be null) then receives
  // the table's reason when it had one (KvTable::Open).
  bool Open(const Options& options, const std::string& table, const std::string& path, std::string* why = nullptr);
  // As Open, on another table of the other open cache's connection; both then
  // share one write transaction.
  bool OpenShared(AsyncKvDb& other, const Options& options, const std::string& table);
  // Runs queued work and calls every pending callable (on this thread), commits
  // and closes.
  void Close();
  // Closes the cache and deletes its database file; true when it was deleted.
  bool DeleteFile();
  // Delivers finished work, commits a due batch and trims. Call it every tick.
  void Flush();
  // Commits the open transaction now (without a worker; a worker commits
  // after each of its passes anyway), so that writes survive an end that
  // never reaches Close.
  void Commit();

  // Calls back with the key's bytes, or an empty pointer when there are none.
  // An empty callable does nothing.
  void Get(std::string_view key, GetCallback callback);
  // Stores the buffer under the key; an empty pointer removes the key. The
  // callable (may be empty) gets whether it worked. Storing bytes equal to the
  // cached ones writes nothing.
  void Set(std::string_view key, std::shared_ptr<FixedBuffer> value, DoneCallback callback);
  // Removes the key; the callable (may be empty) gets whether it worked.
  void Remove(std::string_view key, DoneCallback callback);
  // Runs an operation of any kind on the table like Get does (the id-set and
  // prefix kinds have no shortcut of their own). Without a table it is
  // delivered at once with its failure result.
  void Submit(std::shared_ptr<DBOPBase> op);

  bool IsOpen() const { return table_ != nullptr || cache_ != nullptr; }
  const Options& options() const { return options_; }
  // Entries in the memory cache (0 without one).
  size_t CachedCount() const { return cache_ != nullptr ? cache_->size() : 0; }

 private:
  struct Worker;
  struct Awaiting;
  using Cache = std::map<std::string, std::shared_ptr<FixedBuffer>>;

  bool OpenWith(const Options& options, const std::function<bool()>& openTable);
  void StartWorker();
  void StopWorker();
  void WorkerLoop();
  void Enqueue(std::shared_ptr<DBOPBase> op);
  // Runs a pass of operations on the table, commits, and moves them to the
  // finished list. REQUIRES: the worker thread, or the closing thread once the
  // worker has ended.
  void RunPass(std::deque<std::shared_ptr<DBOPBase>>& ops);
  // Does the table work of one operation; false drops it (a kind that does
  // not match its class). A write's transaction receives the number of the
  // transaction that holds it (0 when none). batch is batch_.
  bool Execute(WriteBatch& batch, DBOPBase& op, uint64_t& transaction) REQUIRES(batch.mutex());
  void TrimMemory();
  // batch is batch_.
  void TrimTable(WriteBatch& batch) REQUIRES(batch.mutex());

  std::shared_ptr<FixedBuffer> CacheFind(std::string_view key) const;
  bool CacheStore(std::string_view key, std::shared_ptr<FixedBuffer> value);

  Options options_;
  std::unique_ptr<Cache> cache_;       // owner thread only
  std::unique_ptr<KvTable> table_;     // worker thread only while a worker exists
  std::shared_ptr<WriteBatch> batch_;  // shared by the caches on one connection
  std::unique_ptr<Worker> worker_;
  std::optional<int64_t> memoryTrimStartMs_;  // this cache's own trim clocks
  std::optional<int64_t> tableTrimStartMs_;
};

}  // namespace Velmar
