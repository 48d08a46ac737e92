#include "nav/history_recorder.h"

#include <fcntl.h>
#include <pthread.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/end_wait.h"
#include "core/file_util.h"
#include "core/home_guard.h"
#include "core/log.h"
#include "core/mercator.h"
#include "core/mutex.h"
#include "core/store_write_watch.h"
#include "core/text_util.h"
#include "core/thread_annotations.h"
#include "core/time_util.h"
#include "nav/history_db.h"
#include "nav/history_files.h"
#include "nav/history_hooks.h"
#include "nav/nav_projection.h"
#include "nav/own_ship.h"
#include "nav/target_registry.h"

namespace Velmar::History {

namespace {

constexpr int64_t kReceptionGapS = 30;   // own silence that stops target recording
constexpr double kRecordRangeM = 92600;  // 50 nautical miles
constexpr int64_t kDayS = 86400;
constexpr int64_t kDstMarginS = 3 * 3600;  // past any daylight-saving shift
constexpr int64_t kKeepAgeS = 91 * kDayS;
constexpr size_t kKeptDays = 90;
// Rows kept for a commit that keeps failing (a full disk): a few hours of a
// busy harbour; beyond it the oldest go.
constexpr size_t kMaxUncommittedRows = 100000;
// While commits fail, the kept rows are tried again at most this often.
constexpr int64_t kRetryLostRowsS = 5;

// A row taken from the records, then written but not yet known to be
// committed.
struct KeptRow {
  enum Kind : uint8_t { kOwn, kOther, kStatic };
  Kind kind = kOwn;
  uint32_t mmsi = 0;
  int64_t t = 0;  // a static row: its day's midnight (kOpenDay until written)
  std::vector<uint8_t> d;
  std::string name;  // an own row: the ship's name, for the day's list
};
// A static row's time until the writer puts it into the day it has open.
constexpr int64_t kOpenDay = -1;

// What the notifications marked since the thread last looked.
struct Changes {
  bool ownPosition = false;
  bool ownStatic = false;
  std::vector<uint32_t> positions;  // arrival order, each MMSI once
  std::vector<uint32_t> statics;
};

// The recorder's shared state: notifications mark changes under `mutex` and
// wake the thread; the thread takes them in one swap.
class RecorderState : public RecorderSink {
 public:
  void OnOwnPosition() override;
  void OnOwnStatic() override;
  void OnTargetPosition(uint32_t mmsi) override;
  void OnTargetStatic(uint32_t mmsi) override;
  void OnTargetGone(uint32_t mmsi) override;

  // Waits until something changed or a stop was asked, then takes the
  // changes. False once the stop is asked and nothing is left to take.
  // Waits at most 1 s: an empty take then, so that the sampler can watch a
  // writer held by the disk.
  bool TakeChanges(Changes& out) EXCLUDES(mutex);
  // The sampler hands the rows of what it took last to the writer; at most
  // kMaxUncommittedRows wait, the oldest dropped first.
  void PushRows(std::vector<KeptRow>& rows) EXCLUDES(mutex);
  // The sampler took its last changes.
  void SamplerEnded() EXCLUDES(mutex);
  // Waits for rows and takes them all, with the notifications they cover.
  // False once the sampler ended and none is left.
  bool TakeRows(std::deque<KeptRow>& out, uint64_t& through) EXCLUDES(mutex);
  // The writer committed (or kept) the rows that cover through.
  void RowsDone(uint64_t through) EXCLUDES(mutex);
  // Rows that waited for the writer and were let go by the bound.
  uint64_t TakeDroppedWaiting() EXCLUDES(mutex);
  void WaitIdle() EXCLUDES(mutex);
  void AskStop() EXCLUDES(mutex);
  void Forget() EXCLUDES(mutex);
  size_t PendingTargets() const EXCLUDES(mutex);

  std::atomic<bool> running{false};
  std::atomic<bool> syncedCommits{true};
  std::atomic<int64_t> lastOwnS{0};
  std::atomic<int64_t> receptionStartS{0};
  // Rows the last run could not commit, kept or let go by the bound.
  std::atomic<uint64_t> lostAtStop{0};
  // When the writer began what it writes now (MsSinceStart), 0 while it
  // waits for rows; and whether the log heard that the disk holds it.
  std::atomic<int64_t> writingSinceMs{0};
  std::atomic<bool> stallSaid{false};
  // The recorder thread has ended (its writer joined): the stop joins it.
  std::atomic<bool> threadEnded{true};
  std::thread thread;  // touched by the starting and stopping thread only

  Mutex observerMutex;
  std::function<void(const CommitReport&)> observer GUARDED_BY(observerMutex);

