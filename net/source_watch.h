#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/mutex.h"
#include "core/thread_annotations.h"

namespace Velmar {

class HttpCli;
class NetCli;

// Says in the program's log how one input source or remote service fares,
// once per change: its link coming up ("connected"; after a loss or a failed
// attempt "connected again"), dropping ("lost: why"), failing to come up
// ("cannot be reached: why", once per new reason), and, for a source of
// sentences, no sentence taken for 30 s and sentences taken again.
//
// A link whose server answers in frames (the target server, Kind::kFrames)
// says when no frame has come for 30 s while it was connected ("sends
// nothing for 30 s") and when frames come again ("sends again"). The
// program's own closes of a quiet link (its idle limit) and the attempts
// after them do not restart that count: a server that takes each connection
// and never sends is said to be silent although every connection is new.
//
// A server asked one request at a time (the ships data server, the update
// server) is watched as Kind::kRequests: a request answered as it should be
// says "answers" ("answers again" after a failure), one that finds no server
// "cannot be reached: why", and one whose reply the program refuses (an
// error status, a reply of the wrong shape or beyond what the request can
// need) "answers wrongly: why", each failure once per new reason; one that
// held a request past its deadline (a reply that trickles or never comes)
// "stalls: why", once until it answers or fails otherwise. Such a server is
// asked again only when the program next needs it, so its lines do not say
// "(trying again)".
//
// Every line is one line: the control characters of names and reasons are
// quoted (QuoteControls, core/log.h).
//
// A flapping source must not flood the log: link lines are budgeted, at most
// kLinkLinesPerWindow in the kWindowMs that start with the first of them.
// Changes beyond the budget are counted and told in one summary line when
// the window is over, with the link's state at that moment; a source that
// still flaps then gets one summary per window, until a window passes
// without a change. The sentence lines need no budget: between "no valid
// sentence" and the next one lie at least kSilenceMs.
//
// Elapsed time is read from the program clock (core/clock.h), at each call:
// windows end and silences are noticed when an event or Check comes. Every
// watch that exists is checked by CheckAll, which the engine's housekeeping
// runs once a second: a summary is written when its window ends, and a
// silence when it has lasted, whether or not the source has another event.
// Any thread; every call takes the watch's own mutex, and the line is written
// under it.
class SourceWatch {
 public:
  // Receives one line for the log, without the program's name.
  using LogSink = std::function<void(const std::string& line)>;

  static constexpr int64_t kSilenceMs = 30000;
  static constexpr int64_t kWindowMs = 60000;
  static constexpr int kLinkLinesPerWindow = 4;

  // A link that its source keeps up and brings back by itself, a server
  // asked one request at a time, or a link whose server answers in frames.
  enum class Kind : uint8_t { kLink, kRequests, kFrames };

  // `what` begins every line ("position source"); `sentences` says whether
  // the source delivers sentences whose absence is worth a line.
  SourceWatch(std::string what, bool sentences, Kind kind = Kind::kLink);
  ~SourceWatch();
  SourceWatch(const SourceWatch&) = delete;
  SourceWatch& operator=(const SourceWatch&) = delete;

  // Starts watching the source called `name` ("tcp:host:port",
  // "serial:/dev/ttyUSB0"), forgetting everything about the one before. Says
  // nothing itself.
  void Start(const std::string& name) EXCLUDES(mutex_);
  // Starts watching `name` unless it is the source watched already (a
  // client that learns its address with each event).
  void Follow(const std::string& name) EXCLUDES(mutex_);
  // No more lines until the next Start (the program closed the source).
  void Stop() EXCLUDES(mutex_);
  // The name given to Start while watching; empty otherwise.
  std::string watchedName() const EXCLUDES(mutex_);

