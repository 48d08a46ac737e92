/*
 * Turns connection events and HTTP outcomes into log lines, leaving out repeats and summing up
 * floods. The free functions name the source, sort out how a request failed and call a
 * SourceWatch. Its link events lock mutex_, do nothing while suspended, let CatchUp say what time
 * has made due, and only then change the state and hand news to LinkLine, which says it or holds
 * it for Roll. CheckAll drives the same path for watches without events. Start or Follow must name
 * the source first, since Say is silent until then.
 */
#include "net/source_watch.h"

#include <set>
#include <utility>

#include "core/clock.h"
#include "core/log.h"
#include "core/server_address.h"
#include "net/http_cli.h"
#include "net/net_manager.h"

namespace Velmar {

namespace {

int64_t NowMs() { return GetClock().SteadyMs(); }

// Every watch that exists, for CheckAll. A watch leaves it as it is
// destroyed, which waits for a sweep under way.
struct WatchRegistry {
  // Lock order: this mutex first, then a watch's own, as CheckAll takes them.
  Mutex mutex;
  std::set<SourceWatch*> watches GUARDED_BY(mutex);
};

WatchRegistry& Registry() {
  // Never destroyed: the process-wide watches outlive every static.
  static WatchRegistry& registry = *new WatchRegistry();
  return registry;
}

// "1 time", "2 times".
std::string Count(uint64_t n, const char* unit) { return std::to_string(n) + " " + unit + (n == 1 ? "" : "s"); }

}  // namespace

SourceWatch::SourceWatch(std::string what, bool sentences, Kind kind)
    : what_(std::move(what)), sentences_(sentences), kind_(kind) {
  // Registering comes after the members are initialized, because a sweep on another thread may
  // call Check as soon as the lock is released.
  WatchRegistry& registry = Registry();
  MutexLock lock(registry.mutex);
  registry.watches.insert(this);
}

SourceWatch::~SourceWatch() {
  WatchRegistry& registry = Registry();
  MutexLock lock(registry.mutex);
  registry.watches.erase(this);
}

void SourceWatch::CheckAll() {
  WatchRegistry& registry = Registry();
  MutexLock lock(registry.mutex);
  for (SourceWatch* watch : registry.watches) watch->Check();
}

std::string TcpSourceName(const std::string& host, uint16_t port) { return "tcp:" + ServerAddress{host, port}.Text(); }

std::string HttpSourceName(const std::string& host, uint16_t port, bool tls) {
  return (tls ? "https://" : "http://") + ServerAddress{host, port}.Text();
}

void FollowClient(SourceWatch& watch, NetCli* client) {
  std::string host;
  uint16_t port = 0;
  // Without an address from the manager the watch keeps the name it had.
  if (NetManager::Instance().GetAddress(client, host, port)) watch.Follow(TcpSourceName(host, port));
}

void SayConnected(SourceWatch& watch, NetCli* client) {
  // Following comes first: a new name goes through Start, which would wipe the connected state if
  // it ran after Connected.
  FollowClient(watch, client);
  watch.Connected();
}

void FollowRequest(SourceWatch& watch, const HttpCli& request) {
  watch.Follow(HttpSourceName(request.host, request.port, request.tls));
}

namespace {

// How a failed request fared: one rule for the log and the tools alike.
enum class RequestFailure : uint8_t { kCancelled, kStalled, kRefused, kUnreachable };

// The order of the tests decides: a stalled request with status 200 counts as stalled, not
// refused, and a cancelled one is nothing else, whatever its other fields say.
RequestFailure ClassifyFailure(const HttpCli& request) {
  if (request.Cancelled()) return RequestFailure::kCancelled;  // the program gave the request up
  if (request.stalled) return RequestFailure::kStalled;
  if (request.status >= 0 || request.replied) return RequestFailure::kRefused;
  return RequestFailure::kUnreachable;
}

std::string AskedAndWhy(const std::string& asked, const HttpCli& request) {
  return asked.empty() ? request.failure : asked + ": " + request.failure;
}

}  // namespace

void SayRequestFailed(SourceWatch& watch, const HttpCli& request, const std::string& asked) {
  switch (ClassifyFailure(request)) {
    case RequestFailure::kCancelled: return;
    case RequestFailure::kStalled: watch.Stalled(AskedAndWhy(asked, request)); return;
    case RequestFailure::kRefused: watch.Refused(AskedAndWhy(asked, request)); return;
    // The asked text is left out here, so different requests that fail for the same reason share
    // one key in Failure and give one line.
    case RequestFailure::kUnreachable: watch.Unreachable(request.failure); return;
  }
}

std::string RequestFailureText(const HttpCli& request, const std::string& asked) {
  const std::string server = HttpSourceName(request.host, request.port, request.tls);
  switch (ClassifyFailure(request)) {
    case RequestFailure::kCancelled: return "cancelled";
    case RequestFailure::kStalled: return server + " stalls: " + AskedAndWhy(asked, request);
    case RequestFailure::kRefused: return server + " answers wrongly: " + AskedAndWhy(asked, request);
    case RequestFailure::kUnreachable: return server + " cannot be reached: " + request.failure;
  }
  // Reached only by a value outside the enumeration; every named case returns above.
  return request.failure;
}

void SayAnswered(SourceWatch& watch, const std::string& refusal) {
  if (refusal.empty()) {
    watch.Connected();
  } else {
    watch.Refused(refusal);
  }
}

std::string StatusRefusal(const std::string& asked, int32_t status) {
  return asked + ": HTTP status " + std::to_string(status);
}

void SourceWatch::Follow(const std::string& name) {
  {
    MutexLock lock(mutex_);
    // The same name leaves a suspension in place, while another name goes through Start, which
    // lifts it. After Stop even the same name starts afresh, as watching_ is false.
    if (watching_ && name_ == name) return;
  }
  Start(name);
}

// Changes still held for a summary are dropped unsaid, since they belong to the source before. The
// log sink stays.
void SourceWatch::Start(const std::string& name) {
  MutexLock lock(mutex_);
  name_ = name;
  watching_ = true;
  suspended_ = false;
  everUp_ = false;
  standing_ = Standing{};
  ForgetLink();
  windowOpen_ = false;
  linesInWindow_ = 0;
  held_ = Held{};
}

SourceWatch::Standing SourceWatch::LastStanding() const {
  MutexLock lock(mutex_);
  return standing_;
}

namespace {

std::string ReportText(const SourceWatch::Report& change) {
  using State = SourceWatch::State;
  switch (change.state) {
    case State::kNothingYet: return "was not heard from";
    case State::kConnected: return "answers";
    case State::kLost: return "was lost: " + change.reason;
    case State::kUnreachable: return "was not reached: " + change.reason;
    case State::kRefused: return "answers wrongly: " + change.reason;
    case State::kStalled: return "stalls: " + change.reason;
  }
  return {};
}

}  // namespace

std::string SourceWatch::StandingText(const Standing& standing) {
  const bool wentAfter = standing.last.state == State::kUnreachable && standing.reached.state != State::kNothingYet;
  if (wentAfter) return ReportText(standing.reached) + "; then " + ReportText(standing.last);
  return ReportText(standing.last);
}

void SourceWatch::Stand(State state, const std::string& reason) {
  standing_.last = Report{state, reason};
  // An unreachable report leaves reached alone, so StandingText can still tell what the source did
  // before it went.
  if (state != State::kUnreachable) standing_.reached = standing_.last;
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

// The text brings its own separator: " connected" follows the name directly, ": ..." begins a
// remark. Events still update the state while nothing is watched; only the line is dropped here.
void SourceWatch::Say(const std::string& text) {
  if (!watching_) return;
  Write(what_ + " " + name_ + text);
}

void SourceWatch::Note(const std::string& news) {
  MutexLock lock(mutex_);
  Write(what_ + (watching_ ? " " + name_ : std::string()) + ": " + news);
}

// Runs with mutex_ held, so a sink that calls back into the same watch would try to take it a
// second time.
void SourceWatch::Write(const std::string& line) {
  // Names and reasons come from outside: the line stays one line.
  const std::string quoted = QuoteControls(line);
  if (sink_) {
    sink_(quoted);
  } else {
    LogLine(quoted);
  }
}

void SourceWatch::Connected() {
  MutexLock lock(mutex_);
  if (suspended_) return;
  // Runs before up_ changes, so a summary due now describes the link as it stood before this
  // event.
  const int64_t now = CatchUp();
  failure_.clear();
  Stand(State::kConnected, {});
  if (up_) return;
  // everUp_ survives Resume, so a link that was up before a suspension comes back as "connected
  // again".
  const bool first = !everUp_;
  up_ = true;
  everUp_ = true;
  // Returns before lastTakenMs_ is set: a frame server's silence runs on through the program's own
  // reconnection. Last frame at 0 s, closed at 20 s, back at 21 s: the silence is still said at 30
  // s.
  if (quietConnect_) {
    quietConnect_ = false;
    return;
  }
  // A server's silence counts from a link it brought up, not from its
  // failures before.
  if (kind_ == Kind::kFrames) lastTakenMs_ = now;
  const char* word = kind_ == Kind::kRequests ? " answers" : " connected";
  LinkLine(Change::kConnected, std::string(word) + (first ? "" : " again"), {}, now);
}

const char* SourceWatch::RetryNote() const { return kind_ == Kind::kRequests ? "" : " (trying again)"; }

void SourceWatch::Lost(const std::string& reason) {
  MutexLock lock(mutex_);
  if (suspended_) return;
  const int64_t now = CatchUp();
  // A loss counts only for a link that was up. failure_ is empty then, because Connected cleared
  // it, so the first failed attempt after the loss gets a line too.
  if (!up_) return;
  up_ = false;
  Stand(State::kLost, reason);
  LinkLine(Change::kLost, " lost: " + reason + RetryNote(), reason, now);
}

void SourceWatch::Unreachable(const std::string& reason) {
  MutexLock lock(mutex_);
  if (suspended_) return;
  const std::string text = " cannot be reached: " + reason + RetryNote();
  // Noted before Failure, which may drop the line as a repeat; LastStanding must know the change
  // either way.
  Stand(State::kUnreachable, reason);
  Failure(Change::kUnreachable, text, reason, text);
}

void SourceWatch::Refused(const std::string& reason) {
  MutexLock lock(mutex_);
  if (suspended_) return;
  const std::string text = " answers wrongly: " + reason + RetryNote();
  Stand(State::kRefused, reason);
  Failure(Change::kRefused, text, reason, text);
}

void SourceWatch::Stalled(const std::string& reason) {
  MutexLock lock(mutex_);
  if (suspended_) return;
  // Each stall has figures of its own (how far the reply got): it is the
  // stalling that is worth a line, once.
  Stand(State::kStalled, reason);
  Failure(Change::kStalled, " stalls: " + reason + RetryNote(), reason, " stalls");
}

void SourceWatch::Failure(Change change, const std::string& text, const std::string& reason, const std::string& key) {
  const int64_t now = CatchUp();
  // Attempts repeat every few seconds: a failure is said when it changes.
  quietConnect_ = false;
  up_ = false;
  if (key == failure_) return;
  // Only the latest key is kept: reasons A, A, B, A make three changes, the second A being dropped
  // without even being counted for a summary.
  failure_ = key;
  LinkLine(change, text, reason, now);
}

void SourceWatch::Attempt() {
  MutexLock lock(mutex_);
  if (suspended_) return;
  const int64_t now = CatchUp();
  // A retry after a loss or failure ends here, so quietConnect_ stays unset and the connection
  // that follows is said.
  if (!up_) return;
  up_ = false;
  quietConnect_ = true;
  // A server that takes connections and sends nothing stays silent across
  // them; a source of sentences starts afresh on its new link.
  if (kind_ == Kind::kFrames) return;
  lastTakenMs_ = now;
  silent_ = false;
  bytesSinceTaken_ = 0;
  refusedSinceTaken_ = 0;
}

void SourceWatch::Received(size_t bytes) {
  MutexLock lock(mutex_);
  if (suspended_) return;
  // Bytes alone do not end a silence; they only give NoteSilence its wording.
  bytesSinceTaken_ += bytes;
}

void SourceWatch::Frame(bool taken) {
  MutexLock lock(mutex_);
  if (suspended_) return;
  const int64_t now = NowMs();
  if (!taken) {
    // Counted before NoteSilence, so that a silence said now includes this sentence.
    ++refusedSinceTaken_;
    NoteSilence(now);
    return;
  }
  // A taken frame restarts the count without looking at the time passed: if it comes after 40 s
  // and no event or Check noticed the silence meanwhile, neither the silence nor its end is said.
  lastTakenMs_ = now;
  bytesSinceTaken_ = 0;
  refusedSinceTaken_ = 0;
  if (!silent_) return;
  silent_ = false;
  Say(kind_ == Kind::kFrames ? " sends again" : ": valid sentences again");
}

void SourceWatch::Check() {
  MutexLock lock(mutex_);
  if (suspended_) return;
  CatchUp();
}

void SourceWatch::Suspend(const std::string& why) {
  MutexLock lock(mutex_);
  if (!watching_ || suspended_) return;
  // Lines already due must come out before "suspended", as nothing is said after it.
  CatchUp();
  Say(" suspended for " + why);
  suspended_ = true;
}

void SourceWatch::Resume() {
  MutexLock lock(mutex_);
  if (!suspended_) return;
  suspended_ = false;
  // Set before Say, which would drop the line if Stop had been called during the suspension.
  watching_ = true;
  Say(" resumed");
  // The program closed the link: its return is news, and so is any failure.
  ForgetLink();
}

// The line budget and held changes are not touched: after Resume, a window from before the
// suspension still ends with its summary.
void SourceWatch::ForgetLink() {
  up_ = false;
  quietConnect_ = false;
  failure_.clear();
  lastTakenMs_ = NowMs();
  silent_ = false;
  bytesSinceTaken_ = 0;
  refusedSinceTaken_ = 0;
}

int64_t SourceWatch::CatchUp() {
  const int64_t now = NowMs();
  // Rolling first puts the summary of an ended window ahead of a silence noticed at the same
  // moment.
  Roll(now);
  NoteSilence(now);
  return now;
}

bool SourceWatch::CountsSilence() const {
  if (kind_ == Kind::kFrames) return up_ || quietConnect_;  // connected, or closed by the program itself
  return sentences_;
}

void SourceWatch::NoteSilence(int64_t nowMs) {
  // Due at exactly kSilenceMs. silent_ then blocks repeats until a frame is taken or the count is
  // started afresh.
  if (!CountsSilence() || silent_ || nowMs - lastTakenMs_ < kSilenceMs) return;
  silent_ = true;
  if (kind_ == Kind::kFrames) {
    Say(" sends nothing for " + std::to_string(kSilenceMs / 1000) + " s");
    return;
  }
  std::string what;
  if (bytesSinceTaken_ == 0) {
    what = "nothing received";
  } else {
    what = std::to_string(bytesSinceTaken_) + " bytes received, ";
    // With 1200 bytes and 3 refusals the line ends "(1200 bytes received, 3 sentences refused)".
    what += refusedSinceTaken_ == 0 ? "no sentence in them" : Count(refusedSinceTaken_, "sentence") + " refused";
  }
  Say(": no valid sentence for " + std::to_string(kSilenceMs / 1000) + " s (" + what + ")");
}

// Callers run CatchUp first with the same time, so a window that is over has been closed or
// renewed before this change is counted.
void SourceWatch::LinkLine(Change change, const std::string& text, const std::string& reason, int64_t nowMs) {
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
  // The enumerator is the array index: a new Change needs a larger kChangeKinds and a place in
  // Summary.
  const size_t kind = static_cast<size_t>(change);
  ++held_.count[kind];
  held_.lastReason[kind] = reason;
}

void SourceWatch::Roll(int64_t nowMs) {
  if (!windowOpen_ || nowMs - windowStartMs_ < kWindowMs) return;
  if (!held_.Any()) {
    windowOpen_ = false;
    return;
  }
  Say(Summary());
  held_ = Held{};
  // The source still flaps: the next window only sums up.
  windowStartMs_ = nowMs;
  // The new window starts with its budget spent. Seven changes in the first minute give 4 lines
  // and, at 60 s, a summary of 3; one at 70 s is held and told at 120 s. If nothing more comes by
  // 180 s the window closes, and the next change is said at once.
  linesInWindow_ = kLinkLinesPerWindow;
}

int SourceWatch::Held::Changes() const {
  int changes = 0;
  for (const int n : count) changes += n;
  return changes;
}

// Two losses and one connection held give ": 3 more changes in 60 s: lost 2 times (last: timeout),
// connected again 1 time; connected now".
std::string SourceWatch::Summary() const {
  const int changes = held_.Changes();
  std::string text = ": " + Count(uint64_t(changes), "more change") + " in " + std::to_string(kWindowMs / 1000) + " s:";
  const char* sep = " ";
  // The failures in the order the summary names them, each with its last reason.
  const std::pair<Change, const char*> failures[] = {{Change::kLost, "lost "},
                                                     {Change::kUnreachable, "not reached "},
                                                     {Change::kRefused, "answered wrongly "},
                                                     {Change::kStalled, "stalled "}};
  for (const auto& [change, words] : failures) {
    const size_t kind = static_cast<size_t>(change);
    if (held_.count[kind] == 0) continue;
    // The inner parentheses build a std::string first; sep + words alone would add two pointers,
    // which does not compile.
    text += sep + (words + Count(uint64_t(held_.count[kind]), "time")) + " (last: " + held_.lastReason[kind] + ")";
    sep = ", ";
  }
  const bool requests = kind_ == Kind::kRequests;
  if (const int connected = held_.count[static_cast<size_t>(Change::kConnected)]; connected > 0) {
    text += sep + ((requests ? "answered again " : "connected again ") + Count(uint64_t(connected), "time"));
  }
  if (requests) {
    text += up_ ? "; answering now" : "; not answering now";
  } else {
    text += up_ ? "; connected now" : "; not connected now";
  }
  return text;
}

}  // namespace Velmar
