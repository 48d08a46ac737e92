#pragma once

// The table of misbehaviours every long-lived link (a NetCli whose peer the
// program keeps talking to) is held to, with a loopback peer that plays each
// row and the run that checks the rules of the table: while its peer
// misbehaves for 30 s the link says so once in the log with the peer's
// address and why, within 35 s; it calls the peer sparingly meanwhile (the
// network thread's growing wait); once the peer answers well it is in use
// again within 45 s and says so; and it says each state of a link in the
// order the link went through them, and never says it up while the peer
// misbehaves.
//
// A link takes part through its column (LinkColumn): the bytes its peer
// sends for the rows played by bytes alone, how its peer answers well and
// plays the link's own refusals, what its watch says for each row, and its
// client. A row the link has no case of is left out of its table
// (RowsOf). The program clock is a ManualClock the run moves a second at a
// time; after each step it waits until the network thread, the peer and the
// client's owner have followed (Settle), so nothing depends on how fast the
// machine runs them.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "net/net_manager.h"
#include "net/source_watch.h"
#include "tests/support/http_test_peers.h"
#include "tests/support/log_lines.h"
#include "tests/support/net_thread_support.h"

namespace Velmar::test {

// The rows of the table.
enum class LinkMisbehaviour : uint8_t {
  kGarbage,           // bytes that are no message of the link, on each connection
  kDeepNesting,       // one message nested a million deep
  kTrickle,           // the start of a reply that announces 1 MiB, then a byte a second
  kCloseAfterAccept,  // each connection closed as soon as it is taken
  kSilent,            // each connection taken and never sent anything
  kRefusedLogin,      // the link's login refused, each time
  kBadToken,          // a token issued that is no token
  kWrongAnswer,       // a reply that answers another request than the one asked
  kDeepAfterLogin,    // the login answered, and behind it in the same write a message nested one level too deep
  kStrayAfterLogin,   // the login answered, and behind it in the same write a reply to nothing asked
};

inline constexpr LinkMisbehaviour kLinkMisbehaviours[] = {
    LinkMisbehaviour::kGarbage,          LinkMisbehaviour::kDeepNesting, LinkMisbehaviour::kTrickle,
    LinkMisbehaviour::kCloseAfterAccept, LinkMisbehaviour::kSilent,      LinkMisbehaviour::kRefusedLogin,
    LinkMisbehaviour::kBadToken,         LinkMisbehaviour::kWrongAnswer, LinkMisbehaviour::kDeepAfterLogin,
    LinkMisbehaviour::kStrayAfterLogin,
};

inline const char* LinkMisbehaviourName(LinkMisbehaviour m) {
  switch (m) {
    case LinkMisbehaviour::kGarbage: return "Garbage";
    case LinkMisbehaviour::kDeepNesting: return "DeepNesting";
    case LinkMisbehaviour::kTrickle: return "Trickle";
    case LinkMisbehaviour::kCloseAfterAccept: return "CloseAfterAccept";
    case LinkMisbehaviour::kSilent: return "Silent";
    case LinkMisbehaviour::kRefusedLogin: return "RefusedLogin";
    case LinkMisbehaviour::kBadToken: return "BadToken";
    case LinkMisbehaviour::kWrongAnswer: return "WrongAnswer";
    case LinkMisbehaviour::kDeepAfterLogin: return "DeepAfterLogin";
    case LinkMisbehaviour::kStrayAfterLogin: return "StrayAfterLogin";
  }
  return "";
}

// How many bytes the head of a trickled reply announces.
inline constexpr uint32_t kTrickleAnnouncedBytes = 1u << 20;
// How deep the nested message goes.
inline constexpr uint32_t kDeepNestingLevels = 1000000;

// One long-lived link's column of the table: its peer and its client.
class LinkColumn {
 public:
  virtual ~LinkColumn() = default;

  // --- the peer

  // What the peer sends for a row it plays by bytes alone, at once on each
  // connection: the garbage, the nested message (kDeepNestingLevels deep),
  // the head of a reply announcing kTrickleAnnouncedBytes (the rest then
  // comes a byte a second). Empty for the other rows.
  virtual std::string PeerBytes(LinkMisbehaviour m) const = 0;
  // Serves one connection as the peer answering well (no row) or playing one
  // of the link's own rows (a refusal, a bad token, a wrong answer, a message
  // too deep behind the login), until the client closes it or stop is set.
  virtual void ServePeer(int fd, std::optional<LinkMisbehaviour> row, const std::atomic<bool>& stop) = 0;

  // --- the client and its watch