 private:
  // True when the own ship has been silent too long for this notification to
  // count; then the reception is over.
  bool ReceptionBroken();
  bool Pending() const REQUIRES(mutex) {
    return stop_ || ownPosition_ || ownStatic_ || !positionOrder_.empty() || !statics_.empty();
  }
  // Leaves in the arrival order only the MMSIs still waiting, each once.
  void DropGoneFromOrder() REQUIRES(mutex);

  mutable Mutex mutex;
  CondVar wake;
  bool stop_ GUARDED_BY(mutex) = false;
  bool ownPosition_ GUARDED_BY(mutex) = false;
  bool ownStatic_ GUARDED_BY(mutex) = false;
  std::unordered_set<uint32_t> positionSet_ GUARDED_BY(mutex);
  std::vector<uint32_t> positionOrder_ GUARDED_BY(mutex);
  std::unordered_set<uint32_t> statics_ GUARDED_BY(mutex);
  // Targets heard while the own ship did not report: their notice (for a
  // ship lying still the only one of the day) waits for the own fix rather
  // than being spent on a row that could not be taken.
  std::unordered_set<uint32_t> earlyPositions_ GUARDED_BY(mutex);
  std::unordered_set<uint32_t> earlyStatics_ GUARDED_BY(mutex);
  CondVar idle;
  uint64_t queued_ GUARDED_BY(mutex) = 0;  // notifications accepted so far
  uint64_t taken_ GUARDED_BY(mutex) = 0;   // of those, taken by the last pass
  uint64_t done_ GUARDED_BY(mutex) = 0;    // of those, written and committed
  CondVar rowsWake;
  std::deque<KeptRow> rows_ GUARDED_BY(mutex);  // sampled, waiting for the writer
  uint64_t rowsThrough_ GUARDED_BY(mutex) = 0;  // the notifications rows_ covers
  uint64_t droppedWaiting_ GUARDED_BY(mutex) = 0;
  bool samplerEnded_ GUARDED_BY(mutex) = false;
};

RecorderState& State() {
  static RecorderState state;
  return state;
}

bool RecorderState::ReceptionBroken() {
  if (NowSeconds() - lastOwnS.load() > kReceptionGapS) {
    receptionStartS.store(0);
    return true;
  }
  return false;
}

void RecorderState::OnOwnPosition() {
  const int64_t now = NowSeconds();
  const bool starts = receptionStartS.load() <= 0;
  if (starts) receptionStartS.store(now);
  lastOwnS.store(now);
  MutexLock lock(mutex);
  ownPosition_ = true;
  ++queued_;
  if (starts) {
    for (const uint32_t mmsi : earlyPositions_) {
      if (positionSet_.insert(mmsi).second) positionOrder_.push_back(mmsi);
    }
    statics_.insert(earlyStatics_.begin(), earlyStatics_.end());
    earlyPositions_.clear();
    earlyStatics_.clear();
  }
  wake.NotifyOne();
}

void RecorderState::OnOwnStatic() {
  if (ReceptionBroken()) return;
  MutexLock lock(mutex);
  ownStatic_ = true;
  ++queued_;
  wake.NotifyOne();
}

void RecorderState::OnTargetPosition(uint32_t mmsi) {
  const bool early = ReceptionBroken();
  MutexLock lock(mutex);
  if (early) {
    earlyPositions_.insert(mmsi);
    return;
  }
  if (!positionSet_.insert(mmsi).second) return;
  positionOrder_.push_back(mmsi);
  ++queued_;
  wake.NotifyOne();
}

void RecorderState::OnTargetStatic(uint32_t mmsi) {
  const bool early = ReceptionBroken();
  MutexLock lock(mutex);
  if (early) {
    earlyStatics_.insert(mmsi);
    return;
  }
  statics_.insert(mmsi);
  ++queued_;
  wake.NotifyOne();
}

// The pending changes hold only targets the registry still has, so they
// stay within its bound however far a pass falls behind a flood of new
// MMSIs.
void RecorderState::OnTargetGone(uint32_t mmsi) {
  MutexLock lock(mutex);
  earlyPositions_.erase(mmsi);
  earlyStatics_.erase(mmsi);
  statics_.erase(mmsi);
  if (positionSet_.erase(mmsi) == 0) return;
  // Its place in the arrival order goes once the order holds twice what waits.
  constexpr size_t kSlack = 64;
  if (positionOrder_.size() > 2 * positionSet_.size() + kSlack) DropGoneFromOrder();
}

void RecorderState::DropGoneFromOrder() {
  std::unordered_set<uint32_t> waiting = positionSet_;
  std::erase_if(positionOrder_, [&waiting](uint32_t mmsi) { return waiting.erase(mmsi) == 0; });
}

size_t RecorderState::PendingTargets() const {
  MutexLock lock(mutex);
  size_t n = positionSet_.size();
  for (const uint32_t mmsi : statics_) n += positionSet_.count(mmsi) == 0 ? 1 : 0;
  return n;
}

bool RecorderState::TakeChanges(Changes& out) {
  MutexLock lock(mutex);
  wake.WaitFor(lock, std::chrono::seconds(1), [this]() REQUIRES(mutex) { return Pending(); });
  if (positionOrder_.size() != positionSet_.size()) DropGoneFromOrder();
  out.ownPosition = std::exchange(ownPosition_, false);
  out.ownStatic = std::exchange(ownStatic_, false);
  out.positions.clear();
  out.positions.swap(positionOrder_);
  positionSet_.clear();
  out.statics.assign(statics_.begin(), statics_.end());
  statics_.clear();
  taken_ = queued_;
  const bool took = out.ownPosition || out.ownStatic || !out.positions.empty() || !out.statics.empty();
  return took || !stop_;
}

void RecorderState::PushRows(std::vector<KeptRow>& rows) {
  MutexLock lock(mutex);
  for (KeptRow& row : rows) {
    if (rows_.size() >= kMaxUncommittedRows) {
      rows_.pop_front();
      ++droppedWaiting_;
    }
    rows_.push_back(std::move(row));
  }
  // Notifications taken that gave no row (a target gone meanwhile) are
  // covered too, so that WaitIdle sees them done.
  const bool news = !rows.empty() || taken_ != rowsThrough_;
  rows.clear();
  rowsThrough_ = taken_;
  if (news) rowsWake.NotifyOne();
}

void RecorderState::SamplerEnded() {
  MutexLock lock(mutex);
  samplerEnded_ = true;
  rowsWake.NotifyOne();
}

bool RecorderState::TakeRows(std::deque<KeptRow>& out, uint64_t& through) {
  MutexLock lock(mutex);
  rowsWake.Wait(lock, [this]() REQUIRES(mutex) { return samplerEnded_ || !rows_.empty() || rowsThrough_ > done_; });
  out.clear();
  out.swap(rows_);
  through = rowsThrough_;
  return !out.empty() || through > done_ || !samplerEnded_;
}

void RecorderState::RowsDone(uint64_t through) {
  MutexLock lock(mutex);
  done_ = std::max(done_, through);
  idle.NotifyAll();
}

uint64_t RecorderState::TakeDroppedWaiting() {
  MutexLock lock(mutex);
  return std::exchange(droppedWaiting_, 0);
}

void RecorderState::WaitIdle() {
  MutexLock lock(mutex);
  const uint64_t target = queued_;
  idle.Wait(lock, [this, target]() REQUIRES(mutex) { return done_ >= target || stop_; });
}

void RecorderState::AskStop() {
  MutexLock lock(mutex);
  stop_ = true;
  wake.NotifyOne();
}

void RecorderState::Forget() {
  MutexLock lock(mutex);
  stop_ = false;
  ownPosition_ = ownStatic_ = false;
  positionSet_.clear();
  positionOrder_.clear();
  statics_.clear();
  earlyPositions_.clear();
  earlyStatics_.clear();
  queued_ = taken_ = done_ = 0;
  rows_.clear();
  rowsThrough_ = droppedWaiting_ = 0;
  samplerEnded_ = false;
  idle.NotifyAll();
}

bool InTransaction(const HistoryDb& db) { return db.IsOpen() && sqlite3_get_autocommit(db.db()) == 0; }

// Reports a successful commit to the observer, with the day's row counts.
void ReportCommit(HistoryDb& db) {
  RecorderState& state = State();
  MutexLock lock(state.observerMutex);
  if (!state.observer) return;
  CommitReport report;
  report.stem = FileStem(db.path());
  report.ownRows = db.QueryInt64("SELECT COUNT(*) FROM own");
  report.otherRows = db.QueryInt64("SELECT COUNT(*) FROM oth");
  report.staticRows = db.QueryInt64("SELECT COUNT(*) FROM sta");
  state.observer(report);
}

// Commits the pass's transaction; false when there is none or the commit
// failed. A failed commit may leave the transaction open with its rows (a
// reader holding the file past the busy time-out) or roll it back (a full
// disk); the writer keeps its rows for the second case.
bool CommitDay(HistoryDb& db) {
  if (!InTransaction(db)) return false;
  if (!db.Exec("commit")) return false;
  ReportCommit(db);
  return true;
}

void BeginDay(HistoryDb& db) {
  if (db.IsOpen() && !InTransaction(db)) db.Exec("begin");
}

// A day written without waiting for the disk at each commit (a replay) is
// flushed whole once as it closes: its journal, emptied by the last commit
// (so that no cut finds it hot), the day file, and their folder; then the
// empty journal goes, as it does after every other day's commit. A commit
// that waited needs none of it.
void FlushUnsyncedDay(HistoryDb& db) {
  if (!db.IsOpen() || db.QueryInt("PRAGMA synchronous") != 0) return;
  bool flushed = true;
  for (const std::string& path : {db.path() + "-journal", db.path()}) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    flushed = ::fsync(fd) == 0 && flushed;
    ::close(fd);
  }
  if (!FlushFolderOf(db.path()) || !flushed) {
    LogLine("history: " + db.path() + " could not be flushed to the disk (" + std::strerror(errno) +
            "); a power cut may take its last rows");
  }
  db.Exec("PRAGMA journal_mode=DELETE");
}

void CloseDay(HistoryDb& db) {
  FlushUnsyncedDay(db);
  db.Close();
}

// The recorder thread's own state: the open day, the writer's copy of the own
// position, the buffer every record is built in, the prunable days and the
// rows since the last commit that worked.
class Writer {
 public:
  void Run();

