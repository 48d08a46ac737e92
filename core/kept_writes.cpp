#include "core/kept_writes.h"

#include <pthread.h>
#include <sqlite3.h>
#include <xxhash.h>

#include <chrono>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/end_wait.h"
#include "core/file_util.h"
#include "core/log.h"
#include "core/server_address.h"
#include "core/store_busy_wait.h"
#include "core/store_write_watch.h"
#include "core/text_util.h"
#include "core/time_util.h"

namespace Velmar {

namespace {

// What CompareAndWriteNow gives when the key holds another process's newer
// value: not one of SQLite's codes.
constexpr int kAnotherWroteIt = -1;

// At most this many keys are named in one log line.
constexpr size_t kNamedKeys = 12;

}  // namespace

std::string KeysForLog(const std::set<std::string>& keys) {
  std::string text;
  size_t named = 0;
  for (const std::string& key : keys) {
    if (named == kNamedKeys) {
      text += " and " + std::to_string(keys.size() - named) + " more";
      break;
    }
    text += (named++ == 0 ? "" : ", ") + QuotedNameForLog(key);
  }
  return text;
}

void KvTable::KeepBusyWrites(std::string what) {
  if (kept_ == nullptr) kept_ = std::make_shared<KeptWrites>(std::move(what));
}

void KvTable::NeverWaitOnThisThread() {
  if (kept_ != nullptr && database_ != nullptr && database_->Wait() != nullptr)
    database_->Wait()->NeverWaitOn(std::this_thread::get_id());
}

void KvTable::WaitOnEveryThread() {
  if (database_ != nullptr && database_->Wait() != nullptr) database_->Wait()->NeverWaitOn(std::thread::id());
}

bool KvTable::ReadsWaitNot() const {
  return kept_ != nullptr && database_ != nullptr && database_->Wait() != nullptr &&
         database_->Wait()->NeverWaitsOn(std::this_thread::get_id());
}

KvTable::RowPrint KvTable::PrintOf(sqlite3_stmt* st, int column) {
  RowPrint print;
  const int type = sqlite3_column_type(st, column);
  if (type == SQLITE_NULL) {
    print.state = RowPrint::State::kNull;
    return print;
  }
  // A number (never stored so by this program) is compared by its text.
  print.state = type == SQLITE_BLOB ? RowPrint::State::kBlob : RowPrint::State::kText;
  const void* bytes = type == SQLITE_BLOB ? sqlite3_column_blob(st, column) : sqlite3_column_text(st, column);
  print.digest = XXH64(bytes, static_cast<size_t>(sqlite3_column_bytes(st, column)), 0);
  return print;
}

KvTable::RowPrint KvTable::PrintOf(const KeptValue& value) {
  RowPrint print;
  if (value.kind == KeptValue::Kind::kRemoved) {
    print.state = RowPrint::State::kAbsent;
    return print;
  }
  print.state = value.kind == KeptValue::Kind::kBlob ? RowPrint::State::kBlob : RowPrint::State::kText;
  print.digest = XXH64(value.bytes.data(), value.bytes.size(), 0);
  return print;
}

int KvTable::ReadPrint(std::string_view key, RowPrint& print) const {
  print = RowPrint{};
  sqlite3* db = database_->db();
  SqlStatement st(db, "SELECT val FROM `" + table_ + "` WHERE key=?");
  const int rc = StepOrWhyNot(st, db, st.ok() && st.BindText(1, key));
  if (rc == SQLITE_ROW) print = PrintOf(st.get(), 0);
  if (rc == SQLITE_DONE) print.state = RowPrint::State::kAbsent;
  return rc == SQLITE_DONE ? SQLITE_ROW : rc;
}

KvTable::RowPrint KvTable::PrintNow(std::string_view key) const {
  const BusyWaitLimit noWait(database_->Wait(), 0);
  RowPrint print;
  ReadPrint(key, print);
  return print;
}

void KvTable::Noted(std::string_view key, const RowPrint& print) const {
  if (kept_ == nullptr || print.state == RowPrint::State::kUnknown) return;
  MutexLock lock(kept_->mutex);
  kept_->known.insert_or_assign(std::string(key), print);
}

std::optional<int32_t> KvTable::DataVersion() const {
  if (!IsOpen()) return std::nullopt;
  const ReadWait wait(database_.get(), ReadsWaitNot());
  SqlStatement st(database_->db(), "PRAGMA data_version");
  if (!st.ok() || st.Step() != SQLITE_ROW) return std::nullopt;
  return sqlite3_column_int(st.get(), 0);
}

std::optional<KvTable::KeptValue> KvTable::KeptFor(std::string_view key) const {
  if (kept_ == nullptr) return std::nullopt;
  MutexLock lock(kept_->mutex);
  const auto it = kept_->values.find(key);
  if (it == kept_->values.end()) return std::nullopt;
  return it->second;
}

int KvTable::WriteNow(std::string_view key, KeptValue::Kind kind, std::string_view text) {
  sqlite3* db = database_->db();
  const bool remove = kind == KeptValue::Kind::kRemoved;
  SqlStatement st(db, remove ? "DELETE FROM `" + table_ + "` WHERE key=?"
                             : "INSERT OR REPLACE INTO `" + table_ + "` (key,val) VALUES (?,?)");
  // Preparing may meet the lock too (a schema not read yet).
  if (!st.ok()) return sqlite3_extended_errcode(db);
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  const bool bound = st.BindText(1, key) &&
                     (remove || (kind == KeptValue::Kind::kText ? st.BindText(2, text) : st.BindBlob(2, bytes)));
  if (!bound) return SQLITE_ERROR;
  const int rc = st.Step();
  if (!st.Finish() && rc == SQLITE_DONE) return sqlite3_extended_errcode(db);
  return rc;
}

std::optional<KvTable::RowPrint> KvTable::Expected(std::string_view key) const {
  if (std::optional<KeptValue> kept = KeptFor(key)) {
    if (kept->before.state == RowPrint::State::kUnknown) return std::nullopt;
    return kept->before;
  }
  MutexLock lock(kept_->mutex);
  const auto it = kept_->known.find(key);
  if (it == kept_->known.end()) return std::nullopt;
  return it->second;
}

int KvTable::CompareAndWriteNow(std::string_view key, const KeptValue& value, const RowPrint& expected,
                                RowPrint& found) {
  sqlite3* db = database_->db();
  if (!database_->Exec("begin immediate")) return sqlite3_extended_errcode(db);
  int rc = ReadPrint(key, found);
  if (rc == SQLITE_ROW) {
    // Holding this value already, the key takes the write as made.
    const bool another = found != expected && found != PrintOf(value);
    rc = another ? kAnotherWroteIt : WriteNow(key, value.kind, value.bytes);
  }
  if (rc == SQLITE_DONE && !database_->Exec("commit")) rc = sqlite3_extended_errcode(db);
  if (rc != SQLITE_DONE && sqlite3_get_autocommit(db) == 0) database_->Exec("rollback");
  return rc;
}

void KvTable::AnotherWrote(std::string_view key, const RowPrint& found) {
  if (std::optional<KeptValue> kept = KeptFor(key)) {
    // The kept write gives way as it would have at its replay.
    std::map<std::string, std::pair<KeptValue, RowPrint>, std::less<>> dropped;
    dropped.emplace(std::string(key), std::make_pair(std::move(*kept), found));
    kept_->Dropped(dropped, database_->path());
    return;
  }
  Noted(key, found);
  {
    MutexLock lock(kept_->mutex);
    kept_->OthersWrote(key, true);
    if (!kept_->newerSaid.emplace(key).second) return;
  }
  LogLine(kept_->what + " " + Excerpt(database_->path(), kLoggedPathBytes) + ": " + QuotedNameForLog(key) +
          " was written by another process since this program read it: its value is kept, this program's is not "
          "written");
}

void KvTable::FollowOthersWrites() {
  if (kept_ == nullptr || !IsOpen() || sqlite3_get_autocommit(database_->db()) == 0) return;
  const std::optional<int32_t> version = DataVersion();
  if (!version) return;
  std::vector<std::string> keys;
  uint64_t rounds = 0;
  {
    MutexLock lock(kept_->mutex);
    if (kept_->seenVersion == version) return;
    for (const auto& [key, print] : kept_->known) keys.push_back(key);
    rounds = kept_->writtenRounds;
  }
  std::map<std::string, RowPrint, std::less<>> now;
  if (!ReadPrints(keys, now)) return;  // held against readers: the version stays unseen, looked at again
  MutexLock lock(kept_->mutex);
  // The writer committed meanwhile: what was read may be older than what
  // it wrote, so it is read again at the next call.
  if (kept_->writtenRounds != rounds) return;
  for (auto& [key, print] : now) {
    const auto known = kept_->known.find(key);
    // A key whose write is kept is settled when that write is tried.
    const bool changed = known != kept_->known.end() && known->second.state != RowPrint::State::kUnknown &&
                         known->second != print && kept_->values.count(key) == 0;
    if (changed) kept_->OthersWrote(key, false);
    kept_->known.insert_or_assign(key, print);
  }
  kept_->seenVersion = version;
}

bool KvTable::ReadPrints(const std::vector<std::string>& keys, std::map<std::string, RowPrint, std::less<>>& prints) {
  // One read transaction, so one shared lock for every key: a process that
  // commits many times a second cannot keep the look from ending.
  if (!database_->Exec("begin")) return false;
  bool read = true;
  {
    const ReadWait wait(database_.get(), ReadsWaitNot());
    for (const std::string& key : keys) {
      RowPrint print;
      read = ReadPrint(key, print) == SQLITE_ROW;
      if (!read) break;
      prints.emplace(key, print);
    }
  }
  // Ends a transaction that read only: nothing to write, nothing to wait for.
  if (sqlite3_get_autocommit(database_->db()) == 0) database_->Exec("rollback");
  return read;
}

std::vector<KvTable::OthersValue> KvTable::TakeOthersValues() {
  std::vector<OthersValue> taken;
  if (kept_ == nullptr) return taken;
  MutexLock lock(kept_->mutex);
  for (auto& [key, mineDropped] : kept_->othersValues) taken.push_back(OthersValue{key, mineDropped});
  kept_->othersValues.clear();
  return taken;
}

bool KvTable::Write(std::string_view key, KeptValue::Kind kind, std::string_view bytes) {
  if (kept_ == nullptr) return WriteNow(key, kind, bytes) == SQLITE_DONE;
  sqlite3* db = database_->db();
  // A transaction's writes stand or fall with it: never kept apart.
  const bool inTransaction = sqlite3_get_autocommit(db) == 0;
  int rc = SQLITE_OK;
  KeptValue value{kind, std::string(bytes), {}};
  RowPrint found;
  if (!inTransaction && KeepsBehindHere()) {
    // The window's write: kept now, made by the writer thread.
    if (!KeptFor(key)) {
      const std::optional<RowPrint> expected = Expected(key);
      value.before = expected ? *expected : PrintNow(key);
    }
    kept_->Keep(key, std::move(value), database_->path(), {}, false);
    NudgeWriter();
    return true;
  }
  if (inTransaction) {
    rc = WriteNow(key, kind, bytes);
  } else {
    bool keeping = false;
    {
      MutexLock lock(kept_->mutex);
      keeping = !kept_->values.empty();
    }
    // While writes are kept the store is known to be held: no wait at all.
    const BusyWaitLimit limit(database_->Wait(), keeping || ReadsWaitNot() ? 0 : kKeptWriteWaitMs);
    const std::optional<RowPrint> expected = Expected(key);
    rc = expected ? CompareAndWriteNow(key, value, *expected, found) : WriteNow(key, kind, bytes);
  }
  if (rc == kAnotherWroteIt) {
    AnotherWrote(key, found);
    return true;
  }
  if (rc == SQLITE_DONE) {
    // What is in the file now is newer than what was kept.
    std::map<std::string, KeptValue, std::less<>> written;
    if (std::optional<KeptValue> kept = KeptFor(key)) written.emplace(std::string(key), std::move(*kept));
    if (!written.empty()) kept_->Written(written, database_->path());
    Noted(key, PrintOf(value));
    return true;
  }
  if (inTransaction || !StoreHeldByAnother(rc)) return false;
  const std::string why = HeldInPlainWords(rc);
  // What the key holds now is the measure of the later write: the file as
  // read now (a write lock lets readers in), else what this process knew.
  if (std::optional<KeptValue> kept = KeptFor(key)) {
    value.before = kept->before;
  } else {
    value.before = PrintNow(key);
    if (value.before.state == RowPrint::State::kUnknown) {
      MutexLock lock(kept_->mutex);
      const auto it = kept_->known.find(key);
      if (it != kept_->known.end()) value.before = it->second;
    }
  }
  kept_->Keep(key, std::move(value), database_->path(), why);
  return true;
}

size_t KvTable::WriteKept(int waitMs) {
  if (kept_ == nullptr || !IsOpen()) return 0;
  std::map<std::string, KeptValue, std::less<>> values;
  {
    MutexLock lock(kept_->mutex);
    values = kept_->values;
  }
  if (values.empty()) return 0;
  sqlite3* db = database_->db();
  if (sqlite3_get_autocommit(db) == 0) return values.size();
  int rc = SQLITE_OK;
  std::string why;
  // Keys another process wrote since their write was kept: the kept value
  // and what the key holds now.
  std::map<std::string, std::pair<KeptValue, RowPrint>, std::less<>> dropped;
  {
    const BusyWaitLimit limit(database_->Wait(), waitMs);
    // One lock for them all: the store is taken, or left, at once; each key
    // compared and written under it.
    if (!database_->Exec("begin immediate")) {
      rc = sqlite3_extended_errcode(db);
    } else {
      rc = SQLITE_DONE;
      for (const auto& [key, value] : values) {
        RowPrint now;
        rc = ReadPrint(key, now);
        if (rc != SQLITE_ROW) break;
        rc = SQLITE_DONE;
        const bool unchanged = value.before.state == RowPrint::State::kUnknown || now == value.before;
        if (now == PrintOf(value)) continue;  // it holds this value already
        if (!unchanged) {
          dropped.emplace(key, std::make_pair(value, now));
          continue;
        }
        rc = WriteNow(key, value.kind, value.bytes);
        if (rc != SQLITE_DONE) break;
      }
      if (rc == SQLITE_DONE && !database_->Exec("commit")) rc = sqlite3_extended_errcode(db);
    }
    // Taken before a rollback, whose success would replace SQLite's words.
    if (rc != SQLITE_DONE) why = StoreHeldByAnother(rc) ? HeldInPlainWords(rc) : SqliteWhy(db, rc);
    if (rc != SQLITE_DONE && sqlite3_get_autocommit(db) == 0) database_->Exec("rollback");
  }
  {
    MutexLock lock(kept_->mutex);
    kept_->lastTryFailed = rc != SQLITE_DONE;
  }
  if (rc == SQLITE_DONE) {
    kept_->Dropped(dropped, database_->path());
    for (const auto& [key, compared] : dropped) values.erase(key);
    kept_->Written(values, database_->path());
  } else {
    MutexLock lock(kept_->mutex);
    kept_->why = why.empty() ? std::string("it cannot be written") : why;
    kept_->lastTryHeld = StoreHeldByAnother(rc);
  }
  MutexLock lock(kept_->mutex);
  return kept_->values.size();
}

void KvTable::WriteKeptOrSayLost(int waitMs) {
  if (WriteKept(waitMs) == 0) return;
  std::set<std::string> keys;
  std::string why;
  {
    MutexLock lock(kept_->mutex);
    for (const auto& [key, value] : kept_->values) keys.insert(key);
    kept_->values.clear();
    kept_->saidKeys.clear();
    why = kept_->why;
  }
  LogLine(kept_->what + " " + Excerpt(database_->path(), kLoggedPathBytes) + " could not be written (" + why +
          "): the changes to " + KeysForLog(keys) + " are not stored");
}

bool KvTable::KeepsBehindHere() const {
  if (kept_ == nullptr) return false;
  MutexLock lock(kept_->mutex);
  return kept_->behindThread == std::this_thread::get_id();
}

bool KvTable::WritesBehind() const { return kept_ != nullptr && kept_->writer.joinable(); }

void KvTable::NudgeWriter() {
  {
    MutexLock lock(kept_->mutex);
    kept_->writerNudged = true;
  }
  kept_->wake.NotifyAll();
}

void KvTable::WriteBehindOnThisThread() {
  if (kept_ == nullptr || !IsOpen() || database_->path() == SqliteBase::kInMemory || kept_->writer.joinable()) return;
  {
    MutexLock lock(kept_->mutex);
    kept_->behindThread = std::this_thread::get_id();
    kept_->writerStop = false;
    kept_->writerDone = false;
    // What was kept before (a store held at the start) is the writer's now.
    kept_->writerNudged = !kept_->values.empty();
  }
  kept_->writer = std::thread(WriteBehind, std::ref(*kept_), database_->path(), table_);
}

void KvTable::WriteBehind(KeptWrites& kept, std::string path, std::string table) {
  pthread_setname_np(pthread_self(), "pelorin-cfgsave");
  // A connection of its own: the window's reads never queue behind a
  // commit the disk holds. The writes own this thread, not it them.
  KvTable own;
  own.table_ = std::move(table);
  own.kept_ = std::shared_ptr<KeptWrites>(std::shared_ptr<KeptWrites>(), &kept);
  for (;;) {
    bool stop = false;
    {
      MutexLock lock(kept.mutex);
      kept.wake.WaitFor(lock, std::chrono::milliseconds(kWriteBehindRetryMs),
                        [&kept]() REQUIRES(kept.mutex) { return kept.writerNudged || kept.writerStop; });
      kept.writerNudged = false;
      stop = kept.writerStop;
      if (kept.values.empty() && stop) kept.writerDone = true;
      if (kept.values.empty()) {
        if (!stop) continue;
        break;
      }
      kept.writingSinceMs = MsSinceStart();
    }
    if (own.database_ == nullptr) {
      auto db = std::make_shared<SqliteBase>();
      if (db->Open(path)) own.database_ = std::move(db);
    }
    size_t left = 0;
    if (own.database_ != nullptr) {
      // The window's reads hold the file a moment at a time: waited out.
      left = own.WriteKept(kWriterLockWaitMs);
    } else {
      MutexLock lock(kept.mutex);
      kept.why = "it cannot be opened (" + SqliteBase::LastFailure() + ")";
      left = kept.values.size();
    }
    int64_t waitedMs = 0;
    bool slowSaid = false;
    bool held = false;
    bool failed = true;
    std::string why;
    {
      MutexLock lock(kept.mutex);
      why = kept.why;
      waitedMs = MsSinceStart() - kept.writingSinceMs;
      kept.writingSinceMs = 0;
      slowSaid = std::exchange(kept.slowSaid, false);
      failed = own.database_ == nullptr || kept.lastTryFailed;
      held = failed && kept.lastTryHeld;
      if (stop) kept.writerDone = true;
    }
    if (stop) kept.wake.NotifyAll();
    if (slowSaid) {
      const std::string then =
          !failed ? "what was saved is on the disk" + std::string(left == 0 ? "" : "; what was saved since follows")
          : held  ? "what was saved is still kept: " + why
                  : "what was saved is still kept, as its write failed (" + why + ")";
      LogLine(kept.what + " " + Excerpt(path, kLoggedPathBytes) + ": the disk answers again after " +
              std::to_string((waitedMs + 500) / 1000) + " s; " + then);
    }
    if (held) kept.SayHeld(path);
    if (stop) break;
  }
  own.database_.reset();
  kept.wake.NotifyAll();
}

void KvTable::SayLongSave() {
  if (kept_ == nullptr) return;
  int64_t waitedMs = 0;
  std::string first;
  {
    MutexLock lock(kept_->mutex);
    if (kept_->writingSinceMs == 0 || kept_->slowSaid) return;
    waitedMs = MsSinceStart() - kept_->writingSinceMs;
    if (waitedMs < kSlowSaveSaidMs) return;
    kept_->slowSaid = true;
    if (!kept_->values.empty()) first = kept_->values.begin()->first;
  }
  LogLine(kept_->what + " " + Excerpt(database_->path(), kLoggedPathBytes) + ": saving has waited " +
          std::to_string((waitedMs + 500) / 1000) + " s for the disk; what was saved (" +
          (first.empty() ? std::string("nothing more") : QuotedNameForLog(first) + " first") +
          ") is kept and in use meanwhile, and written once the disk answers");
}

void KvTable::TendKeptWrites() {
  if (!WritesBehind()) {
    WriteKept(0);
    return;
  }
  SayLongSave();
}

size_t KvTable::StopWritingBehind() {
  if (!WritesBehind()) return 0;
  {
    MutexLock lock(kept_->mutex);
    kept_->writerStop = true;
    kept_->behindThread = std::thread::id();
  }
  kept_->wake.NotifyAll();
  KeptWrites& kept = *kept_;
  // The end waits for the disk however long it takes, and says so once.
  for (;;) {
    int64_t waitedMs = 0;
    {
      MutexLock lock(kept.mutex);
      if (kept.wake.WaitFor(lock, std::chrono::milliseconds(50),
                            [&kept]() REQUIRES(kept.mutex) { return kept.writerDone; }))
        break;
      if (kept.writingSinceMs != 0) waitedMs = MsSinceStart() - kept.writingSinceMs;
    }
    if (waitedMs >= kEndWaitSaidMs) SayTheEndWaitsForTheDisk("saving the settings", waitedMs);
  }
  kept_->writer.join();
  MutexLock lock(kept_->mutex);
  return kept_->values.size();
}

}  // namespace Velmar
