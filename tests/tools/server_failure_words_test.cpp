// What the tools that ask a server say last, and how they end, when the
// server fails them: reached and refused, reached and wrong, stalled after
// part of a reply, or never reached; a tool whose job was not done ends
// non-zero. Each tool runs as a process of its own, in a home of the test's,
// against loopback servers.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fake_redis_peer.h"
#include "tests/support/http_test_peers.h"
#include "tests/support/misbehaving_server.h"
#include "tests/support/temp_folder.h"

namespace Velmar {
namespace {

using http_test::MisbehavingServer;
using http_test::Misbehaviour;
using http_test::ScriptedServer;

std::string Tool(const std::string& name) {
  return std::string(PELORIN_BINARY_DIR) + "/tools/" + name + "/" + name;
}

// One tool started in a home of its own, its output (both streams) read
// when it ends.
class ToolRun {
 public:
  ToolRun(const std::string& tool, const std::string& arguments) {
    const std::string command = "PELORIN_HOME='" + home_.path() + "' ASAN_OPTIONS=detect_leaks=0 '" + Tool(tool) +
                                "' " + arguments + " 2>&1";
    pipe_ = popen(command.c_str(), "r");
  }
  ~ToolRun() { Finish(); }
  ToolRun(const ToolRun&) = delete;
  ToolRun& operator=(const ToolRun&) = delete;