 private:
  // Writes a row into its day and keeps it until its day commits; once a
  // write failed or a transaction was lost it is only kept, for a later
  // pass to write.
  void Put(KeptRow row);
  // Writes the row into the open day; false when it did not go in.
  bool Write(const KeptRow& row);
  // Writes the rows a lost transaction took with it again, once the retry
  // time has come (at once with force).
  void WriteLostRows(bool force = false);
  // Commits the open day; false when that failed. Rows of a transaction
  // SQLite rolled back, or that a failed write left incomplete, are written
  // again by a later pass.
  bool Commit();
  void KeepRow(KeptRow row);
  // True while a row of the day [day, end) is kept or waits to be written
  // again.
  bool KeepsRowsOf(int64_t day, int64_t end) const;
  // Rows are to be written again, not before the retry time.
  void MarkLost();
  // Closes the open day when its writes failed for want of a writable file,
  // so that the retry opens it afresh.
  void CloseDayRefusingWrites();
  void SayWriteFailed();
  // Says once, while the held home is away, that the track is not stored.
  void SayHomeGone();
  void LoadKeptDays();
  // Writes what the sampler took, in its order, and commits it.
  void Batch(std::deque<KeptRow>& rows);
  // One sampled row into the day of its time (a static one into the open
  // day, none when no day is open).
  void Place(KeptRow row);
  // Says once that the disk answers again, after a write that waited.
  void SayStallOver(int64_t waitedMs);
  // The open day ends at the next local midnight, which a daylight-saving
  // change moves off openDay_ + 86400.
  bool DayHolds(int64_t t) const { return openDay_ >= 0 && t >= openDay_ && t < dayEnd_; }
  // Opens the day of t unless it is the open one; false when none can be.
  bool EnsureDay(int64_t t);
  void Prune();

