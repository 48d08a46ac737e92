#include "nav/history_playback.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "core/feature_cursor.h"
#include "core/mutex.h"
#include "core/thread_annotations.h"
#include "core/time_util.h"
#include "nav/history_db.h"
#include "nav/history_files.h"
#include "nav/history_hooks.h"
#include "nav/history_recorder.h"
#include "nav/nav_projection.h"
#include "nav/own_ship.h"
#include "nav/target_registry.h"

namespace Velmar::History {

namespace {

constexpr auto kPaceWait = std::chrono::milliseconds(50);
constexpr int64_t kDayS = 86400;
// Empty recorded seconds up to this many play in time, so that "1x" stays
// real time through a fix lost for a while or a sparse own ship; a longer
// gap (the program was closed, the receiver was off) is crossed at once.
constexpr int64_t kGapPlayedInTimeS = 60;
constexpr int64_t kDstMarginS = 3 * 3600;  // past any daylight-saving shift

// The playback control block: commands write it, the thread writes progress.
struct PlaybackState {
  std::atomic<bool> running{false};
  std::atomic<bool> stop{false};
  std::atomic<bool> paused{false};
  std::atomic<bool> seek{false};
  std::atomic<bool> finished{false};
  std::atomic<int64_t> startTimeS{0};
  std::atomic<int64_t> firstTimeS{0};  // the day's first own record: 0 % ..
  std::atomic<int64_t> endTimeS{0};    // .. its last: 100 %
  std::atomic<int32_t> progress{0};
  std::atomic<uint8_t> speed{1};

  Mutex wakeMutex;
  CondVar wakeCv;
  bool wake GUARDED_BY(wakeMutex) = false;

  Mutex nameMutex;
  std::string fileName GUARDED_BY(nameMutex);
  std::set<std::string> listed GUARDED_BY(nameMutex);

  // The open day: OpenPlayback (with the thread stopped) and the thread.
  HistoryDb db;
  int64_t dayStartS = 0;  // its local midnight
  int64_t dayEndS = 0;    // the next local midnight
  std::thread thread;
  std::function<void(const AppliedRow&)> observer;      // set while stopped
  std::function<void(const PlayedStep&)> stepObserver;  // set while stopped
  bool recorderWasRunning = false;                  // commands' thread only
};

PlaybackState& State() {
  static PlaybackState state;
  return state;
}

void Wake() {
  PlaybackState& st = State();
  MutexLock lock(st.wakeMutex);
  st.wake = true;
  st.wakeCv.NotifyAll();
}

void WaitWhilePaused() {
  PlaybackState& st = State();
  while (st.paused.load() && !st.stop.load()) {
    MutexLock lock(st.wakeMutex);
    st.wakeCv.Wait(lock, [&st]() REQUIRES(st.wakeMutex) { return st.wake; });
    st.wake = false;
  }
}

int32_t ProgressAt(int64_t timeS) {
  const PlaybackState& st = State();
  const int64_t start = st.firstTimeS.load();
  const int64_t span = st.endTimeS.load() - start;
  if (span <= 0) return 0;
  const int64_t percent = (timeS - start) * 100 / span;
  return static_cast<int32_t>(percent < 0 ? 0 : percent > 100 ? 100 : percent);
}

// Moves the playback clock to a recorded time.
void SetClockTo(int64_t timeS) {
  SetPlaybackClockOffset(static_cast<int32_t>(timeS - PlaybackClockBase()));
  State().progress.store(ProgressAt(timeS));
}

// Sets every ship's "static record loaded" marker to not loaded.
void ForgetLoadedStatics() {
  {
    TargetRegistry& reg = g_targetRegistry;
    MutexLock lock(reg.mutex);
    for (const auto& t : reg.targets) t->dayStart = -1;
  }
  MutexLock lock(g_ownShip.mutex);
  g_ownShip.record.dayStart = -1;
}

// Loads a ship's static record from the day at its first appearance; a new
// name is the caller's to index. Playback thread, under the record's mutex.
void LoadStaticOnce(Target& target) {
  if (target.dayStart >= 0) return;
  target.dayStart = 0;
  FeatureCursor cursor;
  if (!State().db.FindStatic(cursor, target.mmsi) || !cursor.Next()) return;
  const std::span<const uint8_t> block = cursor.GetBlob("d");
  if (block.size() == kStaticBlockBytes) target.ReadStatic(block);
}

void Notify(bool own, int64_t timeS, const Target& target) {
  const auto& observer = State().observer;
  if (!observer) return;
  observer(AppliedRow{own, timeS, target.mmsi, target.lat, target.lon});
}

// The thread's two forward cursors and the rows they stand on.
class Player {
 public:
  void Run();

