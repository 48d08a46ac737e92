/*
 * Answers keyed reads and writes from an in-memory map first and a table second. Table work
 * travels as a DBOPBase object that carries its key, its result and its callable. Submit either
 * runs the operation on the calling thread and delivers it, or queues it for WorkerLoop, where
 * RunPass executes it, commits and passes it through awaitingCommit to done, from which Flush
 * delivers it. Execute and TrimTable need the batch's mutex, which also keeps caches on one
 * connection apart. Close is the single way down: opening, failing to open and destruction all go
 * through it.
 */
#include "core/async_kv_db.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>
#include <thread>

#include "core/clock.h"
#include "core/dbop_base.h"
#include "core/fixed_buffer.h"
#include "core/kv_table.h"
#include "core/mutex.h"
#include "core/thread_annotations.h"
#include "core/write_batch.h"

namespace Velmar {

namespace {

constexpr int64_t kMemoryTrimPeriodMs = 60 * 1000;
constexpr int64_t kTableTrimPeriodMs = 300 * 1000;
// Bounds the sleep of an idle worker: even with nothing queued it makes a pass about once a
// second, which retries a pending commit and lets the table trim come due.
constexpr std::chrono::seconds kWorkerIdleWait{1};

// A write whose transaction was rolled back did not happen.
void MarkNotStored(DBOPBase& op) {
  // The casts leave an operation alone when its class does not match its type. Reads fall to the
  // default, so callers may pass operations of any kind.
  switch (op.type) {
    case DBOPBase::kSetBinary:
      if (auto* o = dynamic_cast<DBOPSetBinary*>(&op)) o->result = false;
      break;
    case DBOPBase::kRemove:
      if (auto* o = dynamic_cast<DBOPRemove*>(&op)) o->result = false;
      break;
    case DBOPBase::kInsertID:
      if (auto* o = dynamic_cast<DBOPInsertID*>(&op)) o->result = false;
      break;
    case DBOPBase::kRemoveID:
      if (auto* o = dynamic_cast<DBOPRemoveID*>(&op)) o->result = false;
      break;
    default: break;
  }
}

// REQUIRES both pointers non-null unless they are equal. Sizes are compared first, so memcmp stays
// within both buffers, and a null data pointer never reaches it.
bool SameBytes(const std::shared_ptr<FixedBuffer>& a, const std::shared_ptr<FixedBuffer>& b) {
  if (a == b) return true;
  if (a->size() != b->size()) return false;
  if (a->data() == nullptr || b->data() == nullptr) return true;
  return std::memcmp(a->data(), b->data(), static_cast<size_t>(a->size())) == 0;
}

}  // namespace

// A write waiting for the end of the transaction that holds it.
struct AsyncKvDb::Awaiting {
  std::shared_ptr<DBOPBase> op;
  uint64_t transaction = 0;  // WriteBatch::transaction() when it ran; 0 for none
};

// The worker's queues. awaitingCommit is touched by the worker thread only
// (and by the closing thread once the worker has ended).
struct AsyncKvDb::Worker {
  Mutex wakeLock;
  CondVar wake;
  // Remembers a wake sent while the worker is busy with a pass; the next wait then returns at once
  // instead of sleeping through it.
  bool wakePending GUARDED_BY(wakeLock) = false;
  Mutex queueLock;
  std::deque<std::shared_ptr<DBOPBase>> queue GUARDED_BY(queueLock);
  // Filled by RunPass once the transactions have ended, emptied by Flush or StopWorker, which call
  // Deliver on the owner's side.
  std::deque<std::shared_ptr<DBOPBase>> done GUARDED_BY(queueLock);
  std::deque<Awaiting> awaitingCommit;
  // Atomic because the loop condition reads it without holding wakeLock.
  std::atomic<bool> stop{false};
  std::thread thread;
};

// With inMemory, a worker needs persistent, since there is no table to work on otherwise. Without
// inMemory, a memoryLimit of 0 is refused, while a negative one means a table with no memory
// cache.
bool AsyncKvDb::Options::IsValid() const {
  if (inMemory) return memoryLimit >= 0 && (persistent || !async);
  if (tableLimit < 0 || memoryLimit == 0) return false;
  // A trimmed table must hold at least twice the memory entries: the defaults pass with 2 * 500 <=
  // 10000, while a memoryLimit of 6000 fails with 12000 > 10000.
  return tableLimit == 0 || memoryLimit < 0 || 2 * memoryLimit <= tableLimit;
}

AsyncKvDb::AsyncKvDb() = default;

// Pending callables still run here, so whatever they refer to must be alive when the cache is
// destroyed.
AsyncKvDb::~AsyncKvDb() { Close(); }

bool AsyncKvDb::Open(const Options& options, const std::string& table, const std::string& path, std::string* why) {
  return OpenWith(options, [&] {
    auto kv = std::make_unique<KvTable>();
    if (!kv->Open(path, table, why)) return false;
    // The worker retries a commit that meets a lock on its next pass; waiting
    // inside SQLite would hold every queued write behind it.
    kv->Database().SetBusyTimeout(0);
    // Built before the move below, which leaves kv null.
    batch_ = std::make_shared<WriteBatch>(*kv);
    table_ = std::move(kv);
    return true;
  });
}

bool AsyncKvDb::OpenShared(AsyncKvDb& other, const Options& options, const std::string& table) {
  // OpenWith closes this cache first, which would take away the very table to be shared.
  if (&other == this) return false;
  // Taken before Close: the other cache's table is about to be shared.
  std::shared_ptr<WriteBatch> batch = other.batch_;
  const KvTable* otherTable = other.table_.get();
  // A closed or memory-only cache has no connection to share. This cache is closed here too, so
  // that a failure leaves the same state as in OpenWith.
  if (batch == nullptr || otherTable == nullptr) {
    Close();
    return false;
  }
  const KvTable base = *otherTable;
  return OpenWith(options, [&] {
    // The other cache's worker may be using the connection; creating the
    // table inside its transaction would tie the two together.
    MutexLock hold(batch->mutex());
    auto kv = std::make_unique<KvTable>(base.OpenShared(table));
    if (!kv->IsOpen()) return false;
    batch_ = batch;
    table_ = std::move(kv);
    return true;
  });
}

// The old contents are closed before the options are checked, so even a refused open ends the
// previous cache and delivers its callables. openTable must set both batch_ and table_ when it
// returns true, as later code tests only table_ before using batch_.
bool AsyncKvDb::OpenWith(const Options& options, const std::function<bool()>& openTable) {
  Close();
  if (!options.IsValid()) return false;
  try {
    options_ = options;
    // The default options get both a memory cache and a table, since memoryLimit is 500 although
    // inMemory is false.
    if (options.inMemory || options.memoryLimit > 0) cache_ = std::make_unique<Cache>();
    if (!options.inMemory || options.persistent) {
      if (!openTable()) {
        Close();
        return false;
      }
    }
    if (options.inMemory && options.persistent) {
      Cache* cache = cache_.get();
      const bool loaded = table_->ForEach(
          [cache](const std::string& key, std::shared_ptr<FixedBuffer> value) { (*cache)[key] = std::move(value); });
      if (!loaded) {
        Close();
        return false;
      }
    }
    // Comes last, so that opening and preloading are finished before a second thread starts to use
    // table_.
    if (options.async) StartWorker();
    return true;
  } catch (...) {
    // Memory or a thread could not be had: leave the cache closed.
    Close();
    return false;
  }
}

void AsyncKvDb::StartWorker() {
  if (worker_ != nullptr || table_ == nullptr) return;
  worker_ = std::make_unique<Worker>();
  // worker_ must be set before the thread starts, because WorkerLoop dereferences it at once.
  worker_->thread = std::thread([this] { WorkerLoop(); });
}

void AsyncKvDb::WorkerLoop() {
  pthread_setname_np(pthread_self(), "pelorin-kvdb");
  Worker& w = *worker_;
  std::deque<std::shared_ptr<DBOPBase>> pass;
  while (!w.stop.load()) {
    {
      MutexLock lock(w.wakeLock);
      w.wake.WaitFor(lock, kWorkerIdleWait, [&w]() REQUIRES(w.wakeLock) { return w.wakePending || w.stop.load(); });
      // Cleared before the queue is taken. Enqueue pushes first and sets the flag second, so an
      // operation that misses the swap below leaves the flag set for the next round.
      w.wakePending = false;
    }
    {
      MutexLock lock(w.queueLock);
      // Takes the whole queue in one step, so the owner can go on queueing during slow table work.
      pass.swap(w.queue);
    }
    RunPass(pass);
  }
}

void AsyncKvDb::RunPass(std::deque<std::shared_ptr<DBOPBase>>& ops) {
  Worker& w = *worker_;
  WriteBatch& batch = *batch_;
  MutexLock hold(batch.mutex());
  for (std::shared_ptr<DBOPBase>& op : ops) {
    uint64_t transaction = 0;
    // Reads wait here along with writes, which keeps results in the order of the operations. One
    // that Execute refuses is freed by the clear below and its callable is never called.
    if (Execute(batch, *op, transaction)) w.awaitingCommit.push_back({std::move(op), transaction});
  }
  ops.clear();
  // Results wait for their transaction: a write reported as done is stored.
  // Once no transaction is open every waiting one has ended, committed or
  // lost (also by a commit in the middle of this or an earlier pass).
  const WriteBatch::CommitResult result = batch.Commit();
  if (result != WriteBatch::CommitResult::kPending && !w.awaitingCommit.empty()) {
    for (const Awaiting& a : w.awaitingCommit) {
      // Reads have transaction 0 and keep their results; only writes whose own transaction was
      // lost are turned into failures.
      if (a.transaction != 0 && batch.WasLost(a.transaction)) MarkNotStored(*a.op);
    }
    MutexLock lock(w.queueLock);
    for (Awaiting& a : w.awaitingCommit) w.done.push_back(std::move(a.op));
    w.awaitingCommit.clear();
  }
  // Runs after the results have moved on, because a trim makes commits of its own.
  TrimTable(batch);
}

void AsyncKvDb::StopWorker() {
  if (worker_ == nullptr) return;
  Worker& w = *worker_;
  // Set before the wake, so that the woken worker sees it and leaves its loop. Operations it had
  // not yet taken stay in the queue for this thread.
  w.stop.store(true);
  {
    MutexLock lock(w.wakeLock);
    w.wakePending = true;
  }
  w.wake.NotifyAll();
  if (w.thread.joinable()) w.thread.join();

  std::deque<std::shared_ptr<DBOPBase>> rest;
  {
    MutexLock lock(w.queueLock);
    rest.swap(w.queue);
  }
  // Needed even when rest is empty: it gives writes still awaiting a commit one last try.
  RunPass(rest);
  // A commit that still fails now cannot be waited for: its writes are not
  // known to be stored.
  for (const Awaiting& a : w.awaitingCommit) MarkNotStored(*a.op);
  std::deque<std::shared_ptr<DBOPBase>> finished;
  {
    MutexLock lock(w.queueLock);
    finished.swap(w.done);
  }
  for (Awaiting& a : w.awaitingCommit) finished.push_back(std::move(a.op));
  w.awaitingCommit.clear();
  // The worker is gone before the callables run, so one that submits more work has it executed
  // directly rather than queued where nobody would take it.
  worker_.reset();
  for (const std::shared_ptr<DBOPBase>& op : finished) op->Deliver();
}

void AsyncKvDb::Enqueue(std::shared_ptr<DBOPBase> op) {
  Worker& w = *worker_;
  {
    MutexLock lock(w.queueLock);
    w.queue.push_back(std::move(op));
  }
  {
    MutexLock lock(w.wakeLock);
    w.wakePending = true;
  }
  w.wake.NotifyAll();
}

bool AsyncKvDb::Execute(WriteBatch& batch, DBOPBase& op, uint64_t& transaction) {
  KvTable& table = *table_;
  // A commit that ends in loss here is seen through WasLost by whoever waits.
  if (!op.IsWrite()) batch.CommitWhenDue();
  switch (op.type) {
    case DBOPBase::kGetBinary: {
      auto* o = dynamic_cast<DBOPGetBinary*>(&op);
      if (o == nullptr) return false;
      o->result = table.GetBuffer(o->key);
      return true;
    }
    case DBOPBase::kSetBinary: {
      auto* o = dynamic_cast<DBOPSetBinary*>(&op);
      if (o == nullptr) return false;
      batch.Add();
      // A null value turns the write into a removal, matching what CacheStore does in memory.
      if (o->value != nullptr) {
        o->result = table.SetBinary(o->key, o->value->data(), static_cast<size_t>(o->value->size()));
      } else {
        o->result = table.Remove(o->key);
      }
      break;
    }
    case DBOPBase::kRemove: {
      auto* o = dynamic_cast<DBOPRemove*>(&op);
      if (o == nullptr) return false;
      batch.Add();
      o->result = table.Remove(o->key);
      break;
    }
    case DBOPBase::kIsExists: {
      auto* o = dynamic_cast<DBOPIsExists*>(&op);
      if (o == nullptr) return false;
      table.Contains(o->key, o->hasValue);
      return true;
    }
    case DBOPBase::kGetCount: {
      auto* o = dynamic_cast<DBOPGetCount*>(&op);
      if (o == nullptr) return false;
      o->count = table.Count();
      return true;
    }
    case DBOPBase::kInsertID: {
      auto* o = dynamic_cast<DBOPInsertID*>(&op);
      if (o == nullptr) return false;
      batch.Add();
      o->result = table.AddToIdSet(o->key, o->id);
      break;
    }
    case DBOPBase::kRemoveID: {
      auto* o = dynamic_cast<DBOPRemoveID*>(&op);
      if (o == nullptr) return false;
      batch.Add();
      o->result = table.RemoveFromIdSet(o->key, o->id);
      break;
    }
    case DBOPBase::kGetIDs: {
      auto* o = dynamic_cast<DBOPGetIDs*>(&op);
      if (o == nullptr) return false;
      o->result = table.GetIdSet(o->key, o->ids);
      return true;
    }
    case DBOPBase::kQuery: {
      auto* o = dynamic_cast<DBOPQuery*>(&op);
      if (o == nullptr) return false;
      o->result = table.KeysWithPrefix(o->key, o->keys, o->limit);
      return true;
    }
    case DBOPBase::kQueryIDs: {
      auto* o = dynamic_cast<DBOPQueryIDs*>(&op);
      if (o == nullptr) return false;
      o->result = table.IdSetsWithPrefix(o->key, o->sets, o->limit);
      return true;
    }
    default: return false;
  }
  // Read before CommitWhenDue, which may end the transaction and so make its number unavailable
  // afterwards.
  transaction = batch.transaction();
  batch.CommitWhenDue();
  // Corrects the result before Submit delivers it when there is no worker. With one, RunPass
  // checks again after its own commit.
  if (transaction != 0 && batch.WasLost(transaction)) MarkNotStored(op);
  return true;
}

void AsyncKvDb::Get(std::string_view key, GetCallback callback) {
  if (!callback) return;
  // A hit is answered inside this call, even while a worker still has earlier operations queued.
  // Values read from the table are not added to the cache; Set and the preload fill it.
  if (std::shared_ptr<FixedBuffer> cached = CacheFind(key)) {
    callback(std::move(cached));
    return;
  }
  // In this mode the table was loaded into memory at open, so a miss is answered without asking
  // the table.
  if (table_ == nullptr || (options_.inMemory && options_.persistent)) {
    callback(nullptr);
    return;
  }
  auto op = std::make_shared<DBOPGetBinary>(std::string(key), std::move(callback));
  Submit(std::move(op));
}

void AsyncKvDb::Set(std::string_view key, std::shared_ptr<FixedBuffer> value, DoneCallback callback) {
  if (cache_ != nullptr) {
    const std::shared_ptr<FixedBuffer> held = CacheFind(key);
    // The same pointer counts as equal without a look at the bytes, so changed contents must come
    // in a new buffer to be stored.
    if (held != nullptr && value != nullptr && SameBytes(held, value)) {
      if (callback) callback(true);
      return;
    }
    if (!CacheStore(key, value)) {
      if (callback) callback(false);
      return;
    }
  }
  if (table_ == nullptr) {
    // Without a table, success means the memory cache took the value; a closed cache reports
    // false.
    if (callback) callback(cache_ != nullptr);
    return;
  }
  // The cache and the operation share one buffer. With a worker it is read later on another
  // thread, so its bytes must not change after Set.
  auto op = std::make_shared<DBOPSetBinary>(std::string(key), std::move(value), std::move(callback));
  Submit(std::move(op));
}

void AsyncKvDb::Remove(std::string_view key, DoneCallback callback) {
  if (cache_ != nullptr) {
    if (key.empty()) {
      if (callback) callback(false);
      return;
    }
    cache_->erase(std::string(key));
  }
  if (table_ == nullptr) {
    if (callback) callback(cache_ != nullptr);
    return;
  }
  auto op = std::make_shared<DBOPRemove>(std::string(key), std::move(callback));
  Submit(std::move(op));
}

void AsyncKvDb::Submit(std::shared_ptr<DBOPBase> op) {
  if (op == nullptr) return;
  if (table_ == nullptr) {
    op->Deliver();
    return;
  }
  if (worker_ != nullptr) {
    Enqueue(std::move(op));
    return;
  }
  bool run;
  {
    WriteBatch& batch = *batch_;
    MutexLock hold(batch.mutex());
    uint64_t transaction = 0;
    run = Execute(batch, *op, transaction);
  }
  // Delivered after the batch's mutex is released, so the callable may use the cache again without
  // locking it twice.
  if (run) op->Deliver();
}

void AsyncKvDb::Flush() {
  if (worker_ == nullptr && table_ != nullptr) {
    WriteBatch& batch = *batch_;
    MutexLock hold(batch.mutex());
    batch.CommitWhenDue();
  }
  if (worker_ != nullptr) {
    std::deque<std::shared_ptr<DBOPBase>> finished;
    {
      MutexLock lock(worker_->queueLock);
      // Swapped out so that callables run without queueLock and can submit new work.
      finished.swap(worker_->done);
    }
    for (std::shared_ptr<DBOPBase>& op : finished) {
      op->Deliver();
      op.reset();
    }
  }
  TrimMemory();
  // Tested afresh, since a callable above may have closed the cache.
  if (worker_ == nullptr && table_ != nullptr) {
    WriteBatch& batch = *batch_;
    MutexLock hold(batch.mutex());
    TrimTable(batch);
  }
}

void AsyncKvDb::Commit() {
  if (worker_ != nullptr || table_ == nullptr) return;
  WriteBatch& batch = *batch_;
  MutexLock hold(batch.mutex());
  batch.Commit();
}

void AsyncKvDb::TrimMemory() {
  const int64_t now = GetClock().SteadyMs();
  if (!memoryTrimStartMs_) memoryTrimStartMs_ = now;
  // The first call only starts the clock. Started at 1000 ms, a call at 61000 still does nothing
  // and one at 61001 trims, dropping the three smallest keys from 503 entries under a limit of
  // 500.
  if (cache_ == nullptr || options_.memoryLimit <= 0 || now - *memoryTrimStartMs_ <= kMemoryTrimPeriodMs) return;
  const auto limit = static_cast<uint64_t>(options_.memoryLimit);
  while (cache_->size() > limit) cache_->erase(cache_->begin());
  memoryTrimStartMs_ = now;
}

void AsyncKvDb::TrimTable(WriteBatch& batch) {
  const int64_t now = GetClock().SteadyMs();
  if (!tableTrimStartMs_) tableTrimStartMs_ = now;
  if (table_ == nullptr || options_.inMemory || options_.tableLimit <= 0 ||
      now - *tableTrimStartMs_ <= kTableTrimPeriodMs) {
    return;
  }
  batch.Commit();
  const int64_t rows = table_->Count();
  if (rows > options_.tableLimit) {
    const int64_t excess = rows - options_.tableLimit;
    // Clamped before narrowing: an excess of 4294967296 would otherwise become 0. With 10250 rows
    // and a limit of 10000 it is 250.
    const auto limit = static_cast<uint32_t>(std::min<int64_t>(excess, std::numeric_limits<uint32_t>::max()));
    batch.Add();
    table_->RemoveByPrefix("", limit);
    batch.Commit();
  }
  // The period restarts even when no row was over the limit, so rows are counted at most once per
  // period.
  tableTrimStartMs_ = now;
}

void AsyncKvDb::Close() {
  // Must come first: the final pass still needs batch_ and table_.
  StopWorker();
  cache_.reset();
  if (batch_ != nullptr) {
    WriteBatch& batch = *batch_;
    MutexLock hold(batch.mutex());
    batch.Commit();
  }
  // The lock's scope has ended, so the mutex is not destroyed while held. A cache sharing the
  // batch keeps it alive through its own pointer.
  batch_.reset();
  table_.reset();
  options_ = Options();
  memoryTrimStartMs_.reset();
  tableTrimStartMs_.reset();
}

bool AsyncKvDb::DeleteFile() {
  if (table_ == nullptr || !table_->Database().IsOpen()) return false;
  // Copied now, as Close frees the table that holds it.
  const std::string path = table_->Database().path();
  Close();
  std::error_code ec;
  const bool removed = std::filesystem::remove(path, ec) && !ec;
  // SQLite keeps its rollback journal under this name; one left behind could be applied to a new
  // database at the same path. Its absence does not affect the returned result.
  std::filesystem::remove(path + "-journal", ec);
  return removed;
}

std::shared_ptr<FixedBuffer> AsyncKvDb::CacheFind(std::string_view key) const {
  if (cache_ == nullptr || key.empty()) return nullptr;
  const auto it = cache_->find(std::string(key));
  return it == cache_->end() ? nullptr : it->second;
}

// REQUIRES cache_ non-null, which Set checks. Refusing the empty key here matches CacheFind, which
// never finds one.
bool AsyncKvDb::CacheStore(std::string_view key, std::shared_ptr<FixedBuffer> value) {
  if (key.empty()) return false;
  if (value == nullptr) {
    cache_->erase(std::string(key));
  } else {
    (*cache_)[std::string(key)] = std::move(value);
  }
  return true;
}

}  // namespace Velmar