  HistoryDb db_;
  int64_t openDay_ = -1;
  int64_t dayEnd_ = -1;
  std::set<std::string> kept_;
  std::deque<KeptRow> uncommitted_;
  // Kept rows taken out of uncommitted_ to be written again, not yet put.
  std::deque<KeptRow> rewriting_;
  bool lost_ = false;         // a write failed or a transaction was rolled back: rows to write again
  bool reopen_ = false;       // the open day refuses writes until it is opened again
  bool failureSaid_ = false;  // the log heard of the failing writes
  bool homeGoneSaid_ = false;  // the log heard that the home was moved or deleted
  int64_t retryAtS_ = 0;      // the kept rows are not written again before
  uint64_t dropped_ = 0;      // rows the bound let go since the last commit
};

// The recorder thread's sampling side: what the notifications marked, read
// from the records under their mutexes into rows for the writer. It never
// waits for the disk, so what arrives while a write waits is kept.
class Sampler {
 public:
  // Takes the rows of the changes, in the order a pass writes them.
  void Take(const Changes& changes, std::vector<KeptRow>& rows);

 private:
  void TakeTargets(const std::vector<uint32_t>& mmsis, std::vector<KeptRow>& rows);
  // Fills the buffer with the target's record when it is to be written.
  bool TakeTarget(uint32_t mmsi, int64_t& t);
  void TakeOwn(std::vector<KeptRow>& rows);
  void CopyOwn(const Target& own, uint8_t state, int64_t& t, uint32_t& mmsi, std::string& name);
  void CopyOwnStatic(const Target& own, uint32_t& mmsi);
  void TakeStatics(const std::vector<uint32_t>& mmsis, bool ownStatic, std::vector<KeptRow>& rows);
  void TakeOwnStatic(std::vector<KeptRow>& rows);