 private:
  enum Outcome { kExhausted, kSeek, kStop };

  void OpenCursors(int64_t fromS);
  void CloseCursors();
  static bool Fetch(FeatureCursor& cursor, bool& live, int64_t& timeS);
  // The time of the earlier current row, the own row's on a tie.
  // REQUIRES: a cursor is live.
  int64_t NextTime() const { return !othLive_ || (ownLive_ && ownT_ <= othT_) ? ownT_ : othT_; }
  Outcome PlayCursors();
  // Applies every row up to lastS in time order, own rows first on ties.
  Outcome ApplyWindow(int64_t lastS);
  // Waits until the wall clock passes the second stepStart; false on stop.
  bool Pace(int64_t stepStart);
  bool MoveToNextDay();
  void Finish() { State().finished.store(true); }

  FeatureCursor own_;
  FeatureCursor oth_;
  bool ownLive_ = false;
  bool othLive_ = false;
  int64_t ownT_ = 0;
  int64_t othT_ = 0;
};

bool Player::Fetch(FeatureCursor& cursor, bool& live, int64_t& timeS) {
  const PlaybackState& st = State();
  // A row dated outside the file's day is damage; played, a time near the
  // ends of the integer would stop the clock from ever reaching it.
  do {
    live = cursor.Next();
    timeS = live ? cursor.GetInt64("t") : 0;
  } while (live && (timeS < st.dayStartS || timeS >= st.dayEndS));
  if (!live) cursor.Close();
  return live;
}

void Player::OpenCursors(int64_t fromS) {
  HistoryDb& db = State().db;
  ownLive_ = db.QueryFrom("own", fromS, own_) && Fetch(own_, ownLive_, ownT_);
  othLive_ = db.QueryFrom("oth", fromS, oth_) && Fetch(oth_, othLive_, othT_);
}

void Player::CloseCursors() {
  own_.Close();
  oth_.Close();
  ownLive_ = othLive_ = false;
}

Player::Outcome Player::ApplyWindow(int64_t lastS) {
  PlaybackState& st = State();
  for (;;) {
    const bool ownDue = ownLive_ && ownT_ <= lastS && (!othLive_ || ownT_ <= othT_);
    const bool othDue = !ownDue && othLive_ && othT_ <= lastS;
    if (!ownDue && !othDue) return kExhausted;
    if (st.seek.load()) return kSeek;
    if (st.stop.load()) return kStop;
    if (ownDue) {
      ApplyOwnRow(own_, ownT_);
      SetClockTo(ownT_);
      Fetch(own_, ownLive_, ownT_);
    } else {
      ApplyOtherRow(oth_, othT_);
      SetClockTo(othT_);
      Fetch(oth_, othLive_, othT_);
    }
  }
}

bool Player::Pace(int64_t stepStart) {
  PlaybackState& st = State();
  while (NowSeconds() <= stepStart) {
    if (st.stop.load()) return false;
    MutexLock lock(st.wakeMutex);
    if (!st.wake) st.wakeCv.WaitFor(lock, kPaceWait, [&st]() REQUIRES(st.wakeMutex) { return st.wake; });
    st.wake = false;
  }
  return !st.stop.load();
}

// Each step plays the `speed` recorded seconds that follow the previous
// step's, so a wall-clock second shows `speed` seconds of the record and
// every recorded second plays in exactly one step. When more than a minute
// of recorded seconds ahead holds no row the gap is crossed at once: the
// step starts at the next recorded second instead.
Player::Outcome Player::PlayCursors() {
  PlaybackState& st = State();
  bool firstStep = true;
  int64_t stepFirstS = 0;
  while (ownLive_ || othLive_) {
    if (st.seek.load()) return kSeek;
    const int64_t speed = st.speed.load();
    const int64_t next = NextTime();
    if (firstStep || next - stepFirstS > kGapPlayedInTimeS) stepFirstS = next;
    firstStep = false;
    const PlayedStep step{stepFirstS, stepFirstS + speed - 1};
    SetClockTo(step.firstS);
    const int64_t stepStart = NowSeconds();
    const Outcome outcome = ApplyWindow(step.lastS);
    if (outcome != kExhausted) return outcome;
    if (st.stepObserver) st.stepObserver(step);
    stepFirstS += speed;
    if (!Pace(stepStart)) return kStop;
    if (st.paused.load()) WaitWhilePaused();
    if (st.stop.load()) return kStop;
  }
  return kExhausted;
}

bool Player::MoveToNextDay() {
  PlaybackState& st = State();
  std::string next;
  {
    MutexLock lock(st.nameMutex);
    const auto it = st.listed.upper_bound(st.fileName);
    if (it == st.listed.end()) return false;
    next = *it;
  }
  if (!OpenPlayback(next, 0, 0)) return false;
  ForgetLoadedStatics();
  return true;
}

void Player::Run() {
  PlaybackState& st = State();
  if (!st.db.IsOpen()) return Finish();
  bool pauseTest = true;
  for (;;) {
    if (pauseTest && st.paused.load()) WaitWhilePaused();
    if (st.stop.load()) return Finish();
    pauseTest = true;
    st.seek.store(false);
    OpenCursors(PlaybackClockBase() + PlaybackClockOffset());
    const Outcome outcome = PlayCursors();
    CloseCursors();
    if (outcome == kStop) return Finish();
    if (outcome == kSeek) {
      pauseTest = false;
      continue;
    }
    WaitWhilePaused();
    if (st.stop.load() || !MoveToNextDay()) return Finish();
  }
}

void PlaybackThread() {
  pthread_setname_np(pthread_self(), "pelorin-replay");
  Player player;
  player.Run();
}

// The date part of a listed name: its last eight characters when it holds a
// '_' (a prefix before the date), else the whole name.
std::string DateTextOf(const std::string& name) {
  if (name.find('_') != std::string::npos && name.size() > 8) return name.substr(name.size() - 8);
  return name;
}

}  // namespace

void EnterPlaybackMode() {
  PlaybackState& st = State();
  // Played-back data must never be recorded as today's.
  st.recorderWasRunning = RecorderRunning();
  StopRecorder();
  SetPlaybackMode(true, NowSeconds());
  st.paused.store(false);
  std::set<std::string> names;
  ListFiles(names);
  MutexLock lock(st.nameMutex);
  st.listed = std::move(names);
}

void LeavePlaybackMode() {
  StopPlayback();
  const bool wasPlaying = PlaybackMode();
  SetPlaybackMode(false, 0);
  PlaybackState& st = State();
  if (wasPlaying && st.recorderWasRunning) StartRecorder();
  st.recorderWasRunning = false;
}

bool OpenPlayback(const std::string& name, int hours, int minutes) {
  PlaybackState& st = State();
  st.db.Close();
  {
    MutexLock lock(st.nameMutex);
    st.fileName.clear();
    if (st.listed.count(name) == 0) return false;
  }
  const int64_t midnight = DayStartOfStem(DateTextOf(name));
  if (midnight < 0 || !st.db.OpenDay(DayFilePath(name), false)) return false;
  {
    MutexLock lock(st.nameMutex);
    st.fileName = name;
  }
  st.dayStartS = midnight;
  st.dayEndS = LocalMidnight(midnight + kDayS + kDstMarginS);
  const int64_t start = midnight + int64_t{hours} * 3600 + int64_t{minutes} * 60;
  st.startTimeS.store(start);
  // The position in the day spans its recorded time, so that a short
  // recording fills the whole slider; a day without own rows has an empty
  // span at the start.
  const std::string inDay =
      " from own WHERE t>=" + std::to_string(st.dayStartS) + " AND t<" + std::to_string(st.dayEndS);
  const int64_t last = st.db.QueryInt64("SELECT MAX(t)" + inDay);
  const bool recorded = last >= st.dayStartS;
  st.firstTimeS.store(recorded ? st.db.QueryInt64("SELECT MIN(t)" + inDay) : start);
  st.endTimeS.store(recorded ? last : start);
  SetClockTo(start);
  return true;
}

void StartPlayback() {
  PlaybackState& st = State();
  if (st.running.load()) return;
  st.stop.store(false);
  st.finished.store(false);
  st.thread = std::thread(PlaybackThread);
  st.running.store(true);
}

void StopPlayback() {
  PlaybackState& st = State();
  if (st.running.load()) {
    st.stop.store(true);
    Wake();
    st.thread.join();
    st.running.store(false);
    MutexLock lock(st.wakeMutex);
    st.wake = false;
  }
  st.db.Close();
}

namespace {

// What both play commands do before the rows play: any playback stopped, the
// day open, every ship's static record not yet loaded, the pause cleared.
bool PrepareToPlay(const std::string& name, int hours, int minutes) {
  StopPlayback();
  if (!OpenPlayback(name, hours, minutes)) return false;
  ForgetLoadedStatics();
  State().paused.store(false);
  return true;
}

}  // namespace

bool Play(const std::string& name, int hours, int minutes) {
  if (!PrepareToPlay(name, hours, minutes)) return false;
  Wake();
  StartPlayback();
  return true;
}

bool PlayToEndHere(const std::string& name, int hours, int minutes) {
  if (!PrepareToPlay(name, hours, minutes)) return false;
  PlaybackState& st = State();
  st.stop.store(false);
  st.finished.store(false);
  Player player;
  player.Run();
  return true;
}

void Pause() { State().paused.store(true); }

void Resume() {
  State().paused.store(false);
  Wake();
}

void Seek(int percent) {
  PlaybackState& st = State();
  const int64_t first = st.firstTimeS.load();
  const int64_t target = first + (st.endTimeS.load() - first) * percent / 100;
  SetPlaybackClockOffset(static_cast<int32_t>(target - PlaybackClockBase()));
  st.progress.store(percent);
  st.seek.store(true);
}

void SetSpeed(uint8_t speed) { State().speed.store(speed == 0 ? 1 : speed); }

bool PlaybackRunning() { return State().running.load(); }
bool PlaybackPaused() { return State().paused.load(); }
bool PlaybackFinished() { return State().finished.load(); }
int32_t PlaybackProgress() { return State().progress.load(); }
int64_t PlaybackStartTime() { return State().startTimeS.load(); }
int64_t PlaybackFirstTime() { return State().firstTimeS.load(); }
int64_t PlaybackEndTime() { return State().endTimeS.load(); }

std::string PlaybackFileName() {
  PlaybackState& st = State();
  MutexLock lock(st.nameMutex);
  return st.fileName;
}

std::set<std::string> PlaybackListedFiles() {
  PlaybackState& st = State();
  MutexLock lock(st.nameMutex);
  return st.listed;
}

int64_t HistoryQueryInt64(const std::string& sql) { return State().db.QueryInt64(sql); }

void ApplyOwnRow(FeatureCursor& cursor, int64_t timeS) {
  std::string oldName, newName;
  uint32_t mmsi = 0;
  {
    MutexLock lock(g_ownShip.mutex);
    Target& own = g_ownShip.record;
    // A record written while the own ship had no data carries nothing: skip
    // it rather than let the decoder wipe the own ship.
    const std::span<const uint8_t> block = cursor.GetBlob("d");
    if (block.size() != kOwnDynamicGpsBytes && block.size() != kOwnDynamicAisBytes) return;
    const uint8_t kind = own.ReadOwnDynamic(g_ownShip.state.load(), timeS, block, NavMercator());
    if (g_ownShip.fixedHeadingOn.load() != 0) g_ownShip.ApplyFixedHeading();
    g_ownShip.state.store(kind);
    // The day file keeps a rate of turn in every AIS row and cannot tell a 0
    // that stood for "not available": playback shows what was recorded.
    g_ownShip.rateOfTurnSent = kind == OwnShip::kFromAis;
    if (kind == OwnShip::kFromAis && own.dayStart < 0) {
      oldName = own.name;
      LoadStaticOnce(own);
      newName = own.name;
      mmsi = own.mmsi;
    }
    Notify(true, timeS, own);
  }
  // The own ship's name lives in the registry's name index; the two mutexes
  // are never held together.
  if (newName == oldName) return;
  MutexLock registryLock(g_targetRegistry.mutex);
  g_targetRegistry.RenameTarget(oldName, newName, mmsi);
}

void ApplyOtherRow(FeatureCursor& cursor, int64_t timeS) {
  const uint32_t mmsi = static_cast<uint32_t>(cursor.GetInt("i"));
  const std::span<const uint8_t> block = cursor.GetBlob("d");
  if (block.size() != kTargetDynamicBlockBytes) return;
  TargetRegistry& reg = g_targetRegistry;
  MutexLock lock(reg.mutex);
  Target* target = reg.GetOrCreate(mmsi);
  if (target == nullptr || !target->ApplyDynamic(timeS, block, NavMercator())) return;
  reg.ChangeNamed(*target, LoadStaticOnce);
  Notify(false, timeS, *target);
}

void SetRowObserver(std::function<void(const AppliedRow&)> observer) { State().observer = std::move(observer); }

void SetStepObserver(std::function<void(const PlayedStep&)> observer) { State().stepObserver = std::move(observer); }

}  // namespace Velmar::History