  // Waits for the end; the exit status, -1 when it did not run or end.
  int Finish() {
    if (pipe_ != nullptr) {
      char buffer[512];
      size_t n = 0;
      while ((n = fread(buffer, 1, sizeof buffer, pipe_)) > 0) out_.append(buffer, n);
      const int status = pclose(pipe_);
      pipe_ = nullptr;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return status_;
  }
  const std::string& out() const { return out_; }

 private:
  testdata::TempFolder home_{"pelorin-tool-words"};
  FILE* pipe_ = nullptr;
  std::string out_;
  int status_ = -1;
};

bool Built(const std::vector<std::string>& tools) {
  for (const std::string& tool : tools) {
    if (access(Tool(tool).c_str(), X_OK) != 0) return false;
  }
  return true;
}

// 1 018 of the 4 000 bytes announced, then silence: http_get and the ships
// sync say it stalled and how far it got, as the program's log says it,
// and end 1; eight runs of each, all at once.
TEST(ServerFailureWords, AReplyThatFallsSilentIsSaidAsAStallWithHowFarItGot) {
  if (!Built({"http_get", "nav_tool"})) GTEST_SKIP() << "the tools are not built";
  MisbehavingServer server(Misbehaviour::kPartThenSilent, std::string(4000, 'p'));
  const std::string address = "127.0.0.1:" + std::to_string(server.port());
  const std::string stall = "http://" + address + " stalls: ";
  const std::string howFar = "nothing received for 30 s (1018 of 4000 bytes)";
  std::vector<std::unique_ptr<ToolRun>> gets, syncs;
  for (int round = 0; round < 8; ++round) {
    gets.push_back(std::make_unique<ToolRun>("http_get", "1 http://" + address + "/blocks"));
    syncs.push_back(std::make_unique<ToolRun>("nav_tool", "ships sync " + address));
  }
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(gets[round]->Finish(), 1);
    EXPECT_NE(gets[round]->out().find("request 1: " + stall + howFar + "\n"), std::string::npos) << gets[round]->out();
    EXPECT_EQ(syncs[round]->Finish(), 1);
    EXPECT_NE(syncs[round]->out().find("nav_tool ships: ships data server " + stall + "block list: " + howFar + "\n"),
              std::string::npos)
        << syncs[round]->out();
  }
}

// A lookup that reached no server (nothing listening, a server that closes
// at once) looked nothing up: it ends 1 saying so, never "not found".
TEST(ServerFailureWords, AShipLookupThatReachedNoServerIsNeverSaidAsNotFound) {
  if (!Built({"nav_tool"})) GTEST_SKIP() << "nav_tool is not built";
  MisbehavingServer nothingListens(Misbehaviour::kRefused);
  ScriptedServer closes([](int, int) {});
  for (const uint16_t port : {nothingListens.port(), closes.port()}) {
    SCOPED_TRACE(port == closes.port() ? "a server that closes" : "nothing listening");
    ToolRun run("nav_tool", "ships find 127.0.0.1:" + std::to_string(port) + " 412345678");
    EXPECT_EQ(run.Finish(), 1);
    EXPECT_EQ(run.out().find("not found"), std::string::npos) << run.out();
    EXPECT_NE(run.out().find("nav_tool ships: ships data server http://127.0.0.1:" + std::to_string(port) +
                             " cannot be reached: "),
              std::string::npos)
        << run.out();
  }
}

// A plan server that answered (garbage, an error, a nil where AUTH's word
// belongs, or well but without a document) was reached: the last words say
// what it did, never that it was not reached; without a document the tool
// ends 1. Nothing listening is the one case said as not reached.
TEST(ServerFailureWords, APlanServerThatAnsweredIsNeverSaidAsNotReached) {
  if (!Built({"nav_tool"})) GTEST_SKIP() << "nav_tool is not built";
  using Mode = test::FakeRedisPeer::Mode;
  const struct {
    const char* name;
    Mode mode;
    const char* authAnswer;  // empty: the mode's own
    const char* said;
  } cases[] = {
      {"garbage", Mode::kGarbage, "", "the plan server answers wrongly: "},
      {"an error", Mode::kError, "", "the plan server answers wrongly: "},
      {"a nil for AUTH", Mode::kWell, "$-1\r\n", "the plan server answers wrongly: "},
      {"no document", Mode::kWell, "", "the plan server answers, but sent no plan document"},
  };
  // All at once: each runs its three seconds.
  std::vector<std::unique_ptr<test::FakeRedisPeer>> peers;
  std::vector<std::unique_ptr<ToolRun>> runs;
  for (const auto& c : cases) {
    peers.push_back(std::make_unique<test::FakeRedisPeer>(c.mode));
    ASSERT_TRUE(peers.back()->ok());
    if (*c.authAnswer != '\0') peers.back()->SetAnswer("AUTH", c.authAnswer);
    runs.push_back(
        std::make_unique<ToolRun>("nav_tool", "plans 127.0.0.1:" + std::to_string(peers.back()->port()) + " harbour --seconds 3"));
  }
  MisbehavingServer nothingListens(Misbehaviour::kRefused);
  ToolRun unreached("nav_tool", "plans 127.0.0.1:" + std::to_string(nothingListens.port()) + " harbour --seconds 2");
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    ToolRun& run = *runs[i];
    EXPECT_EQ(run.Finish(), 1);
    EXPECT_EQ(run.out().find("not reached"), std::string::npos) << run.out();
    const std::string last = "nav_tool plans: no plan document came from \"127.0.0.1:" +
                             std::to_string(peers[i]->port()) + "\" in 3 s: " + cases[i].said;
    EXPECT_NE(run.out().find(last), std::string::npos) << run.out();
  }
  EXPECT_EQ(unreached.Finish(), 1);
  EXPECT_NE(unreached.out().find("in 2 s: the plan server was not reached: "), std::string::npos) << unreached.out();
}

// A target server that sent no frame (closing at once, answering garbage,
// taking the connection and saying nothing) fed nothing: the tool ends 1
// saying so, with what the server did.
TEST(ServerFailureWords, ALiveTargetServerThatSentNothingEndsNonZero) {
  if (!Built({"nav_tool"})) GTEST_SKIP() << "nav_tool is not built";
  const struct {
    const char* name;
    ScriptedServer::Handler serve;
  } cases[] = {
      {"closes", [](int, int) {}},
      {"garbage", [](int fd, int) { http_test::SendAll(fd, std::string(64, '\xff')); }},
      // Takes what the tool sends, answers nothing, until the tool goes.
      {"silent",
       [](int fd, int) {
         char taken[256];
         while (::recv(fd, taken, sizeof taken, 0) > 0) {
         }
       }},
  };
  std::vector<std::unique_ptr<ScriptedServer>> servers;
  std::vector<std::unique_ptr<ToolRun>> runs;
  for (const auto& c : cases) {
    servers.push_back(std::make_unique<ScriptedServer>(c.serve, ScriptedServer::Serving::kConcurrently));
    runs.push_back(std::make_unique<ToolRun>("nav_tool", "live --target-server 127.0.0.1:" +
                                                             std::to_string(servers.back()->port()) +
                                                             " --view -76.5,43.0,-76.0,43.5 --scale 40000 --seconds 3"));
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::string address = "127.0.0.1:" + std::to_string(servers[i]->port());
    EXPECT_EQ(runs[i]->Finish(), 1);
    EXPECT_NE(
        runs[i]->out().find("nav_tool live: no frame came from the target server \"" + address + "\" in 3 s: it "),
        std::string::npos)
        << runs[i]->out();
  }
  runs.clear();  // the tools have gone before their servers do
}

}  // namespace
}  // namespace Velmar