  void Connected() EXCLUDES(mutex_);
  // The link dropped without the program asking (the peer closed it, a
  // read failed, the device hung up); the source tries again.
  void Lost(const std::string& reason) EXCLUDES(mutex_);
  // An attempt to bring the link up failed; the source tries again. For a
  // server asked by requests: a request found no server to answer it.
  void Unreachable(const std::string& reason) EXCLUDES(mutex_);
  // The server answered, but the program refused the reply (reason says
  // what was asked and why); said once per new reason, as Unreachable.
  void Refused(const std::string& reason) EXCLUDES(mutex_);
  // The server held a request past its deadline (reason says what was
  // asked and how far the reply got); said once until the server answers
  // or fails in another way, whatever the figures of later stalls.
  void Stalled(const std::string& reason) EXCLUDES(mutex_);
  // A new attempt starts. A link still up was closed by the program itself
  // (a reconnection it asked for, a suspension, an idle close it expects):
  // that is no change worth a line, so the next Connected says nothing and
  // the silence is counted afresh.
  void Attempt() EXCLUDES(mutex_);
  // Bytes arrived, and one frame the source cut from them was taken by the
  // decoder or the parser (or refused). For Kind::kFrames every frame of the
  // server counts as taken.
  void Received(size_t bytes) EXCLUDES(mutex_);
  void Frame(bool taken) EXCLUDES(mutex_);
  // Says what the passing of time alone makes due (a silence, the end of a
  // window); the source calls it regularly, at least once a second.
  void Check() EXCLUDES(mutex_);
  // Checks every watch that exists, wherever it was made (a client's own, a
  // service's process-wide one). REQUIRES: no watch's mutex is held.
  static void CheckAll();

  // How the source stood at its last change since Start, for a tool's last
  // words: nothing heard yet, connected (answering), lost, not reached,
  // answering wrongly or stalling, with that change's reason, said or not;
  // and the last change that reached it (any but not reached), so that a
  // server that answered wrongly and then went is never said as one never
  // reached.
  enum class State : uint8_t { kNothingYet, kConnected, kLost, kUnreachable, kRefused, kStalled };
  struct Report {
    State state = State::kNothingYet;
    std::string reason;
  };
  struct Standing {
    Report last;
    Report reached;  // kNothingYet: never reached since Start
  };
  Standing LastStanding() const EXCLUDES(mutex_);
  // The standing in a few words: "was not reached: why", "answers wrongly:
  // why", "stalls: why", "was lost: why", "answers", "was not heard from";
  // one not reached after it was: "answers wrongly: why; then was not
  // reached: why".
  static std::string StandingText(const Standing& standing);

  // Says one line of news about the source, whatever its state and outside
  // the link budget: "storage service http://host:port: <news>", or without
  // a source watched "storage service: <news>".
  void Note(const std::string& news) EXCLUDES(mutex_);

  // Replaces the log (the program's, core/log.h) for this watch; null
  // restores it (tests).
  void SetLogSink(LogSink sink) EXCLUDES(mutex_);

  // The program pauses the source itself (why: "history playback"): says
  // "suspended for why" when watching a source not suspended already, and
  // from then on nothing, whatever the source is told, until Resume or
  // Start.
  void Suspend(const std::string& why) EXCLUDES(mutex_);
  // The program takes the suspended source back: says "resumed" (also when
  // it closed the source meanwhile, which then is watched again), and counts
  // the silence and the link afresh: the link coming up is said, so are its
  // failures, each once. Nothing when not suspended.
  void Resume() EXCLUDES(mutex_);

 private:
  enum class Change : uint8_t { kConnected, kLost, kUnreachable, kRefused, kStalled };
  static constexpr size_t kChangeKinds = 5;
  // Link changes held back beyond the budget, for the window's summary: how
  // many of each kind, and the reason of the last.
  struct Held {
    std::array<int, kChangeKinds> count{};
    std::array<std::string, kChangeKinds> lastReason;
    int Changes() const;
    bool Any() const { return Changes() > 0; }
  };

