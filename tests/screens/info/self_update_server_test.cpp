// The version check and the download against a real nginx on loopback (plain
// and TLS) and a server that cuts its answer short; the update file is signed
// with the openssl commands the README gives.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "screens/info/self_update.h"
#include "screens/info/update_install.h"
#include "core/clock.h"
#include "core/file_util.h"
#include "net/source_watch.h"
#include "net/task_manager.h"
#include "screens/routes/version_form.h"
#include "tests/support/http_test_peers.h"
#include "tests/support/misbehaving_server.h"
#include "tests/support/log_lines.h"

namespace Velmar::http_test {
namespace {

// Drives the update tasks end to end over loopback HTTP: a check is Run and then Decide, a
// download is Run and then Install, which gives a reason when it refuses. The tasks take their
// server, public key and program folder from process-wide settings, not from arguments, so a test
// must set these before it makes a task and put them back afterwards. The fixture does this for
// the signed and plain or TLS cases; the tests without it set and clear the same settings
// themselves. Log sinks on the two watches show what is said of a server, and how often.
class SelfUpdateServerTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(nginx_.ok) << nginx_.ErrorLog();
    TestCertificates::Get().Install();
    // The parameter picks both the port and the TLS flag, so the two agree; a plain request to the
    // TLS port would not get the document.
    PPU::UpdateEndpoint() = PPU::UpdateHost{"127.0.0.1", GetParam() ? nginx_.tlsPort : nginx_.plainPort, GetParam()};
    const std::string d = keys_.path();
    // A fresh Ed25519 pair for each test: the private half stays in the folder for Signed(), the
    // public half becomes the key downloads are checked with. The && makes a failure of either
    // command fail the set-up.
    ASSERT_TRUE(RunCommand("openssl genpkey -algorithm ed25519 -out " + d +
                           "/update.key >/dev/null 2>&1 && "
                           "openssl pkey -in " +
                           d + "/update.key -pubout -out " + d + "/pub.pem"));
    // Must be read before the next line overwrites it, since TearDown restores the key from here.
    saved_ = PPU::UpdatePublicKey();
    PPU::UpdatePublicKey() = ReadFile(d + "/pub.pem");
    PPU::UpdateServerWatch().SetLogSink(log_.Sink());
  }
  void TearDown() override {
    PPU::UpdateEndpoint() = PPU::UpdateHost{};
    PPU::UpdatePublicKey() = saved_;
    // The watch outlives the fixture while its sink writes into log_, so the sink has to go before
    // the members do.
    PPU::UpdateServerWatch().SetLogSink(nullptr);
  }
  // The version document for a served file of these bytes, signed.
  nlohmann::json Signed(const std::string& name, const std::string& bytes) {
    const std::string d = keys_.path();
    WriteFile(d + "/" + name, bytes);
    nginx_.Serve(name, bytes);
    // sha256sum prints the digest and then the file name; the first 64 characters are the digest,
    // and tr drops the newline. -rawin is needed because Ed25519 signs the message itself, not a
    // digest made beforehand, and -w0 keeps the base64 on one line so that it fits the JSON field
    // as it stands.
    EXPECT_TRUE(RunCommand("cd " + d + " && sha256sum " + name +
                           " | cut -c1-64 | tr -d '\\n' > sum && "
                           "openssl pkeyutl -sign -inkey update.key -rawin -in " +
                           name + " | base64 -w0 > sig"));
    // The host carries no port: the download goes to the port and scheme of UpdateEndpoint().
    return {{"version", "9.0.0.0"},
            {"note", "n"},
            {"host", "127.0.0.1"},
            {"path", "/" + name},
            {"sha256", ReadFile(d + "/sum")},
            {"sig", ReadFile(d + "/sig")}};
  }
  // Gives "form" when the new-version form would open, otherwise the toast. The space "Abc" is
  // fixed here, and a document listing "abc" still matches it.
  std::string CheckToast(const std::string& running) {
    PPU::UpdateTask task(running);
    task.Run();
    PPU::VersionOutcome out = task.Decide("Abc");
    return out.form ? "form" : out.toast;
  }

  Nginx nginx_;
  test::LogLines log_;
  TempFolder keys_{"pelorin-update-keys"};
  TempFolder program_{"pelorin-update-folder"};
  std::string saved_;
};