  // How the watch names the peer on 127.0.0.1:port ("cloud data service
  // tcp:127.0.0.1:PORT").
  virtual std::string WatchedName(uint16_t port) const = 0;
  // How the line the watch says for the row begins after the name
  // (" answers wrongly: ..."), or empty when the link has no such case: the
  // row is left out.
  virtual std::string Said(LinkMisbehaviour m) const = 0;
  // What the watch says after the name once the link is in use again.
  virtual std::string SaidBack() const = 0;
  // Starts the client against 127.0.0.1:port; its watch says its lines into
  // sink.
  virtual void Start(uint16_t port, SourceWatch::LogSink sink) = 0;
  // One turn of the client's owner, for a client whose owner takes what it
  // received on its own thread (the cloud's tick); nothing by default.
  virtual void Turn() {}
  // True once the client uses the link (logged in, a frame taken).
  virtual bool InUse() = 0;
  virtual void Stop() = 0;
};

// The rows the column has a case of.
inline std::vector<LinkMisbehaviour> RowsOf(const LinkColumn& link) {
  std::vector<LinkMisbehaviour> rows;
  for (const LinkMisbehaviour m : kLinkMisbehaviours) {
    if (!link.Said(m).empty()) rows.push_back(m);
  }
  return rows;
}

// A loopback peer that plays one row of the table on every connection until
// told to answer well; each connection is served on a thread of its own.
class MisbehavingLinkServer {
 public:
  MisbehavingLinkServer(LinkColumn& link, LinkMisbehaviour row)
      : link_(link),
        row_(row),
        server_([this](int fd, int) { Serve(fd); }, http_test::ScriptedServer::Serving::kConcurrently) {}
  ~MisbehavingLinkServer() { stop_ = true; }  // before the connection threads are joined
  MisbehavingLinkServer(const MisbehavingLinkServer&) = delete;
  MisbehavingLinkServer& operator=(const MisbehavingLinkServer&) = delete;

  uint16_t port() const { return server_.port(); }
  int connections() const { return server_.connections(); }
  // Moves whenever the peer took or sent bytes or a connection came or went.
  uint64_t traffic() const { return traffic_.load() + uint64_t(server_.connections()) + finished_.load(); }
  // True while no connection is in the midst of sending its row's bytes.
  bool Quiet() const { return sending_.load() == 0; }
  // Connections taken from now on are served well.
  void AnswerWell() { well_ = true; }
  // Sends the next byte of each reply that trickles.
  void Trickle() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const int fd : trickling_) {
      if (WriteAll(fd, "t", 1)) ++traffic_;
    }
  }

 private:
  void Serve(int fd) {
    if (well_.load()) {
      link_.ServePeer(fd, std::nullopt, stop_);
    } else {
      Play(fd);
    }
    ++finished_;
  }
  void Play(int fd) {
    switch (row_) {
      case LinkMisbehaviour::kCloseAfterAccept: return;
      case LinkMisbehaviour::kGarbage:
      case LinkMisbehaviour::kDeepNesting:
      case LinkMisbehaviour::kTrickle: {
        ++sending_;
        const std::string bytes = link_.PeerBytes(row_);
        const bool sent = WriteAll(fd, bytes);
        --sending_;
        if (!sent) return;
        traffic_ += bytes.size();
        if (row_ == LinkMisbehaviour::kTrickle) {
          std::lock_guard<std::mutex> lock(mutex_);
          trickling_.insert(fd);
        }
        Drain(fd);
        std::lock_guard<std::mutex> lock(mutex_);
        trickling_.erase(fd);
        return;
      }
      case LinkMisbehaviour::kSilent: Drain(fd); return;
      default: link_.ServePeer(fd, row_, stop_); return;
    }
  }
  // Reads and forgets what comes until the client closes or the peer stops.
  void Drain(int fd) {
    char buf[4096];
    while (!stop_.load()) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
      if (n > 0) traffic_ += uint64_t(n);
    }
  }

  LinkColumn& link_;
  const LinkMisbehaviour row_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> well_{false};
  std::atomic<uint64_t> traffic_{0};
  std::atomic<uint64_t> finished_{0};
  std::atomic<int> sending_{0};
  std::mutex mutex_;
  std::set<int> trickling_;           // mutex_
  http_test::ScriptedServer server_;  // last: its threads use the members above
};

// What became of one row.
struct LinkTableOutcome {
  std::string name;               // how the watch names the peer, first in each of its lines
  std::string said;               // how the line the misbehaviour is said with begins
  std::string saidBack;           // the line the link's return is to be said with
  int saidAtS = -1;               // program second the misbehaviour was first said
  int callsWhileMisbehaving = 0;  // connections in the 30 s the peer misbehaved
  size_t linesWhileMisbehaving = 0;  // lines said before the peer answered well
  int inUseAfterS = -1;           // seconds after the peer answered well until the link was in use
  std::vector<std::string> lines;
  std::vector<int64_t> lineMs;  // the program clock's reading as each line was said
};