  // As if the link had never been seen: no failure held, silence counted
  // from now.
  void ForgetLink() REQUIRES(mutex_);
  // Whether the time passing now counts towards a silence.
  bool CountsSilence() const REQUIRES(mutex_);
  void Say(const std::string& text) REQUIRES(mutex_);
  // Writes a line to the sink or the log, kept to one line.
  void Write(const std::string& line) REQUIRES(mutex_);
  // Says a failure unless the one said last had the same key (its text,
  // or for a stall the mere fact); text is the line's end.
  void Failure(Change change, const std::string& text, const std::string& reason, const std::string& key)
      REQUIRES(mutex_);
  // What follows a failure's reason: how the source comes back.
  const char* RetryNote() const;
  // Says a link line within the budget, else holds it back.
  void LinkLine(Change change, const std::string& text, const std::string& reason, int64_t nowMs) REQUIRES(mutex_);
  // Ends a window that is over, with its summary when changes were held.
  void Roll(int64_t nowMs) REQUIRES(mutex_);
  void NoteSilence(int64_t nowMs) REQUIRES(mutex_);
  // Says what the time passed since the last call made due; returns now.
  int64_t CatchUp() REQUIRES(mutex_);
  std::string Summary() const REQUIRES(mutex_);

  const std::string what_;
  const bool sentences_;
  const Kind kind_;
  mutable Mutex mutex_;
  LogSink sink_ GUARDED_BY(mutex_);
  std::string name_ GUARDED_BY(mutex_);
  bool watching_ GUARDED_BY(mutex_) = false;
  bool up_ GUARDED_BY(mutex_) = false;
  bool everUp_ GUARDED_BY(mutex_) = false;
  bool quietConnect_ GUARDED_BY(mutex_) = false;  // the program closed the link last
  bool suspended_ GUARDED_BY(mutex_) = false;     // "suspended" said, "resumed" not yet
  std::string failure_ GUARDED_BY(mutex_);        // the key of the failure said last; empty once connected
  int64_t lastTakenMs_ GUARDED_BY(mutex_) = 0;    // a frame taken, or the start
  bool silent_ GUARDED_BY(mutex_) = false;        // "no valid sentence" said
  uint64_t bytesSinceTaken_ GUARDED_BY(mutex_) = 0;
  uint64_t refusedSinceTaken_ GUARDED_BY(mutex_) = 0;
  bool windowOpen_ GUARDED_BY(mutex_) = false;
  int64_t windowStartMs_ GUARDED_BY(mutex_) = 0;
  int linesInWindow_ GUARDED_BY(mutex_) = 0;
  Held held_ GUARDED_BY(mutex_);
  Standing standing_ GUARDED_BY(mutex_);
  // Notes the last change for LastStanding.
  void Stand(State state, const std::string& reason) REQUIRES(mutex_);
};

// The name of a source reached over TCP: "tcp:host:port" (an IPv6 host in
// brackets).
std::string TcpSourceName(const std::string& host, uint16_t port);
// The name of a server asked over HTTP: "http://host:port" or
// "https://host:port".
std::string HttpSourceName(const std::string& host, uint16_t port, bool tls);

// Watches the source the network client is registered for (a client learns
// its address only with the manager's events).
void FollowClient(SourceWatch& watch, NetCli* client);
// Says that the network client's connection came up, watching the source it
// is registered for.
void SayConnected(SourceWatch& watch, NetCli* client);

// Watches the server an HTTP request goes to (HttpSourceName of its host,
// port and TLS switch), before the request is performed.
void FollowRequest(SourceWatch& watch, const HttpCli& request);
// Says a request that failed (its OnError), `asked` naming what was asked
// ("block list"): nothing when it was cancelled; "stalls" when its deadline
// passed; "answers wrongly" when a response had begun (a reply refused for
// its size, one cut short, one that is no HTTP), else "cannot be reached",
// with the client's failure.
void SayRequestFailed(SourceWatch& watch, const HttpCli& request, const std::string& asked);
// A failed request in the words SayRequestFailed gives the log, after the
// server's name, for a tool's last words: "http://host:port stalls: asked:
// why", "… answers wrongly: asked: why", "… cannot be reached: why";
// "cancelled" for one the program gave up. An empty `asked` is left out.
std::string RequestFailureText(const HttpCli& request, const std::string& asked);
// Says the outcome of a completed request: it answers when refusal is empty,
// else it answers wrongly for that reason.
void SayAnswered(SourceWatch& watch, const std::string& refusal);
// "block list: HTTP status 500": why a reply of another status than the
// one wanted is refused.
std::string StatusRefusal(const std::string& asked, int32_t status);

}  // namespace Velmar
