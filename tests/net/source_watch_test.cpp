// The source watch's lines: one per change of the link and of the sentences,
// the budget of link lines per window with its summaries, on a clock the
// test moves.
#include "net/source_watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"

namespace Velmar {
namespace {

class SourceWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    watch_.SetLogSink([this](const std::string& line) { lines_.push_back(line); });
    watch_.Start("tcp:10.0.0.5:4001");
  }
  // The lines said since the last call.
  std::vector<std::string> Said() {
    std::vector<std::string> out;
    out.swap(lines_);
    return out;
  }
  void AdvanceMs(int64_t ms) { clock_.AdvanceMs(ms); }

  ScopedManualClock clock_;
  SourceWatch watch_{"position source", true};
  std::vector<std::string> lines_;
};

using Lines = std::vector<std::string>;
const std::string kName = "position source tcp:10.0.0.5:4001";

// What a tool says last of the source: its last change since Start, said
// or held back, and a source that answered wrongly, stalled or was lost
// before it went is never said as one never reached.
TEST_F(SourceWatchTest, TheStandingSaysTheLastChangeAndWhetherTheSourceWasEverReached) {
  using Step = std::function<void(SourceWatch&)>;
  const struct {
    const char* name;
    std::vector<Step> steps;
    std::string said;
  } cases[] = {
      {"nothing yet", {}, "was not heard from"},
      {"never reached",
       {[](SourceWatch& w) { w.Unreachable("Connection refused"); }},
       "was not reached: Connection refused"},
      {"answering wrongly, the same reason held back",
       {[](SourceWatch& w) { w.Refused("AUTH: ERR denied"); }, [](SourceWatch& w) { w.Refused("AUTH: ERR denied"); }},
       "answers wrongly: AUTH: ERR denied"},
      {"answering wrongly, then gone",
       {[](SourceWatch& w) { w.Refused("AUTH: ERR denied"); },
        [](SourceWatch& w) { w.Unreachable("Connection refused"); }},
       "answers wrongly: AUTH: ERR denied; then was not reached: Connection refused"},
      {"stalling",
       {[](SourceWatch& w) { w.Stalled("block list: nothing received for 30 s (1018 of 4000 bytes)"); }},
       "stalls: block list: nothing received for 30 s (1018 of 4000 bytes)"},
      {"connected, then lost",
       {[](SourceWatch& w) { w.Connected(); }, [](SourceWatch& w) { w.Lost("the peer closed the connection"); }},
       "was lost: the peer closed the connection"},
      {"answering again",
       {[](SourceWatch& w) { w.Refused("GET: no plan document"); }, [](SourceWatch& w) { w.Connected(); }},
       "answers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    watch_.Start("tcp:10.0.0.5:4001");  // forgets the case before
    for (const Step& step : c.steps) step(watch_);
    EXPECT_EQ(SourceWatch::StandingText(watch_.LastStanding()), c.said);
  }
}

TEST_F(SourceWatchTest, EachChangeOfTheLinkIsSaidOnce) {
  watch_.Unreachable("Connection refused");
  watch_.Unreachable("Connection refused");  // attempts repeat: said when the reason changes
  watch_.Unreachable("No route to host");
  EXPECT_EQ((Lines{kName + " cannot be reached: Connection refused (trying again)",
                   kName + " cannot be reached: No route to host (trying again)"}),
            Said());
  // The first connection of a source is "connected", even after failures.
  watch_.Connected();
  watch_.Connected();
  EXPECT_EQ((Lines{kName + " connected"}), Said());
  AdvanceMs(SourceWatch::kWindowMs);  // a fresh budget
  watch_.Frame(true);
  watch_.Lost("the peer closed the connection");
  watch_.Lost("the peer closed the connection");
  watch_.Unreachable("Connection refused");
  watch_.Connected();
  EXPECT_EQ((Lines{kName + " lost: the peer closed the connection (trying again)",
                   kName + " cannot be reached: Connection refused (trying again)", kName + " connected again"}),
            Said());
}

// A link the program closed itself (a reconnection it asked for, a
// suspension, an idle close it expects) comes back without a line, and its
// silence is counted afresh.
TEST_F(SourceWatchTest, ALinkTheProgramClosedComesBackQuietly) {
  watch_.Connected();
  Said();
  AdvanceMs(25000);
  watch_.Attempt();
  watch_.Attempt();
  watch_.Connected();
  AdvanceMs(25000);
  watch_.Check();
  EXPECT_TRUE(Said().empty());
  // A failure in between is a change, so is the connection after it.
  watch_.Attempt();
  watch_.Unreachable("Connection refused");
  watch_.Connected();
  EXPECT_EQ((Lines{kName + " cannot be reached: Connection refused (trying again)", kName + " connected again"}),
            Said());
}

TEST_F(SourceWatchTest, SilenceIsSaidOnceAndSoIsItsEnd) {
  watch_.Connected();
  Said();
  watch_.Received(500);
  for (int i = 0; i < 7; ++i) watch_.Frame(false);
  AdvanceMs(SourceWatch::kSilenceMs - 1);
  watch_.Check();
  EXPECT_TRUE(Said().empty());
  AdvanceMs(1);
  watch_.Check();
  watch_.Check();
  AdvanceMs(60000);
  watch_.Frame(false);
  EXPECT_EQ((Lines{kName + ": no valid sentence for 30 s (500 bytes received, 7 sentences refused)"}), Said());
  watch_.Frame(true);
  watch_.Frame(true);
  EXPECT_EQ((Lines{kName + ": valid sentences again"}), Said());

  struct Case {
    uint64_t bytes;
    int refused;
    const char* what;
  };
  for (const Case& c : {Case{0, 0, "nothing received"}, Case{2097152, 0, "2097152 bytes received, no sentence in them"},
                        Case{90, 1, "90 bytes received, 1 sentence refused"}}) {
    watch_.Received(c.bytes);
    for (int i = 0; i < c.refused; ++i) watch_.Frame(false);
    AdvanceMs(SourceWatch::kSilenceMs);
    watch_.Check();
    EXPECT_EQ((Lines{kName + ": no valid sentence for 30 s (" + c.what + ")"}), Said());
    watch_.Frame(true);
    Said();
  }
  // A source whose silence means nothing never says it.
  SourceWatch server("target server", false);
  server.SetLogSink([this](const std::string& line) { lines_.push_back(line); });
  server.Start("tcp:10.0.0.6:8001");
  AdvanceMs(10 * SourceWatch::kSilenceMs);
  server.Check();
  EXPECT_TRUE(Said().empty());
}

// At most kLinkLinesPerWindow link lines in a window; what the budget held
// back is summed up when the window is over, with the link as it is then.
TEST_F(SourceWatchTest, TheBudgetHoldsBackAndSumsUp) {
  watch_.Connected();
  watch_.Lost("the peer closed the connection");
  watch_.Connected();
  watch_.Lost("Connection reset by peer");
  AdvanceMs(1000);
  watch_.Unreachable("Connection refused");
  watch_.Connected();
  watch_.Lost("the peer closed the connection");
  EXPECT_EQ((Lines{kName + " connected", kName + " lost: the peer closed the connection (trying again)",
                   kName + " connected again", kName + " lost: Connection reset by peer (trying again)"}),
            Said());
  AdvanceMs(SourceWatch::kWindowMs - 1001);
  watch_.Frame(true);
  watch_.Check();
  EXPECT_TRUE(Said().empty());
  AdvanceMs(1);
  watch_.Check();
  EXPECT_EQ((Lines{kName + ": 3 more changes in 60 s: lost 1 time (last: the peer closed the connection), "
                           "not reached 1 time (last: Connection refused), connected again 1 time; not connected now"}),
            Said());
  // Nothing more happens: the next window ends without a line, and the
  // change after it is said at once.
  AdvanceMs(SourceWatch::kWindowMs);
  watch_.Frame(true);
  watch_.Check();
  watch_.Connected();
  EXPECT_EQ((Lines{kName + " connected again"}), Said());
}

// A source that drops ten times a second for five minutes writes its first
// four changes and then one summary a minute; once it holds, the last
// summary says so and the log is quiet until the next change.
TEST_F(SourceWatchTest, AFlappingSourceWritesOneSummaryAMinute) {
  std::vector<int64_t> lineMs;
  const int64_t startMs = GetClock().SteadyMs();
  watch_.SetLogSink([&](const std::string& line) {
    lines_.push_back(line);
    lineMs.push_back(GetClock().SteadyMs() - startMs);
  });
  for (int64_t t = 0; t < 5 * 60000; t += 50) {
    if ((t / 50) % 2 == 0) {
      watch_.Connected();
    } else {
      watch_.Lost("the peer closed the connection");
    }
    watch_.Frame(true);
    AdvanceMs(50);
  }
  watch_.Connected();
  for (int i = 0; i < 300; ++i) {
    watch_.Frame(true);
    watch_.Check();
    AdvanceMs(1000);
  }
  const Lines said = Said();
  ASSERT_EQ(4u + 6u, said.size());
  EXPECT_EQ(kName + " connected", said[0]);
  EXPECT_EQ(kName + " lost: the peer closed the connection (trying again)", said[3]);
  for (size_t i = 4; i < said.size(); ++i) {
    EXPECT_EQ(int64_t(i - 3) * 60000, lineMs[i]) << said[i];
  }
  EXPECT_EQ(kName +
                ": 1196 more changes in 60 s: lost 598 times (last: the peer closed the connection), "
                "connected again 598 times; not connected now",
            said[4]);
  EXPECT_EQ(kName +
                ": 1200 more changes in 60 s: lost 600 times (last: the peer closed the connection), "
                "connected again 600 times; not connected now",
            said[8]);
  EXPECT_EQ(kName + ": 1 more change in 60 s: connected again 1 time; connected now", said[9]);
  watch_.Lost("Connection reset by peer");
  EXPECT_EQ((Lines{kName + " lost: Connection reset by peer (trying again)"}), Said());
}

// A source the program pauses (the history playback) says so and, taken
// back, that it resumed; nothing in between, whatever the source is told,
// and its silence is counted from the return.
TEST_F(SourceWatchTest, ASuspensionIsSaidAsSuchAndSoIsTheReturn) {
  watch_.Connected();
  watch_.Frame(true);
  Said();
  watch_.Suspend("history playback");
  watch_.Suspend("history playback");  // said once
  AdvanceMs(25000);
  watch_.Lost("the peer closed the connection");
  watch_.Attempt();
  watch_.Received(10);
  watch_.Frame(false);
  AdvanceMs(10 * SourceWatch::kSilenceMs);
  watch_.Check();
  watch_.Resume();
  watch_.Resume();  // said once
  EXPECT_EQ((Lines{kName + " suspended for history playback", kName + " resumed"}), Said());
  // The link comes back, or fails, each said; the silence counts afresh.
  watch_.Attempt();
  watch_.Unreachable("Connection refused");
  watch_.Connected();
  AdvanceMs(SourceWatch::kSilenceMs - 1);
  watch_.Check();
  EXPECT_EQ((Lines{kName + " cannot be reached: Connection refused (trying again)", kName + " connected again"}),
            Said());
  AdvanceMs(1);
  watch_.Check();
  EXPECT_EQ((Lines{kName + ": no valid sentence for 30 s (nothing received)"}), Said());

  // A source the program closed while suspended (the serial port) is said
  // resumed all the same, and its opening again starts afresh.
  watch_.Suspend("history playback");
  watch_.Stop();
  watch_.Resume();
  watch_.Start("serial:/dev/ttyS2");
  watch_.Connected();
  EXPECT_EQ((Lines{kName + " suspended for history playback", kName + " resumed",
                   "position source serial:/dev/ttyS2 connected"}),
            Said());
  // Nothing is said of a source not watched, nor resumed unless suspended.
  watch_.Stop();
  watch_.Suspend("history playback");
  watch_.Resume();
  EXPECT_TRUE(Said().empty());
}

TEST_F(SourceWatchTest, AStoppedWatchSaysNothingAndAnotherSourceStartsAfresh) {
  watch_.Connected();
  Said();
  watch_.Stop();
  EXPECT_EQ("", watch_.watchedName());
  watch_.Lost("the peer closed the connection");
  AdvanceMs(10 * SourceWatch::kSilenceMs);
  watch_.Check();
  EXPECT_TRUE(Said().empty());

  watch_.Follow("tcp:10.0.0.7:4001");
  watch_.Connected();
  watch_.Follow("tcp:10.0.0.7:4001");  // the same source: nothing forgotten
  watch_.Connected();
  watch_.Follow("tcp:10.0.0.8:4001");
  watch_.Connected();
  EXPECT_EQ((Lines{"position source tcp:10.0.0.7:4001 connected", "position source tcp:10.0.0.8:4001 connected"}),
            Said());
  EXPECT_EQ("tcp:10.0.0.8:4001", watch_.watchedName());
}

// A server asked one request at a time says "answers" for a request
// answered as it should be, and each failure once per new reason, without
// "(trying again)": it is asked again only when the program needs it.
TEST_F(SourceWatchTest, AServerAskedByRequestsSaysEachChangeOnce) {
  SourceWatch watch("ships data server", false, SourceWatch::Kind::kRequests);
  watch.SetLogSink([this](const std::string& line) { lines_.push_back(line); });
  watch.Start(HttpSourceName("127.0.0.1", 18080, false));
  const std::string name = "ships data server http://127.0.0.1:18080";
  watch.Refused("block list: HTTP status 500");
  watch.Refused("block list: HTTP status 500");  // the next start: the same
  watch.Unreachable("cannot connect: Connection refused");
  watch.Unreachable("cannot connect: Connection refused");
  watch.Refused("block list: HTTP status 500");  // back to the old failure: a change
  watch.Connected();                             // its first answer, as a link's first connection
  watch.Connected();
  watch.Refused("block list: reply of more than 1 MiB refused");
  EXPECT_EQ((Lines{name + " answers wrongly: block list: HTTP status 500",
                   name + " cannot be reached: cannot connect: Connection refused",
                   name + " answers wrongly: block list: HTTP status 500", name + " answers"}),
            Said());
  // The fifth change in the window waits for its summary.
  AdvanceMs(SourceWatch::kWindowMs);
  watch.Check();
  EXPECT_EQ((Lines{name + ": 1 more change in 60 s: answered wrongly 1 time (last: block list: reply of more than "
                          "1 MiB refused); not answering now"}),
            Said());

  // A quiet window later, answering again after the failure; a name or a
  // reason from outside stays on its line.
  AdvanceMs(SourceWatch::kWindowMs);
  watch.Check();
  watch.Connected();
  EXPECT_EQ((Lines{name + " answers again"}), Said());
  watch.Follow(HttpSourceName("::1", 443, true));
  watch.Connected();
  watch.Refused("ship search: no search answer\nforged: line");
  EXPECT_EQ(
      (Lines{"ships data server https://[::1]:443 answers",
             "ships data server https://[::1]:443 answers wrongly: ship search: no search answer\\nforged: line"}),
      Said());
  EXPECT_EQ(TcpSourceName("::1", 6379), "tcp:[::1]:6379");
}

// A server that stalls (a reply trickling past its deadline) says so once,
// whatever the figures of each stall, until it answers or fails otherwise;
// the summary counts the stalls the budget held back.
TEST_F(SourceWatchTest, AStallingServerSaysItOnceUntilItAnswers) {
  SourceWatch watch("tile server", false, SourceWatch::Kind::kRequests);
  watch.SetLogSink([this](const std::string& line) { lines_.push_back(line); });
  watch.Start(HttpSourceName("127.0.0.1", 8082, false));
  const std::string name = "tile server http://127.0.0.1:8082";
  watch.Stalled("tile: reply not complete within 22 s (21 of 3000 bytes)");
  watch.Stalled("tile: reply not complete within 22 s (23 of 3000 bytes)");  // eight at once
  watch.Stalled("tile: no reply within 20 s");
  watch.Unreachable("cannot connect: Connection refused");
  watch.Stalled("tile: reply not complete within 22 s (2 of 3000 bytes)");  // after another failure: a change
  watch.Connected();
  watch.Stalled("tile: reply not complete within 22 s (5 of 3000 bytes)");  // beyond the budget
  EXPECT_EQ((Lines{name + " stalls: tile: reply not complete within 22 s (21 of 3000 bytes)",
                   name + " cannot be reached: cannot connect: Connection refused",
                   name + " stalls: tile: reply not complete within 22 s (2 of 3000 bytes)", name + " answers"}),
            Said());
  AdvanceMs(SourceWatch::kWindowMs);
  watch.Check();
  EXPECT_EQ((Lines{name + ": 1 more change in 60 s: stalled 1 time (last: tile: reply not complete within 22 s (5 "
                          "of 3000 bytes)); not answering now"}),
            Said());
}

// A server that answers in frames: its silence counts only while it is
// connected, goes on across the program's own reconnections (its idle
// closes), and is said once, and so is its next frame.
TEST_F(SourceWatchTest, AFramesServersSilenceSpansTheProgramsOwnReconnections) {
  SourceWatch watch("target server", false, SourceWatch::Kind::kFrames);
  watch.SetLogSink([this](const std::string& line) { lines_.push_back(line); });
  watch.Start(TcpSourceName("10.0.0.7", 6801));
  const std::string name = "target server tcp:10.0.0.7:6801";
  watch.Unreachable("Connection refused");
  AdvanceMs(SourceWatch::kSilenceMs);
  watch.Check();  // not connected: no silence to say
  watch.Connected();
  for (int i = 0; i < 2; ++i) {
    AdvanceMs(11000);
    watch.Attempt();  // the program closed the quiet link and calls again
    watch.Connected();
  }
  AdvanceMs(7999);
  watch.Check();
  EXPECT_EQ((Lines{name + " cannot be reached: Connection refused (trying again)", name + " connected"}), Said());
  AdvanceMs(1);
  watch.Check();
  EXPECT_EQ((Lines{name + " sends nothing for 30 s"}), Said());
  AdvanceMs(60000);
  watch.Attempt();
  watch.Connected();
  watch.Check();
  EXPECT_TRUE(Said().empty());
  watch.Frame(true);
  EXPECT_EQ((Lines{name + " sends again"}), Said());
}

// Every watch, wherever it was made, is checked by the one sweep the
// engine's housekeeping runs: a summary the budget held is written when its
// window ends, and a silence when it has lasted, with no further event of
// the source. A tile server that gave ten kinds of broken reply and then
// answered well is said to answer again within its minute.
TEST_F(SourceWatchTest, TheSweepSaysEveryWatchsHeldSummaryWhenItsWindowEnds) {
  struct Case {
    const char* what;
    SourceWatch::Kind kind;
    const char* name;
    std::function<void(SourceWatch&)> burst;  // 30 s of changes, the last one the service's return
    std::string summary;
  };
  const auto flap = [](SourceWatch& w) {
    for (int i = 0; i < 3; ++i) {
      w.Connected();
      w.Lost("the peer closed the connection");
    }
    w.Connected();
  };
  // A frames server's silence counts while it is connected: its burst ends lost.
  const auto drop = [](SourceWatch& w) {
    for (int i = 0; i < 4; ++i) {
      w.Connected();
      w.Lost("the peer closed the connection");
    }
  };
  watch_.Stop();  // the fixture's source comes last
  const Case cases[] = {
      {"tile server", SourceWatch::Kind::kRequests, "http://127.0.0.1:8082",
       [this](SourceWatch& w) {
         for (const char* broken : {"overflowing length", "conflicting lengths", "endless chunk size",
                                    "endless headers", "endless status line", "a stream of 100 Continue", "bad gzip",
                                    "length past the body", "two lengths", "a length of letters"}) {
           w.Refused(std::string("tile: ") + broken);
         }
         AdvanceMs(30000);
         w.Connected();
       },
       ": 7 more changes in 60 s: answered wrongly 6 times (last: tile: a length of letters), answered again 1 "
       "time; answering now"},
      {"plan server", SourceWatch::Kind::kLink, "tcp:127.0.0.1:6379", flap,
       ": 3 more changes in 60 s: lost 1 time (last: the peer closed the connection), connected again 2 times; "
       "connected now"},
      {"target server", SourceWatch::Kind::kFrames, "tcp:127.0.0.1:6801", drop,
       ": 4 more changes in 60 s: lost 2 times (last: the peer closed the connection), connected again 2 times; "
       "not connected now"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SourceWatch watch(c.what, false, c.kind);
    watch.SetLogSink([this](const std::string& line) { lines_.push_back(line); });
    watch.Start(c.name);
    {
      SourceWatch gone("ships data server", false, SourceWatch::Kind::kRequests);  // made and gone meanwhile
    }
    const int64_t startMs = GetClock().SteadyMs();
    c.burst(watch);
    EXPECT_EQ(Said().size(), 4u);
    AdvanceMs(SourceWatch::kWindowMs - 1 - (GetClock().SteadyMs() - startMs));
    SourceWatch::CheckAll();
    EXPECT_TRUE(Said().empty());
    AdvanceMs(1);
    SourceWatch::CheckAll();
    EXPECT_EQ((Lines{std::string(c.what) + " " + c.name + c.summary}), Said());
  }
  // The fixture's source of sentences, never checked on its own, falls silent.
  watch_.Start("tcp:10.0.0.5:4001");
  watch_.Connected();
  Said();
  AdvanceMs(SourceWatch::kSilenceMs);
  SourceWatch::CheckAll();
  EXPECT_EQ((Lines{kName + ": no valid sentence for 30 s (nothing received)"}), Said());
}

// Watches are made, told events and destroyed on other threads while the
// sweep runs: each is checked whole or not at all, never once it is gone.
TEST(SourceWatchSweepTest, WatchesComeAndGoOnOtherThreadsWhileTheSweepRuns) {
  std::atomic<bool> stop{false};
  std::atomic<int> lines{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&stop, &lines] {
      do {
        SourceWatch watch("plan server", true);
        watch.SetLogSink([&lines](const std::string&) { ++lines; });
        watch.Start("tcp:127.0.0.1:6379");
        watch.Connected();
        watch.Lost("the peer closed the connection");
      } while (!stop.load());
    });
  }
  for (int sweep = 0; sweep < 2000; ++sweep) SourceWatch::CheckAll();
  stop.store(true);
  for (std::thread& t : threads) t.join();
  EXPECT_GE(lines.load(), 8);  // each thread's watch at least once: connected, lost
}

// News of a service is said whatever the link's state, with the source's
// name while it is watched.
TEST_F(SourceWatchTest, NewsIsSaidWithTheNameWhileWatched) {
  watch_.Suspend("history playback");
  Said();
  watch_.Note("data/cells.cat deleted: the storage space no longer lists it");
  watch_.Stop();
  watch_.Note("data/x\n deleted");
  EXPECT_EQ((Lines{kName + ": data/cells.cat deleted: the storage space no longer lists it",
                   "position source: data/x\\n deleted"}),
            Said());
}

}  // namespace
}  // namespace Velmar