// Runs one row: the peer misbehaves for misbehaveS program seconds, then
// answers well for at most recoverS. clock is the test's program clock.
inline LinkTableOutcome RunLinkTableRow(LinkColumn& link, LinkMisbehaviour row, ManualClock& clock, int misbehaveS = 30,
                                        int recoverS = 45) {
  LinkTableOutcome outcome;
  LogLines lines;
  MisbehavingLinkServer peer(link, row);
  NetManager& net = NetManager::Instance();
  // Waits until a cycle of the network thread begun after now has ended,
  // the client's owner has taken what came, and the peer is quiet.
  const auto settle = [&] {
    for (int round = 0; round < 1000; ++round) {
      if (!WaitFor([&] { return peer.Quiet(); }, 60000)) return;
      const uint64_t before = peer.traffic() + lines.Count();
      const uint64_t cycle = net.cycles();
      if (!WaitFor([&] { return net.cycles() >= cycle + 2; }, 60000)) return;
      link.Turn();
      if (peer.traffic() + lines.Count() == before) return;
    }
  };
  outcome.name = link.WatchedName(peer.port());
  outcome.said = outcome.name + link.Said(row);
  outcome.saidBack = outcome.name + link.SaidBack();
  const std::string& said = outcome.said;
  // Each line with the moment it was said: the clock stands still while a
  // step settles, so lines of one step share it.
  std::mutex stampMutex;
  std::vector<int64_t> stamps;
  link.Start(peer.port(), [&, keep = lines.Sink()](const std::string& line) {
    std::lock_guard<std::mutex> lock(stampMutex);
    keep(line);
    stamps.push_back(GetClock().SteadyMs());
  });
  for (int s = 0; s <= misbehaveS; ++s) {
    settle();
    if (outcome.saidAtS < 0 && lines.Has(said)) outcome.saidAtS = s;  // the name begins every line
    if (s == misbehaveS) break;
    clock.AdvanceMs(1000);
    peer.Trickle();
  }
  outcome.callsWhileMisbehaving = peer.connections();
  outcome.linesWhileMisbehaving = lines.Count();
  peer.AnswerWell();
  for (int s = 0; s <= recoverS; ++s) {
    settle();
    if (link.InUse()) {
      outcome.inUseAfterS = s;
      break;
    }
    clock.AdvanceMs(1000);
    peer.Trickle();
  }
  link.Stop();
  std::lock_guard<std::mutex> lock(stampMutex);
  outcome.lines = lines.Lines();
  outcome.lineMs = stamps;
  return outcome;
}

// Whether the line says the link came up, or that it ended.
inline bool SaysLinkUp(const LinkTableOutcome& o, const std::string& line) {
  return line == o.saidBack || line == o.saidBack + " again";
}
inline bool SaysLinkEnded(const LinkTableOutcome& o, const std::string& line) {
  if (line.rfind(o.name, 0) != 0) return false;
  for (const char* end : {" lost: ", " cannot be reached: ", " answers wrongly: ", " stalls: "}) {
    if (line.compare(o.name.size(), std::string(end).size(), end) == 0) return true;
  }
  return false;
}

// The rules of the table, the same for every link and row: said once, with
// the peer's address and why, within the 30 s; the peer called at most four
// times meanwhile (the growing wait: attempts more than 5, 10, 20 s apart);
// in use again within 45 s of answering well, and that said.
inline void ExpectLinkTableRules(const LinkTableOutcome& o) {
  EXPECT_GE(o.saidAtS, 0) << "never said: " << o.said;
  EXPECT_EQ(
      std::count_if(o.lines.begin(), o.lines.end(), [&](const std::string& l) { return l.rfind(o.said, 0) == 0; }), 1)
      << o.said;
  EXPECT_GE(o.callsWhileMisbehaving, 1);
  EXPECT_LE(o.callsWhileMisbehaving, 4);
  EXPECT_GE(o.inUseAfterS, 0) << "not in use within 45 s of answering well";
  EXPECT_NE(std::find(o.lines.begin(), o.lines.end(), o.saidBack), o.lines.end()) << o.saidBack;
  // While the peer misbehaves the link is never said up: every row's
  // misbehaviour comes before the link is proven or in the read that would
  // prove it, which is judged whole first.
  for (size_t i = 0; i < o.linesWhileMisbehaving && i < o.lines.size(); ++i) {
    EXPECT_FALSE(SaysLinkUp(o, o.lines[i])) << "\"" << o.lines[i] << "\" said while the peer misbehaved";
  }
  // Each state in the order it happened: no new link comes up at the very
  // moment one ended (the growing wait lies between), so a link said up
  // right after an end is one whose login or answer was handled after it
  // had ended.
  for (size_t i = 1; i < o.lines.size() && i < o.lineMs.size(); ++i) {
    if (!SaysLinkUp(o, o.lines[i])) continue;
    for (size_t j = 0; j < i; ++j) {
      EXPECT_FALSE(o.lineMs[j] == o.lineMs[i] && SaysLinkEnded(o, o.lines[j]))
          << "\"" << o.lines[i] << "\" said after \"" << o.lines[j] << "\" at the same moment";
    }
  }
  // Every line for the record, on failure.
  if (::testing::Test::HasFailure()) {
    std::string all;
    for (const std::string& line : o.lines) all += "\n  " + line;
    ADD_FAILURE() << "the lines said:" << all;
  }
}

}  // namespace Velmar::test