  std::vector<uint8_t> buffer_;
  int32_t ownLat_ = kUnknownMicroDeg;
  int32_t ownLon_ = kUnknownMicroDeg;
  double ownX_ = 0;
  double ownY_ = 0;
};

void Writer::KeepRow(KeptRow row) {
  if (uncommitted_.size() >= kMaxUncommittedRows) {
    uncommitted_.pop_front();
    ++dropped_;
  }
  uncommitted_.push_back(std::move(row));
}

// SQLite opens a file it cannot write (a read-only file, disk or mount when
// the day was opened) for reading only, and that connection refuses every
// write however writable the file becomes; one whose file was moved or
// deleted refuses them too. Either needs the day opened again; a full disk
// or a missing journal passes on the same connection.
bool RefusesWrites(const HistoryDb& db) {
  if (!db.IsOpen()) return false;
  return sqlite3_db_readonly(db.db(), "main") == 1 || (sqlite3_errcode(db.db()) & 0xFF) == SQLITE_READONLY;
}

void Writer::MarkLost() {
  if (!lost_) retryAtS_ = NowSeconds() + kRetryLostRowsS;
  lost_ = true;
  if (RefusesWrites(db_)) reopen_ = true;
}

void Writer::CloseDayRefusingWrites() {
  if (!std::exchange(reopen_, false) || !db_.IsOpen()) return;
  // Nothing it holds went in: the kept rows are all written again.
  if (InTransaction(db_)) db_.Exec("rollback");
  db_.Close();
  openDay_ = -1;
  dayEnd_ = -1;
}

void Writer::SayHomeGone() {
  if (homeGoneSaid_) return;
  const std::string gone = HeldAppFolderGone();
  if (gone.empty()) return;
  homeGoneSaid_ = true;
  LogLine("history: " + gone + ": the track of the rest of the run is not stored; nothing is made at its old place" +
          " (the latest rows are kept should the home come back)");
}

void Writer::SayWriteFailed() {
  if (failureSaid_) return;
  failureSaid_ = true;
  // No day file could be opened because the home went: that line said it.
  if (!db_.IsOpen() && homeGoneSaid_) return;
  // Closed: the day file could not be opened or made, and says why. Open:
  // the reason its writes fail, as the system gave it.
  std::string why = db_.IsOpen()
                        ? "cannot write " + db_.path() + ": " + StoreWriteWatch::Instance().WhyNotWritten(db_.db())
                        : db_.failure();
  if (why.empty()) why = "no day file could be named for the rows' time";
  LogLine("history: " + why + "; keeping the rows to write again");
}

bool Writer::Write(const KeptRow& row) {
  switch (row.kind) {
    case KeptRow::kOwn: return db_.AddOwnRow(row.t, row.d);
    case KeptRow::kOther: return db_.AddOtherRow(row.mmsi, row.t, row.d);
    case KeptRow::kStatic: return db_.PutStatic(row.mmsi, row.d);
  }
  return false;
}

void Writer::Put(KeptRow row) {
  const int64_t t = row.t;
  // Kept before its day is made sure of: a switch of day commits the day
  // before, and this row waits then too.
  KeepRow(std::move(row));
  if (!lost_ && EnsureDay(t)) {
    // A row that did not go in (no journal could be made: no free inode) is
    // not in the commit either; a failed statement (a full disk) can roll
    // the whole transaction back. Either way the pass's rows are kept and
    // all written again. The switch's commit left this row, of another
    // day, last.
    if (!Write(uncommitted_.back()) || !InTransaction(db_)) MarkLost();
  } else {
    MarkLost();  // no day file could be opened: try again later
  }
  if (lost_) SayWriteFailed();
}

void Writer::WriteLostRows(bool force) {
  if (!lost_ || (!force && NowSeconds() < retryAtS_)) return;
  CloseDayRefusingWrites();
  lost_ = false;
  rewriting_.swap(uncommitted_);
  while (!rewriting_.empty()) {
    KeptRow row = std::move(rewriting_.front());
    rewriting_.pop_front();
    Put(std::move(row));
  }
}

bool Writer::KeepsRowsOf(int64_t day, int64_t end) const {
  const auto inDay = [day, end](const KeptRow& r) { return r.t >= day && r.t < end; };
  return std::any_of(uncommitted_.begin(), uncommitted_.end(), inDay) ||
         std::any_of(rewriting_.begin(), rewriting_.end(), inDay);
}

bool Writer::Commit() {
  if (InTransaction(db_) && !lost_ && CommitDay(db_)) {
    const int64_t day = openDay_;
    const int64_t end = dayEnd_;
    uncommitted_.erase(std::remove_if(uncommitted_.begin(), uncommitted_.end(),
                                      [day, end](const KeptRow& r) { return r.t >= day && r.t < end; }),
                       uncommitted_.end());
    // The day file is written again only once none of its kept rows waits:
    // another write reaching it (its tables' counts at close) says nothing.
    if (!KeepsRowsOf(day, end)) StoreWriteWatch::Instance().Returned(db_.db());
    if (failureSaid_ && uncommitted_.empty() && rewriting_.empty()) {
      if (dropped_ == 0) {
        LogLine("history: writes work again; every kept row is written");
      } else {
        LogLine("history: writes work again; the " + std::to_string(dropped_) + " oldest rows could not be kept");
      }
      failureSaid_ = false;
      dropped_ = 0;
    }
    return true;
  }
  if (InTransaction(db_)) {
    if (!lost_) return false;  // still open with its rows: the next pass commits them
    db_.Exec("rollback");      // part of the rows went alone; all are written again
  }
  if (!uncommitted_.empty()) {
    MarkLost();
    SayWriteFailed();
  }
  return false;
}

void Writer::LoadKeptDays() {
  std::set<std::string> stems;
  ListFiles(stems);
  const int64_t now = NowSeconds();
  for (const std::string& stem : stems) {
    if (stem.size() != 8) continue;
    const int64_t midnight = DayStartOfStem(stem);
    if (midnight >= 0 && now - midnight <= kKeepAgeS) kept_.insert(stem);
  }
}

bool Writer::EnsureDay(int64_t t) {
  if (DayHolds(t)) return true;
  // The day ends with a commit of its own; one left open would be rolled back
  // by closing the file, so its rows are written again later.
  if (openDay_ >= 0 && !Commit() && InTransaction(db_)) {
    db_.Exec("rollback");
    MarkLost();
  }
  if (!OpenDay(db_, openDay_, t)) {
    SayHomeGone();
    return false;
  }
  homeGoneSaid_ = false;
  dayEnd_ = LocalMidnight(openDay_ + kDayS + kDstMarginS);
  kept_.insert(FileStem(db_.path()));
  return true;
}

bool Sampler::TakeTarget(uint32_t mmsi, int64_t& t) {
  const int64_t receptionStart = State().receptionStartS.load();
  TargetRegistry& reg = g_targetRegistry;
  MutexLock lock(reg.mutex);
  const Target* target = reg.Find(mmsi);
  if (target == nullptr || receptionStart <= kReceptionGapS) return false;
  if (target->time <= receptionStart - kReceptionGapS) return false;
  if (!IsValidPosition(ownLat_, ownLon_)) return false;
  const Mercator& proj = NavMercator();
  const double rangeM = std::hypot(target->x - ownX_, target->y - ownY_) * proj.ParallelRadius(ownLat_ / 1e6) / proj.a;
  if (!(rangeM <= kRecordRangeM)) return false;
  buffer_.clear();
  target->WriteDynamic(buffer_);
  t = target->time;
  return true;
}

void Sampler::TakeTargets(const std::vector<uint32_t>& mmsis, std::vector<KeptRow>& rows) {
  for (const uint32_t mmsi : mmsis) {
    int64_t t = 0;
    if (!TakeTarget(mmsi, t)) continue;
    rows.push_back(KeptRow{KeptRow::kOther, mmsi, t, buffer_, {}});
  }
}

// The own ship's record as one pass writes it. REQUIRES: the own-ship mutex
// is held.
void Sampler::CopyOwn(const Target& own, uint8_t state, int64_t& t, uint32_t& mmsi, std::string& name) {
  if (own.time <= 0) return;
  own.WriteOwnDynamic(state, buffer_);
  t = own.time;
  mmsi = own.mmsi;
  name.assign(own.name, strnlen(own.name, sizeof own.name));
  ownLat_ = own.lat;
  ownLon_ = own.lon;
  ownX_ = own.x;
  ownY_ = own.y;
}

void Sampler::TakeOwn(std::vector<KeptRow>& rows) {
  int64_t t = 0;
  uint32_t mmsi = kNoMmsi;
  std::string name;
  buffer_.clear();
  {
    MutexLock lock(g_ownShip.mutex);
    CopyOwn(g_ownShip.record, g_ownShip.state.load(), t, mmsi, name);
  }
  if (buffer_.empty()) return;
  rows.push_back(KeptRow{KeptRow::kOwn, mmsi, t, buffer_, std::move(name)});
}

// Fills the buffer with the own ship's static record when it is to be
// written. REQUIRES: the own-ship mutex is held.
void Sampler::CopyOwnStatic(const Target& own, uint32_t& mmsi) {
  const bool described = own.name[0] != '\0' || (own.length > 0 && own.width > 0);
  if (own.mmsi == 0 || own.mmsi == kNoMmsi || !described) return;
  own.WriteStatic(buffer_);
  mmsi = own.mmsi;
}

void Sampler::TakeOwnStatic(std::vector<KeptRow>& rows) {
  buffer_.clear();
  uint32_t mmsi = kNoMmsi;
  {
    MutexLock lock(g_ownShip.mutex);
    CopyOwnStatic(g_ownShip.record, mmsi);
  }
  if (!buffer_.empty()) rows.push_back(KeptRow{KeptRow::kStatic, mmsi, kOpenDay, buffer_, {}});
}

void Sampler::TakeStatics(const std::vector<uint32_t>& mmsis, bool ownStatic, std::vector<KeptRow>& rows) {
  TargetRegistry& reg = g_targetRegistry;
  for (const uint32_t mmsi : mmsis) {
    buffer_.clear();
    {
      MutexLock lock(reg.mutex);
      const Target* target = reg.Find(mmsi);
      if (target == nullptr) continue;
      if (target->name[0] == '\0' && (target->length == 0 || target->width == 0)) continue;
      target->WriteStatic(buffer_);
    }
    rows.push_back(KeptRow{KeptRow::kStatic, mmsi, kOpenDay, buffer_, {}});
  }
  if (ownStatic) TakeOwnStatic(rows);
}

void Sampler::Take(const Changes& changes, std::vector<KeptRow>& rows) {
  // The own ship first: a target is measured from the own position this
  // pass took, and the first pass knows none before it.
  if (changes.ownPosition) TakeOwn(rows);
  TakeTargets(changes.positions, rows);
  TakeStatics(changes.statics, changes.ownStatic, rows);
}

void Writer::Prune() {
  if (kept_.size() <= kKeptDays) return;
  const std::string oldest = *kept_.begin();
  if (db_.IsOpen() && FileStem(db_.path()) == oldest) return;
  const std::string path = DayFilePath(oldest);
  if (path.empty()) return;  // the home moved away: its days are not ours to prune
  DeletePath(ToWide(path));
  // The side file names the ships of that day only: it goes with it.
  DeletePath(ToWide(path + ".txt"));
  kept_.erase(kept_.begin());
}

void Writer::Place(KeptRow row) {
  if (row.kind == KeptRow::kStatic && row.t == kOpenDay) {
    if (openDay_ < 0) return;  // statics go into a day a row opened
    row.t = openDay_;
  }
  const bool own = row.kind == KeptRow::kOwn;
  const uint32_t mmsi = row.mmsi;
  const int64_t t = row.t;
  std::string name = own ? std::move(row.name) : std::string();
  Put(std::move(row));
  if (own && DayHolds(t)) db_.ships.Put(mmsi, name);
}

void Writer::Batch(std::deque<KeptRow>& rows) {
  BeginDay(db_);
  WriteLostRows();
  while (!rows.empty()) {
    KeptRow row = std::move(rows.front());
    rows.pop_front();
    Place(std::move(row));
  }
  Commit();
  Prune();
}

void Writer::SayStallOver(int64_t waitedMs) {
  RecorderState& state = State();
  if (!state.stallSaid.exchange(false)) return;
  const uint64_t dropped = state.TakeDroppedWaiting();
  dropped_ += dropped;
  LogLine("history: the disk answers again after " + std::to_string((waitedMs + 500) / 1000) +
          " s; the rows kept meanwhile are written" +
          (dropped == 0 ? std::string() : " (the " + std::to_string(dropped) + " oldest could not be kept)"));
}

void Writer::Run() {
  LoadKeptDays();
  RecorderState& state = State();
  std::deque<KeptRow> rows;
  uint64_t through = 0;
  while (state.TakeRows(rows, through)) {
    const int64_t startedMs = MsSinceStart();
    state.writingSinceMs.store(startedMs);
    Batch(rows);
    state.writingSinceMs.store(0);
    SayStallOver(MsSinceStart() - startedMs);
    state.RowsDone(through);
  }
  // The last commit may wait for the disk too: the stop says so.
  state.writingSinceMs.store(MsSinceStart());
  if (lost_) {
    BeginDay(db_);
    WriteLostRows(true);
  }
  if (InTransaction(db_)) Commit();
  state.writingSinceMs.store(0);
  dropped_ += state.TakeDroppedWaiting();
  if (!uncommitted_.empty()) {
    LogLine("history: " + std::to_string(uncommitted_.size()) +
            " rows could not be committed before the recorder stopped");
  }
  state.lostAtStop.store(uncommitted_.size() + dropped_);
  CloseDay(db_);
}

// A write that has waited this long for the disk (a frozen file system, a
// stick that stalls) is said once; the rows go on being kept meanwhile.
constexpr int64_t kStallSaidMs = 5000;

void SayStall() {
  RecorderState& state = State();
  const int64_t since = state.writingSinceMs.load();
  if (since == 0 || MsSinceStart() - since < kStallSaidMs || state.stallSaid.exchange(true)) return;
  LogLine("history: writing the track has waited " + std::to_string((MsSinceStart() - since) / 1000) +
          " s for the disk; what arrives meanwhile is kept (at most " + std::to_string(kMaxUncommittedRows) +
          " rows) and written once it answers");
}

void WriterThread() {
  pthread_setname_np(pthread_self(), "pelorin-histwr");
  Writer writer;
  writer.Run();
}

// The sampler: takes what the notifications marked, hands it to the writer
// thread, and watches that writer for a disk that holds it.
void RecorderThread() {
  pthread_setname_np(pthread_self(), "pelorin-record");
  RecorderState& state = State();
  state.lostAtStop.store(0);
  state.stallSaid.store(false);
  std::thread writer(WriterThread);
  Sampler sampler;
  Changes changes;
  std::vector<KeptRow> rows;
  while (state.TakeChanges(changes)) {
    sampler.Take(changes, rows);
    state.PushRows(rows);
    SayStall();
  }
  state.SamplerEnded();
  writer.join();
  state.threadEnded.store(true);
}

}  // namespace

