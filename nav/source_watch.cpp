/*
 * Turns the link changes and sentence traffic of one data source into a limited number of log
 * lines. Link events first call CatchUp, which closes an expired window and notes silence, and
 * then LinkLine, which either says the change or counts it for a later summary. Frame and Received
 * feed the silence detection. The public methods take mutex_; the helpers Say, CatchUp,
 * NoteSilence, LinkLine, Roll and Summary rely on their caller holding it.
 */
#include "nav/source_watch.h"

#include <utility>

#include "core/clock.h"
#include "core/log.h"
#include "net/net_manager.h"

namespace Velmar {

namespace {

int64_t NowMs() { return GetClock().SteadyMs(); }

// "1 time", "2 times".
std::string Count(uint64_t n, const char* unit) { return std::to_string(n) + " " + unit + (n == 1 ? "" : "s"); }

}  // namespace

SourceWatch::SourceWatch(std::string what, bool sentences) : what_(std::move(what)), sentences_(sentences) {}

std::string TcpSourceName(const std::string& host, uint16_t port) { return "tcp:" + host + ":" + std::to_string(port); }

void SayConnected(SourceWatch& watch, NetCli* client) {
  std::string host;
  uint16_t port = 0;
  // The name is followed before the connection is noted, because a new name resets the state and
  // would otherwise wipe out the connection.
  if (NetManager::Instance().GetAddress(client, host, port)) watch.Follow(TcpSourceName(host, port));
  watch.Connected();
}

void SourceWatch::Follow(const std::string& name) {
  {
    // The lock ends with this block because Start takes mutex_ itself. An unchanged name keeps all
    // counters, while a stopped watch starts afresh even under its old name.
    MutexLock lock(mutex_);
    if (watching_ && name_ == name) return;
  }
  Start(name);
}

void SourceWatch::Start(const std::string& name) {
  MutexLock lock(mutex_);
  name_ = name;
  watching_ = true;
  up_ = false;
  everUp_ = false;
  quietConnect_ = false;
  unreachable_.clear();
  // Silence is counted from the start of watching, so a source that never sends anything is
  // reported too.
  lastTakenMs_ = NowMs();
  silent_ = false;
  bytesSinceTaken_ = 0;
  refusedSinceTaken_ = 0;
  windowOpen_ = false;
  linesInWindow_ = 0;
  held_ = Held{};
}

void SourceWatch::Stop() {
  MutexLock lock(mutex_);
  watching_ = false;
}

std::string SourceWatch::watchedName() const {
  MutexLock lock(mutex_);
  return watching_ ? name_ : std::string();
}

void SourceWatch::SetLogSink(LogSink sink) {
  MutexLock lock(mutex_);
  sink_ = std::move(sink);
}

void SourceWatch::Say(const std::string& text) {
  // After Stop the other methods still update the state, but no line comes out. The sink is called
  // with mutex_ held and so must not call back into this watch.
  if (!watching_) return;
  const std::string line = what_ + " " + name_ + text;
  if (sink_) {
    sink_(line);
  } else {
    LogLine(line);
  }
}

void SourceWatch::Connected() {
  MutexLock lock(mutex_);
  // Catching up comes before up_ changes, so a summary that is due describes the link as it was
  // until this event.
  const int64_t now = CatchUp();
  unreachable_.clear();
  if (up_) return;
  const bool first = !everUp_;
  up_ = true;
  everUp_ = true;
  // Attempt dropped a working link without a line, so the connection that follows it is not
  // announced either.
  if (quietConnect_) {
    quietConnect_ = false;
    return;
  }
  LinkLine(Change::kConnected, first ? " connected" : " connected again", {}, now);
}

void SourceWatch::Lost(const std::string& reason) {
  MutexLock lock(mutex_);
  const int64_t now = CatchUp();
  if (!up_) return;
  up_ = false;
  LinkLine(Change::kLost, " lost: " + reason + " (trying again)", reason, now);
}

void SourceWatch::Unreachable(const std::string& reason) {
  MutexLock lock(mutex_);
  const int64_t now = CatchUp();
  // Attempts repeat every few seconds: a failure is said when it changes.
  quietConnect_ = false;
  up_ = false;
  // Connected clears unreachable_, so the same reason is said again once a connection has come in
  // between.
  if (reason == unreachable_) return;
  unreachable_ = reason;
  LinkLine(Change::kUnreachable, " cannot be reached: " + reason + " (trying again)", reason, now);
}

void SourceWatch::Attempt() {
  MutexLock lock(mutex_);
  const int64_t now = CatchUp();
  // A new attempt matters only while the link counts as up. It then restarts the silence count, so
  // the pause for reconnecting is not charged to the source.
  if (!up_) return;
  up_ = false;
  quietConnect_ = true;
  lastTakenMs_ = now;
  silent_ = false;
  bytesSinceTaken_ = 0;
  refusedSinceTaken_ = 0;
}

void SourceWatch::Received(size_t bytes) {
  MutexLock lock(mutex_);
  bytesSinceTaken_ += bytes;
}

void SourceWatch::Frame(bool taken) {
  MutexLock lock(mutex_);
  const int64_t now = NowMs();
  if (!taken) {
    // Counted before the silence check, so that the message includes this sentence.
    ++refusedSinceTaken_;
    NoteSilence(now);
    return;
  }
  lastTakenMs_ = now;
  bytesSinceTaken_ = 0;
  refusedSinceTaken_ = 0;
  if (!silent_) return;
  silent_ = false;
  Say(": valid sentences again");
}

void SourceWatch::Check() {
  MutexLock lock(mutex_);
  CatchUp();
}

int64_t SourceWatch::CatchUp() {
  const int64_t now = NowMs();
  Roll(now);
  NoteSilence(now);
  return now;
}

void SourceWatch::NoteSilence(int64_t nowMs) {
  // One silence gives one line: silent_ stays set until a valid sentence, a reconnect attempt or a
  // new start clears it.
  if (!sentences_ || silent_ || nowMs - lastTakenMs_ < kSilenceMs) return;
  silent_ = true;
  std::string what;
  if (bytesSinceTaken_ == 0) {
    what = "nothing received";
  } else {
    what = std::to_string(bytesSinceTaken_) + " bytes received, ";
    what += refusedSinceTaken_ == 0 ? "no sentence in them" : Count(refusedSinceTaken_, "sentence") + " refused";
  }
  Say(": no valid sentence for " + std::to_string(kSilenceMs / 1000) + " s (" + what + ")");
}

void SourceWatch::LinkLine(Change change, const std::string& text, const std::string& reason, int64_t nowMs) {
  // The window opens with the first change, not on a fixed clock. Changes beyond its line limit
  // are counted in held_, with the latest reason for each kind of failure.
  if (!windowOpen_) {
    windowOpen_ = true;
    windowStartMs_ = nowMs;
    linesInWindow_ = 0;
  }
  if (linesInWindow_ < kLinkLinesPerWindow) {
    ++linesInWindow_;
    Say(text);
    return;
  }
  switch (change) {
    case Change::kConnected: ++held_.connected; break;
    case Change::kLost:
      ++held_.lost;
      held_.lostReason = reason;
      break;
    case Change::kUnreachable:
      ++held_.unreachable;
      held_.unreachableReason = reason;
      break;
  }
}

void SourceWatch::Roll(int64_t nowMs) {
  if (!windowOpen_ || nowMs - windowStartMs_ < kWindowMs) return;
  // A window that held nothing back closes, and the next change gets the full allowance of lines
  // again.
  if (!held_.Any()) {
    windowOpen_ = false;
    return;
  }
  Say(Summary());
  held_ = Held{};
  // The source still flaps: the next window only sums up.
  windowStartMs_ = nowMs;
  linesInWindow_ = kLinkLinesPerWindow;
}

std::string SourceWatch::Summary() const {
  std::string text = ": " + Count(uint64_t(held_.lost + held_.unreachable + held_.connected), "more change") + " in " +
                     std::to_string(kWindowMs / 1000) + " s:";
  const char* sep = " ";
  if (held_.lost > 0) {
    // The inner brackets build a std::string first, since two plain character pointers cannot be
    // added.
    text += sep + ("lost " + Count(uint64_t(held_.lost), "time")) + " (last: " + held_.lostReason + ")";
    sep = ", ";
  }
  if (held_.unreachable > 0) {
    text += sep + ("not reached " + Count(uint64_t(held_.unreachable), "time")) + " (last: " + held_.unreachableReason +
            ")";
    sep = ", ";
  }
  if (held_.connected > 0) text += sep + ("connected again " + Count(uint64_t(held_.connected), "time"));
  text += up_ ? "; connected now" : "; not connected now";
  return text;
}

}  // namespace Velmar