TEST_P(SelfUpdateServerTest, VersionCheckAnswers) {
  // A missing document counts as up to date. Asking twice shows that a repeated fault is logged
  // once: the log expected below holds a single 404 line for both checks.
  EXPECT_EQ(CheckToast("1.0.0.0"), "已经是最新版本");  // 404
  EXPECT_EQ(CheckToast("1.0.0.0"), "已经是最新版本");
  const struct {
    const char* document;
    const char* outcome;
  } cases[] = {
      {"{bad", "未能读取正确的版本信息"},
      {R"({"version":"1.0.0.0","note":"n"})", "已经是最新版本"},
      {R"({"version":"0.1.0.0","note":"n"})", "form"},
      {R"({"version":"2.0.0.0","note":"n","wsp":["abc"]})", "form"},
      {R"({"version":"2.0.0.0"})", "未能读取正确的版本信息"},
  };
  // The order matters for the log: the broken document comes first, and the readable ones after it
  // add one line between them. The last case lacks a note, so its toast is the unreadable one, yet
  // it brings no new log line.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    nginx_.Serve("download/updpilot32.json", c.document);
    EXPECT_EQ(CheckToast("1.0.0.0"), c.outcome);
  }
  // The log says each change of the server once: the missing document, the
  // broken one, then a document the check reads (whatever it offers).
  const std::string name = std::string("update server ") + (GetParam() ? "https" : "http") +
                           "://127.0.0.1:" + std::to_string(GetParam() ? nginx_.tlsPort : nginx_.plainPort);
  EXPECT_EQ(log_.Lines(), (std::vector<std::string>{name + " answers wrongly: version document: HTTP status 404",
                                                    name + " answers wrongly: version document: not a JSON object",
                                                    name + " answers"}));
  // The check asked for the port; the scheme's own is left out.
  const std::string requests = nginx_.RequestLog();
  // The blank before and the newline after pin the whole field, so a longer port that merely
  // starts with these digits does not match.
  EXPECT_NE(requests.find(" 127.0.0.1:" + std::to_string(GetParam() ? nginx_.tlsPort : nginx_.plainPort) + "\n"),
            std::string::npos)
      << requests;
}

TEST_P(SelfUpdateServerTest, SignedDownloadSwapsTheProgram) {
  const std::string folder = program_.path() + "/";
  WriteFile(folder + "pelorin", "old program");
  const std::string fresh(100000, 'x');
  // The served file is 100003 bytes: 100000 of filler and "new".
  const nlohmann::json doc = Signed("pelorin-new", fresh + "new");
  PPU::UpdateProgramFolder() = folder;
  PPU::DownLoadTask task(doc.dump(), nullptr);
  task.Run();
  std::string why;
  // Install works on what Run fetched. On success the former program stays beside the new one as
  // pelorin.old, and the temporary .pelorin.new is gone.
  ASSERT_TRUE(task.Install(why)) << why;
  EXPECT_EQ(ReadFile(folder + "pelorin"), fresh + "new");
  EXPECT_EQ(ReadFile(folder + "pelorin.old"), "old program");
  EXPECT_FALSE(FileExists(folder + ".pelorin.new"));

  nlohmann::json missing = doc;
  missing["path"] = "/absent";
  nlohmann::json forged = doc;
  // The forged case keeps the document and changes the served bytes. "NEW" is as long as "new", so
  // the size gives nothing away and only the digest and signature can tell.
  nginx_.Serve("pelorin-new", fresh + "NEW");
  for (const nlohmann::json& d : {missing, forged}) {
    PPU::DownLoadTask failing(d.dump(), nullptr);
    failing.Run();
    EXPECT_FALSE(failing.Install(why));
    EXPECT_EQ(ReadFile(folder + "pelorin"), fresh + "new");
    EXPECT_FALSE(FileExists(folder + ".pelorin.new")) << "nothing is left beside the program";
  }
  // TearDown does not reset the program folder, so the test does.
  PPU::UpdateProgramFolder().clear();
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, SelfUpdateServerTest, ::testing::Bool());