bool OpenDay(HistoryDb& db, int64_t& openDay, int64_t timeS) {
  if (openDay >= 0) CommitDay(db);
  CloseDay(db);
  openDay = -1;
  const int64_t midnight = LocalMidnight(timeS);
  if (midnight < 0) return false;
  const std::string stem = DayStem(midnight);
  if (stem.empty() || !db.OpenDayForRecording(DayFilePath(stem))) return false;
  // The recorder says the day's return itself, once its kept rows are in.
  StoreWriteWatch::Instance().LeaveReturnToWriter(db.db());
  // A replay that can be run again need not wait for the disk at each
  // commit; its journal is emptied in place rather than unlinked, which
  // would flush the folder each time. The day is flushed as it closes.
  if (!State().syncedCommits.load()) {
    db.Exec("PRAGMA synchronous=OFF");
    db.Exec("PRAGMA journal_mode=TRUNCATE");
  }
  openDay = midnight;
  BeginDay(db);
  return true;
}

void StartRecorder() {
  RecorderState& state = State();
  if (state.running.load()) return;
  state.Forget();
  state.lastOwnS.store(0);
  state.receptionStartS.store(0);
  HistoryFolder();
  state.threadEnded.store(false);
  state.thread = std::thread(RecorderThread);
  state.running.store(true);
  SetRecorderSink(&state);
}