TEST(SelfUpdateNoServerTest, NoServerAndCutAnswers) {
  test::LogLines checks, downloads;
  PPU::UpdateServerWatch().SetLogSink(checks.Sink());
  PPU::UpdateDownloadWatch().SetLogSink(downloads.Sink());
  // No update server set: nothing is asked, and the check says so rather
  // than blaming the network.
  PPU::UpdateEndpoint() = PPU::UpdateHost{};
  {
    PPU::UpdateTask task("1.0.0.0");
    task.Run();
    EXPECT_EQ(task.Decide("").toast, "未设置更新服务器");
  }
  // With nobody listening on the port, the connection is refused at once instead of timing out.
  const uint16_t nobody = FreeLoopbackPort();
  PPU::UpdateEndpoint() = PPU::UpdateHost{"127.0.0.1", nobody, false};
  for (int check = 0; check < 2; ++check) {
    PPU::UpdateTask task("1.0.0.0");
    task.Run();
    EXPECT_EQ(task.Decide("").toast, "网络断开，无法获取版本信息");
  }
  EXPECT_EQ(checks.Lines(), (std::vector<std::string>{"update server http://127.0.0.1:" + std::to_string(nobody) +
                                                      " cannot be reached: cannot connect: Connection refused"}));
  // An answer that promises more bytes than it sends.
  ScriptedServer server([](int fd, int) {
    // The request is read first because closing a socket with unread data can reset the connection
    // and lose the reply. The reply then announces 1000 bytes and sends 5, leaving 995 missing at
    // the close.
    std::string request;
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nshort";
    (void)::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
  });
  PPU::UpdateEndpoint() = PPU::UpdateHost{"127.0.0.1", server.port(), false};
  TempFolder folder("pelorin-update-cut");
  WriteFile(folder.File("pelorin"), "old program");
  PPU::UpdateProgramFolder() = folder.path() + "/";
  // A download host or path the version document names is held to the rule
  // of every other host: a refused one is never asked (no connection,
  // nothing said of a server), and why names it without the password or
  // query it may hold.
  const std::string refused = " named by the version document is refused: ";
  // The host and path are JSON values so that a case can hold a wrong type, such as the number 5.
  // Each reason is only the beginning of the expected text.
  const struct {
    nlohmann::json host;
    nlohmann::json path;
    std::string why;
  } unusable[] = {
      {"user:S3cret@127.0.0.1", "/p",
       "the download host \"***@127.0.0.1\"" + refused + "a user part (USER@HOST) is not taken"},
      {std::string(2000, 'a'), "/p",
       "the download host \"" + std::string(64, 'a') + "\u2026\" (2000 bytes)" + refused +
           "the host is not a valid host name or address"},
      {"127.0.0.1:" + std::to_string(server.port()), "/p",
       "the download host \"127.0.0.1:" + std::to_string(server.port()) + "\"" + refused + "a \":\" outside"},
      {"127.0.0.1\r\nX-Secret: S3cret", "/p", "the download host \"***:***\"" + refused + "the host is not"},
      {"127.0.0.1", "p", "the download path \"p\"" + refused + "the path does not begin with \"/\""},
      {"127.0.0.1", "/p?key=S3cret x", "the download path \"/***\"" + refused + "a blank, control"},
      {"127.0.0.1", "/p\r\nX-Secret: S3cret", "the download path \"/***\"" + refused + "a blank, control"},
      {"127.0.0.1", "/" + std::string(3000, 'p'), "the download path \"/***\" (3001 bytes)" + refused + "the path is"},
      {5, "/p", "the version document names no host and path"},
  };
  for (const auto& u : unusable) {
    SCOPED_TRACE(u.host.dump().substr(0, 40) + " " + u.path.dump().substr(0, 40));
    PPU::DownLoadTask task(nlohmann::json{{"host", u.host}, {"path", u.path}, {"sha256", "x"}, {"sig", "x"}}.dump(),
                           nullptr);
    task.Run();
    std::string why;
    EXPECT_FALSE(task.Install(why));
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(why.rfind(u.why, 0), 0u) << why;
    EXPECT_EQ(why.find("S3cret"), std::string::npos) << why;
    // Long input must not swell the message: the 2000-byte host is cut to 64 characters, and the
    // 3001-byte path is masked.
    EXPECT_LE(why.size(), 400u);
  }
  // Has to be checked before the next download, which does connect.
  EXPECT_EQ(server.connections(), 0) << "nothing was asked";
  EXPECT_TRUE(downloads.Lines().empty()) << testing::PrintToString(downloads.Lines());
  EXPECT_FALSE(FileExists(folder.File(".pelorin.new")));
  PPU::DownLoadTask task(R"({"host":"127.0.0.1","path":"/p","sha256":"x","sig":"x"})", nullptr);
  task.Run();
  std::string why;
  EXPECT_FALSE(task.Install(why));
  EXPECT_EQ(ReadFile(folder.File("pelorin")), "old program");
  EXPECT_FALSE(FileExists(folder.File(".pelorin.new")));
  PPU::UpdateProgramFolder().clear();
  EXPECT_EQ(downloads.Lines(),
            (std::vector<std::string>{"update download server http://127.0.0.1:" + std::to_string(server.port()) +
                                      " answers wrongly: new program: connection closed before "
                                      "the response was complete"}));
  PPU::UpdateEndpoint() = PPU::UpdateHost{};
  PPU::UpdateServerWatch().SetLogSink(nullptr);
  PPU::UpdateDownloadWatch().SetLogSink(nullptr);
}

// A version document that trickles is given up once its pace has been
// below the link's floor for its idle limit (30 s), before its deadline (45 s
// and a second for each KiB of the 3000 bytes it announced), and said once
// as a stall; at the program's end a check and a download whose replies
// trickle are cancelled at once, and nothing is said of the server for them.
TEST(SelfUpdateStallTest, AStalledCheckIsSaidAndTheEndCancelsBoth) {
  test::LogLines checks, downloads;
  PPU::UpdateServerWatch().SetLogSink(checks.Sink());
  PPU::UpdateDownloadWatch().SetLogSink(downloads.Sink());
  // 3000 bytes are a little under 3 KiB, so the deadline falls at about 48 s and the 30 s idle
  // limit is reached first.
  MisbehavingServer server(Misbehaviour::kTrickleAfterHeader, std::string(3000, ' '), 5);
  PPU::UpdateEndpoint() = PPU::UpdateHost{"127.0.0.1", server.port(), false};
  {
    ScopedManualClock clock;
    PPU::UpdateTask task("1.0.0.0");
    std::atomic<bool> ended{false};
    // Run blocks until the reply ends, so it gets its own thread while this one moves the clock.
    std::thread worker([&] {
      task.Run();
      ended = true;
    });
    // The clock stands still until the request has arrived, so the time advanced counts against
    // the reply and not the connecting.
    EXPECT_TRUE(WaitUntil([&] { return server.requests() == 1; }));
    RunClockWithTrickles(
        &server, [&clock] { clock.AdvanceMs(1000); }, [&ended] { return ended.load(); }, 120);
    worker.join();
    const std::string said = "update server http://127.0.0.1:" + std::to_string(server.port()) +
                             " stalls: version document: reply slower than 1 KiB/s for 30 s (";
    ASSERT_EQ(checks.Count(), 1u);
    EXPECT_EQ(checks.Lines()[0].substr(0, said.size()), said) << checks.Lines()[0];
  }
  // Drops the stall line, so the empty log expected at the end speaks for the cancelled tasks
  // alone.
  checks.Clear();
  TempFolder folder("pelorin-update-end");
  PPU::UpdateProgramFolder() = folder.path() + "/";
  TaskManager tasks;
  tasks.Post(std::make_unique<PPU::UpdateTask>("1.0.0.0"));
  tasks.Post(std::make_unique<PPU::DownLoadTask>(R"({"host":"127.0.0.1","path":"/p"})", nullptr));
  // The stalled check made the first request, so a count of 3 means both new tasks have reached
  // the server before Shutdown.
  ASSERT_TRUE(WaitUntil([&] { return server.requests() == 3 && server.trickledBytes() > 2; }));
  const auto start = std::chrono::steady_clock::now();
  tasks.Shutdown();
  const auto tookMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  // Far below the 30 s idle limit, so the tasks were cancelled and did not run into their own
  // timeout.
  EXPECT_LT(tookMs, 2000);
  EXPECT_FALSE(tasks.HasTask(101));
  EXPECT_TRUE(checks.Lines().empty());
  EXPECT_TRUE(downloads.Lines().empty());
  EXPECT_FALSE(FileExists(folder.File(".pelorin.new"))) << "the download given up leaves nothing";
  PPU::UpdateProgramFolder().clear();
  PPU::UpdateEndpoint() = PPU::UpdateHost{};
  PPU::UpdateServerWatch().SetLogSink(nullptr);
  PPU::UpdateDownloadWatch().SetLogSink(nullptr);
}

}  // namespace
}  // namespace Velmar::http_test