uint64_t StopRecorder() {
  RecorderState& state = State();
  if (!state.running.load()) return 0;
  SetRecorderSink(nullptr);
  state.AskStop();
  // The rows still coming are written however long the disk takes; a
  // writer it keeps waiting is said once, as the end's wait for the disk.
  while (!state.threadEnded.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int64_t since = state.writingSinceMs.load();
    const int64_t waitedMs = since == 0 ? 0 : MsSinceStart() - since;
    if (waitedMs >= kEndWaitSaidMs) SayTheEndWaitsForTheDisk("writing the track", waitedMs);
  }
  state.thread.join();
  state.lastOwnS.store(0);
  state.receptionStartS.store(0);
  state.running.store(false);
  state.Forget();
  return state.lostAtStop.exchange(0);
}

bool RecorderRunning() { return State().running.load(); }

void WaitRecorderIdle() {
  if (State().running.load()) State().WaitIdle();
}

size_t PendingTargets() { return State().PendingTargets(); }

void SetSyncedCommits(bool synced) { State().syncedCommits.store(synced); }

void SetCommitObserver(std::function<void(const CommitReport&)> observer) {
  RecorderState& state = State();
  MutexLock lock(state.observerMutex);
  state.observer = std::move(observer);
}

}  // namespace Velmar::History
