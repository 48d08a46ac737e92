// The whole program on an X server: pelorin over the converted real cell,
// the view near Thomas Point Shoal, its position source a loopback server
// that replays a log of a stationary own ship and AIS targets. The window's
// last frame is held against a reference; SIGTERM ends the program with 0.
// On a home without the agreement accepted, clicks through the X server
// answer the agreement at successive starts.
// Runs when PELORIN_PROGRAM, PELORIN_REAL_CELL_HOME and DISPLAY are set
// (the CTest entry pelorin_screenshot_under_xvfb sets them).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/kv_table.h"
#include "nav/route_store.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "tests/support/image_compare.h"
#include "tests/support/nav_sentences.h"
#include "tests/support/net_thread_support.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_pointer.h"

extern char** environ;

namespace Velmar {
namespace {

using namespace std::chrono_literals;

// The own ship lies still north-west of the light, heading 045; three
// targets pass around it (type 1 reports: MMSI, SOG in tenths of a knot,
// position in ten-thousandths of a minute, COG in tenths, heading).
std::vector<std::string> ReplayLog() {
  std::vector<std::string> log = {
      test::WithChecksum('$', "GPRMC,120000.00,A,3854.3000,N,07626.7000,W,0.0,45.0,121226,,,A"),
      test::WithChecksum('$', "GPGGA,120000.00,3854.3000,N,07626.7000,W,1,10,0.8,3.0,M,-34.0,M,,"),
      test::WithChecksum('$', "HEHDT,45.0,T"),
  };
  const struct {
    uint32_t mmsi;
    double latDeg, lonDeg;
    uint32_t sogTenthKn, cogTenthDeg, headingDeg;
  } targets[] = {
      {367000101, 38.8960, -76.4300, 85, 3300, 330},
      {367000202, 38.9100, -76.4250, 120, 1800, 180},
      {367000303, 38.8900, -76.4480, 0, 0, 90},
  };
  for (const auto& t : targets) {
    const auto lon = int32_t(std::lround(t.lonDeg * 600000));
    const auto lat = int32_t(std::lround(t.latDeg * 600000));
    log.push_back(
        test::AisSentence(test::PositionPayload(t.mmsi, 0, t.sogTenthKn, lon, lat, t.cogTenthDeg, t.headingDeg)));
  }
  for (std::string& line : log) line += "\r\n";
  return log;
}

// The view near Thomas Point Shoal at 15 inches, the position source a
// loopback server at port (none for 0), the user agreement accepted or not.
void WriteSettings(const std::string& storePath, uint16_t port, bool agreed = true) {
  ASSERT_TRUE(OpenSettingsStoreAt(storePath).opened) << storePath;
  KvTable& s = SettingsStore();
  const std::pair<const char*, std::string> values[] = {
      {"ChartCenterX", "-76.436"},
      {"ChartCenterY", "38.899"},
      {"ChartScale", "20000"},
      {"ScreenSize", "15"},
  };
  for (const auto& [key, value] : values) s.Set(key, value);
  if (port != 0) {
    s.Set("PosDev", "1");
    s.Set("WifiHost", "127.0.0.1");
    s.Set("WifiPort", std::to_string(port));
  }
  if (agreed) s.Set("Agreement", "1");
  CloseSettingsStore();
}

// Whether the store holds the agreement accepted.
bool AgreementStored(const std::string& storePath) {
  if (!OpenSettingsStoreAt(storePath).opened) return false;
  const bool agreed = SettingsStore().GetBool("Agreement");
  CloseSettingsStore();
  return agreed;
}

bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// The part of a captured PNG from (left, top), width by height pixels; a
// negative left counts from the right edge, a height of 0 reaches the bottom.
void ReadRegion(const std::string& pngPath, int left, int top, int width, int height, Image& out) {
  std::string png;
  ASSERT_TRUE(ReadFile(pngPath, png)) << pngPath;
  Image image;
  ASSERT_TRUE(image.Decode(reinterpret_cast<const uint8_t*>(png.data()), png.size())) << pngPath;
  if (left < 0) left += image.width;
  if (height == 0) height = image.height - top;
  ASSERT_TRUE(out.Create(width, height));
  Canvas canvas;
  ASSERT_TRUE(canvas.BeginImage(out));
  canvas.BeginDraw();
  canvas.DrawImageAt(image, float(-left), float(-top), 1);
  canvas.EndDraw();
}

// The threads of a process that still carry the main thread's name: each
// thread the program starts names itself.
std::vector<std::string> UnnamedThreads(pid_t pid) {
  const std::string task = "/proc/" + std::to_string(pid) + "/task";
  std::string mainName;
  ReadFile(task + "/" + std::to_string(pid) + "/comm", mainName);
  std::vector<std::string> unnamed;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(task, ec)) {
    std::string name;
    if (entry.path().filename() == std::to_string(pid) || !ReadFile(entry.path() / "comm", name)) continue;
    if (name == mainName) unnamed.push_back(entry.path().filename().string() + " " + name);
  }
  return unnamed;
}

// Starts the program in the home with the arguments, its output in out;
// returns its process id, 0 when it did not start. It gets the test's
// environment (the X server's display and authority) with the home, but not
// a video driver other tests of this process chose (it draws on X); the
// video drivers' allocations are not ours to check. The software GL driver
// draws on the calling thread, so that its unnamed workers do not hide ours
// among the threads.
pid_t Spawn(const std::string& program, const std::string& home, std::vector<std::string> args,
            const std::string& out) {
  const std::string homeVar = "PELORIN_HOME=" + home;
  std::vector<std::string> env = {homeVar, "ASAN_OPTIONS=detect_leaks=0", "LP_NUM_THREADS=0"};
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("PELORIN_HOME=", 0) != 0 && entry.rfind("ASAN_OPTIONS=", 0) != 0 &&
        entry.rfind("LP_NUM_THREADS=", 0) != 0 && entry.rfind("SDL_VIDEODRIVER=", 0) != 0) {
      env.push_back(entry);
    }
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string programArg = program;
  std::vector<char*> argv = {programArg.data()};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return started == 0 ? pid : 0;
}

TEST(PelorinScreenshotTest, OwnShipAndTargetsNearThomasPointShoal) {
  const char* program = std::getenv("PELORIN_PROGRAM");
  const char* cellHome = std::getenv("PELORIN_REAL_CELL_HOME");
  const char* display = std::getenv("DISPLAY");
  if (!program || !cellHome || !display || !*display) GTEST_SKIP() << "needs the program, the real cell and Xvfb";
  testdata::TempFolder home("pelorin-screenshot");
  ASSERT_FALSE(home.path().empty());
  std::filesystem::copy(cellHome, home.path(), std::filesystem::copy_options::recursive);
  test::LoopbackListener server;
  ASSERT_TRUE(server.ok());
  WriteSettings(home.File("Velmar.Pilot/.velmar.cfg"), server.port());

  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::thread feed([&] {
    const int fd = server.Accept(120000);
    if (fd < 0) return;
    const std::vector<std::string> log = ReplayLog();
    while (!stop.load()) {
      for (const std::string& line : log) test::WriteAll(fd, line);
      rounds.fetch_add(1);
      std::this_thread::sleep_for(200ms);
    }
    ::close(fd);
  });

  const std::string shot = home.File("shot.png");
  const std::string out = home.File("pelorin.log");
  const pid_t pid = Spawn(program, home.path(), {"--capture", shot}, out);
  ASSERT_GT(pid, 0);

  std::string text;
  int status = -1;
  bool ended = false;
  const bool framed = test::WaitFor(
      [&] {
        ended = ended || ::waitpid(pid, &status, WNOHANG) == pid;
        return ended || (ReadFile(out, text) && text.find("first frame:") != std::string::npos);
      },
      120000);
  const bool fed = !ended && test::WaitFor([&] { return rounds.load() >= 10; }, 60000);
  // Two forced repaints after the data came in.
  if (fed) std::this_thread::sleep_for(2500ms);
  const std::vector<std::string> unnamed = ended ? std::vector<std::string>() : UnnamedThreads(pid);
  if (!ended) {
    ::kill(pid, SIGTERM);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  }
  stop.store(true);
  feed.join();
  ReadFile(out, text);
  ASSERT_TRUE(framed && !ended) << text;
  ASSERT_TRUE(fed) << "the program never read the position source\n" << text;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << text;
  EXPECT_NE(text.find("main window ended:    a signal asked it to"), std::string::npos) << text;
  EXPECT_TRUE(unnamed.empty()) << unnamed.size() << " threads kept the program's name, e.g. " << unnamed[0];

  std::string png;
  ASSERT_TRUE(ReadFile(shot, png)) << text;
  Image image;
  ASSERT_TRUE(image.Decode(reinterpret_cast<const uint8_t*>(png.data()), png.size()));
  testdata::ExpectMatchesReferenceIn(image, "tests/app/data", "pelorin_thomas_point");
}

// The real receiver's log (tests/data/nmea), its comment lines left out,
// and its last RMC and GGA sentences, which the server repeats once the log
// is through.
std::vector<std::string> ReceiverLog(std::vector<std::string>& lastFix) {
  std::ifstream in(std::string(PELORIN_SOURCE_DIR) + "/tests/data/nmea/ublox-neo-m9n-nmea.log");
  std::vector<std::string> log;
  std::string rmc, gga;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line.compare(3, 3, "RMC") == 0) rmc = line;
    if (line.compare(3, 3, "GGA") == 0) gga = line;
    log.push_back(line + "\r\n");
  }
  lastFix = {rmc + "\r\n", gga + "\r\n"};
  return log;
}

// The information column under that log from a loopback server: the program
// runs 8 s and captures its last frame, whose column (the right 200 pixels
// at 15 inches) shows the source "WIFI", SOG 0.0 kn, COG 00.0°, ACC "---" (a
// GNSS fix) and 12 satellites, as nmea_decode reads the last sentences.
TEST(PelorinScreenshotTest, InformationColumnFromAReceiverLog) {
  const char* program = std::getenv("PELORIN_PROGRAM");
  const char* cellHome = std::getenv("PELORIN_REAL_CELL_HOME");
  const char* display = std::getenv("DISPLAY");
  if (!program || !cellHome || !display || !*display) GTEST_SKIP() << "needs the program, the real cell and Xvfb";
  testdata::TempFolder home("pelorin-column");
  ASSERT_FALSE(home.path().empty());
  std::filesystem::copy(cellHome, home.path(), std::filesystem::copy_options::recursive);
  test::LoopbackListener server;
  ASSERT_TRUE(server.ok());
  WriteSettings(home.File("Velmar.Pilot/.velmar.cfg"), server.port());
  std::vector<std::string> lastFix;
  const std::vector<std::string> log = ReceiverLog(lastFix);
  ASSERT_GT(log.size(), 100u);

  std::atomic<bool> stop{false};
  std::atomic<int> repeats{0};
  std::thread feed([&] {
    const int fd = server.Accept(120000);
    if (fd < 0) return;
    for (const std::string& line : log) test::WriteAll(fd, line);
    while (!stop.load()) {
      for (const std::string& line : lastFix) test::WriteAll(fd, line);
      repeats.fetch_add(1);
      std::this_thread::sleep_for(200ms);
    }
    ::close(fd);
  });
  const std::string shot = home.File("column.png");
  const std::string out = home.File("pelorin.log");
  const pid_t pid = Spawn(program, home.path(), {"--quit-after", "8000", "--capture", shot}, out);
  ASSERT_GT(pid, 0);
  int status = -1;
  const bool ended = test::WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 120000);
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  stop.store(true);
  server.Close();
  feed.join();
  std::string text;
  ReadFile(out, text);
  ASSERT_TRUE(ended) << text;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << text;
  EXPECT_GT(repeats.load(), 5) << "the program never read the position source\n" << text;

  constexpr int kColumnPx = 200;
  Image column;
  ReadRegion(shot, -kColumnPx, 0, kColumnPx, 0, column);
  testdata::ExpectMatchesReferenceIn(column, "tests/app/data", "pelorin_receiver_column");
}

// The whole column with a route active: the Annapolis route in the local
// route list, selected by the settings, and the own ship replayed from a
// loopback server on its first leg. At 25 inches the six blocks fit the
// 800-pixel screen; the captured column (the right 120 pixels) shows the
// route's name and the bearing to its next waypoint.
TEST(PelorinScreenshotTest, SixBlockColumnWithARouteActive) {
  const char* program = std::getenv("PELORIN_PROGRAM");
  const char* cellHome = std::getenv("PELORIN_REAL_CELL_HOME");
  const char* display = std::getenv("DISPLAY");
  if (!program || !cellHome || !display || !*display) GTEST_SKIP() << "needs the program, the real cell and Xvfb";
  testdata::TempFolder home("pelorin-route-column");
  ASSERT_FALSE(home.path().empty());
  std::filesystem::copy(cellHome, home.path(), std::filesystem::copy_options::recursive);
  const std::string userdb = home.File("Velmar.Pilot/userdb");
  std::filesystem::create_directories(userdb);
  std::filesystem::copy_file(std::string(PELORIN_SOURCE_DIR) + "/tests/layers/data/annapolis_route.lst",
                             userdb + "/localRoute.lst", std::filesystem::copy_options::overwrite_existing);
  test::LoopbackListener server;
  ASSERT_TRUE(server.ok());
  const std::string store = home.File("Velmar.Pilot/.velmar.cfg");
  WriteSettings(store, server.port());
  ASSERT_TRUE(OpenSettingsStoreAt(store).opened);
  for (const auto& [key, value] : {std::pair<const char*, const char*>{"ScreenSize", "25"},
                                   {"RouteName", "Annapolis"},
                                   {"RouteLocation", "1"},
                                   {"ChartCenterX", "-76.480"},
                                   {"ChartCenterY", "38.972"}}) {
    SettingsStore().Set(key, value);
  }
  CloseSettingsStore();
  const std::vector<std::string> fix = {
      test::WithChecksum('$', "GPRMC,120000.00,A,3858.3000,N,07628.8000,W,5.0,57.0,121226,,,A") + "\r\n",
      test::WithChecksum('$', "GPGGA,120000.00,3858.3000,N,07628.8000,W,1,09,0.8,3.0,M,-34.0,M,,") + "\r\n",
      test::WithChecksum('$', "HEHDT,57.0,T") + "\r\n",
  };
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::thread feed([&] {
    const int fd = server.Accept(120000);
    if (fd < 0) return;
    while (!stop.load()) {
      for (const std::string& line : fix) test::WriteAll(fd, line);
      rounds.fetch_add(1);
      std::this_thread::sleep_for(200ms);
    }
    ::close(fd);
  });
  const std::string shot = home.File("route.png");
  const std::string out = home.File("pelorin.log");
  const pid_t pid = Spawn(program, home.path(), {"--quit-after", "8000", "--capture", shot}, out);
  ASSERT_GT(pid, 0);
  int status = -1;
  const bool ended = test::WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 120000);
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  stop.store(true);
  server.Close();
  feed.join();
  std::string text;
  ReadFile(out, text);
  ASSERT_TRUE(ended) << text;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << text;
  EXPECT_GT(rounds.load(), 5) << "the program never read the position source\n" << text;

  constexpr int kColumnPx = 120;
  Image column;
  ReadRegion(shot, -kColumnPx, 0, kColumnPx, 0, column);
  testdata::ExpectMatchesReferenceIn(column, "tests/app/data", "pelorin_route_column");
}

// Sends the lines to the first client of a loopback server, again every
// 200 ms until destroyed; rounds counts the times they went out.
class LoopFeed {
 public:
  explicit LoopFeed(std::vector<std::string> lines) : lines_(std::move(lines)), thread_([this] { Run(); }) {}
  ~LoopFeed() {
    stop_.store(true);
    thread_.join();
  }
  LoopFeed(const LoopFeed&) = delete;
  LoopFeed& operator=(const LoopFeed&) = delete;

  uint16_t port() const { return server_.port(); }
  int rounds() const { return rounds_.load(); }

 private:
  void Run() {
    int fd = -1;
    while (fd < 0 && !stop_.load()) fd = server_.Accept(200);
    while (fd >= 0 && !stop_.load()) {
      for (const std::string& line : lines_) test::WriteAll(fd, line);
      rounds_.fetch_add(1);
      std::this_thread::sleep_for(200ms);
    }
    if (fd >= 0) ::close(fd);
  }

  test::LoopbackListener server_;
  std::vector<std::string> lines_;
  std::atomic<bool> stop_{false};
  std::atomic<int> rounds_{0};
  std::thread thread_;  // last: it reads the members above
};

// Runs the program until it ends by itself or after limitMs, then ends it by
// a quit signal; calls act once its first frame is shown. Returns its log
// and exit status.
struct ProgramRun {
  std::string log;
  int status = -1;
  bool endedByItself = false;
};
ProgramRun RunProgram(const char* program, const std::string& home, const std::vector<std::string>& args,
                      const std::function<void()>& act, int64_t limitMs) {
  ProgramRun run;
  const std::string out = home + "/pelorin.log";
  const pid_t pid = Spawn(program, home, args, out);
  if (pid <= 0) return run;
  const auto ended = [&] {
    return run.endedByItself || (run.endedByItself = ::waitpid(pid, &run.status, WNOHANG) == pid);
  };
  const bool framed = test::WaitFor(
      [&] { return ended() || (ReadFile(out, run.log) && run.log.find("first frame:") != std::string::npos); }, 120000);
  if (framed && !ended()) act();
  test::WaitFor(ended, limitMs);
  if (!ended()) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, &run.status, 0);
  }
  ReadFile(out, run.log);
  return run;
}

// The user agreement at each start until it is accepted, clicked through the
// X server: refused, the program ends and the next start asks again; agreed,
// it is stored and the next start shows the chart alone. The captures' left
// part (the right column holds the running clock) is held against references.
TEST(PelorinScreenshotTest, AgreementAtEachStartUntilAccepted) {
  const char* program = std::getenv("PELORIN_PROGRAM");
  const char* cellHome = std::getenv("PELORIN_REAL_CELL_HOME");
  const char* display = std::getenv("DISPLAY");
  if (!program || !cellHome || !display || !*display) GTEST_SKIP() << "needs the program, the real cell and Xvfb";
  test::XPointer pointer;
  ASSERT_TRUE(pointer.ok()) << "no XTEST client library or no X server at " << display;
  testdata::TempFolder home("pelorin-agreement");
  ASSERT_FALSE(home.path().empty());
  std::filesystem::copy(cellHome, home.path(), std::filesystem::copy_options::recursive);
  const std::string store = home.File("Velmar.Pilot/.velmar.cfg");
  WriteSettings(store, 0, false);
  // The agreement's buttons at 15 inches on the 1280 x 800 screen.
  constexpr int kAgreeX = 846, kRefuseX = 937, kButtonY = 693;
  constexpr int kChartPx = 1080;
  const auto click = [&pointer](int x, int y) {
    return [&pointer, x, y] {
      std::this_thread::sleep_for(1500ms);
      EXPECT_TRUE(pointer.Click(x, y));
    };
  };

  // Refused: the program ends by itself, nothing stored.
  const std::string refused = home.File("refused.png");
  ProgramRun run = RunProgram(program, home.path(), {"--capture", refused}, click(kRefuseX, kButtonY), 20000);
  ASSERT_TRUE(run.endedByItself) << "the refusal did not end the program\n" << run.log;
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
  EXPECT_NE(run.log.find("main window ended:    a quit was requested"), std::string::npos) << run.log;
  EXPECT_FALSE(AgreementStored(store));
  Image shot;
  ReadRegion(refused, 0, 0, kChartPx, 0, shot);
  testdata::ExpectMatchesReferenceIn(shot, "tests/app/data", "pelorin_agreement");

  // Asked again, agreed: stored, and the program goes on until told to end.
  const std::string agreed = home.File("agreed.png");
  run = RunProgram(program, home.path(), {"--capture", agreed}, click(kAgreeX, kButtonY), 3000);
  EXPECT_FALSE(run.endedByItself) << run.log;
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
  EXPECT_TRUE(AgreementStored(store));
  ReadRegion(agreed, 0, 0, kChartPx, 0, shot);
  testdata::ExpectMatchesReferenceIn(shot, "tests/app/data", "pelorin_agreement_accepted");

  // The next start does not ask.
  const std::string restarted = home.File("restarted.png");
  run = RunProgram(
      program, home.path(), {"--quit-after", "3000", "--capture", restarted}, [] {}, 60000);
  EXPECT_TRUE(run.endedByItself && WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
  ReadRegion(restarted, 0, 0, kChartPx, 0, shot);
  testdata::ExpectMatchesReferenceIn(shot, "tests/app/data", "pelorin_agreement_accepted");
}

// The meeting block opened by "会遇" on the tool bar of the program, switched
// on with the Annapolis route selected: the own ship on the route's first leg
// and ships closing on it, replayed from a loopback server, are listed.
TEST(PelorinScreenshotTest, MeetingBlockListsShipsClosingOnTheRoute) {
  const char* program = std::getenv("PELORIN_PROGRAM");
  const char* cellHome = std::getenv("PELORIN_REAL_CELL_HOME");
  const char* display = std::getenv("DISPLAY");
  if (!program || !cellHome || !display || !*display) GTEST_SKIP() << "needs the program, the real cell and Xvfb";
  test::XPointer pointer;
  ASSERT_TRUE(pointer.ok()) << "no XTEST client library or no X server at " << display;
  testdata::TempFolder home("pelorin-meeting");
  ASSERT_FALSE(home.path().empty());
  std::filesystem::copy(cellHome, home.path(), std::filesystem::copy_options::recursive);
  const std::string userdb = home.File("Velmar.Pilot/userdb");
  std::filesystem::create_directories(userdb);
  std::filesystem::copy_file(std::string(PELORIN_SOURCE_DIR) + "/tests/layers/data/annapolis_route.lst",
                             userdb + "/localRoute.lst", std::filesystem::copy_options::overwrite_existing);
  // The route runs 38.970 N 76.490 W, 38.976 N 76.478 W, 38.980 N 76.470 W.
  // The own ship a third along the first leg at 5 kn; two ships coming down
  // the route towards it and one crossing the second leg.
  std::vector<std::string> lines = {
      test::WithChecksum('$', "GPRMC,120000.00,A,3858.3200,N,07629.1600,W,5.0,57.0,121226,,,A"),
      test::WithChecksum('$', "GPGGA,120000.00,3858.3200,N,07629.1600,W,1,09,0.8,3.0,M,-34.0,M,,"),
      test::WithChecksum('$', "HEHDT,57.0,T"),
  };
  const struct {
    uint32_t mmsi;
    double latDeg, lonDeg;
    uint32_t sogTenthKn, cogTenthDeg, headingDeg;
  } ships[] = {
      {366000001, 38.9800, -76.4700, 60, 2370, 237},
      {366000002, 38.9770, -76.4760, 80, 2370, 237},
      {366000003, 38.9740, -76.4720, 40, 3300, 330},
  };
  for (const auto& t : ships) {
    lines.push_back(
        test::AisSentence(test::PositionPayload(t.mmsi, 0, t.sogTenthKn, int32_t(std::lround(t.lonDeg * 600000)),
                                                int32_t(std::lround(t.latDeg * 600000)), t.cogTenthDeg, t.headingDeg)));
  }
  for (std::string& line : lines) line += "\r\n";
  LoopFeed feed(lines);
  const std::string store = home.File("Velmar.Pilot/.velmar.cfg");
  WriteSettings(store, feed.port());
  ASSERT_TRUE(OpenSettingsStoreAt(store).opened);
  for (const auto& [key, value] : {std::pair<const char*, const char*>{"RouteName", "Annapolis"},
                                   {"RouteLocation", "1"},
                                   {"ChartCenterX", "-76.468"},
                                   {"ChartCenterY", "38.978"}}) {
    SettingsStore().Set(key, value);
  }
  CloseSettingsStore();
  // The tool bar's "会遇" and the block's switch at 15 inches on the
  // 1280 x 800 screen; the side panel spans x 40 .. 280.
  constexpr int kMeetingX = 19, kMeetingY = 615, kSwitchX = 238, kSwitchY = 48;
  constexpr int kPanelLeft = 40, kPanelWidth = 240;
  const std::string shot = home.File("meeting.png");
  const ProgramRun run = RunProgram(
      program, home.path(), {"--capture", shot},
      [&] {
        EXPECT_TRUE(test::WaitFor([&] { return feed.rounds() >= 5; }, 60000));
        std::this_thread::sleep_for(1000ms);
        EXPECT_TRUE(pointer.Click(kMeetingX, kMeetingY));
        std::this_thread::sleep_for(1500ms);
        EXPECT_TRUE(pointer.Click(kSwitchX, kSwitchY));
        // The prediction's cycle, then the list's refresh every 2 s.
        std::this_thread::sleep_for(6000ms);
      },
      0);
  EXPECT_FALSE(run.endedByItself) << run.log;
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
  Image panel;
  ReadRegion(shot, kPanelLeft, 0, kPanelWidth, 0, panel);
  testdata::ExpectMatchesReferenceIn(panel, "tests/app/data", "pelorin_meeting_block");
}

// The route-waypoint editor opened by "编辑" on the local route in the route
// block of the program: a position typed for the second waypoint is saved
// in the route file and drawn on the chart.
TEST(PelorinScreenshotTest, RouteEditorSavesATypedPosition) {
  const char* program = std::getenv("PELORIN_PROGRAM");
  const char* cellHome = std::getenv("PELORIN_REAL_CELL_HOME");
  const char* display = std::getenv("DISPLAY");
  if (!program || !cellHome || !display || !*display) GTEST_SKIP() << "needs the program, the real cell and Xvfb";
  test::XPointer pointer;
  ASSERT_TRUE(pointer.ok()) << "no XTEST client library or no X server at " << display;
  testdata::TempFolder home("pelorin-route-editor");
  ASSERT_FALSE(home.path().empty());
  std::filesystem::copy(cellHome, home.path(), std::filesystem::copy_options::recursive);
  const std::string userdb = home.File("Velmar.Pilot/userdb");
  std::filesystem::create_directories(userdb);
  std::filesystem::copy_file(std::string(PELORIN_SOURCE_DIR) + "/tests/layers/data/annapolis_route.lst",
                             userdb + "/localRoute.lst", std::filesystem::copy_options::overwrite_existing);
  const std::string store = home.File("Velmar.Pilot/.velmar.cfg");
  WriteSettings(store, 0);
  ASSERT_TRUE(OpenSettingsStoreAt(store).opened);
  for (const auto& [key, value] : {std::pair<const char*, const char*>{"RouteName", "Annapolis"},
                                   {"RouteLocation", "1"},
                                   {"ChartCenterX", "-76.478"},
                                   {"ChartCenterY", "38.975"}}) {
    SettingsStore().Set(key, value);
  }
  CloseSettingsStore();
  // The tool bar's "航线", the block's "编辑", then in the editor the rows,
  // the position fields and "修改", at 15 inches on the 1280 x 800 screen.
  constexpr int kRoutesX = 19, kRoutesY = 770, kEditX = 241, kEditY = 753;
  constexpr int kRowX = 150, kSecondRowY = 90, kFieldX = 170, kLatY = 304, kLonY = 332, kModifyX = 158, kModifyY = 388;
  constexpr int kPanelLeft = 40, kPanelWidth = 240, kEditorHeight = 400;
  const std::pair<int, const char*> typed[] = {{kLatY, "38.9790"}, {kLonY, "-76.4740"}};
  const std::string shot = home.File("editor.png");
  const ProgramRun run = RunProgram(
      program, home.path(), {"--capture", shot},
      [&] {
        std::this_thread::sleep_for(1000ms);
        EXPECT_TRUE(pointer.Click(kRoutesX, kRoutesY));
        std::this_thread::sleep_for(1500ms);
        EXPECT_TRUE(pointer.Click(kEditX, kEditY));
        std::this_thread::sleep_for(1500ms);
        // The second waypoint's row, then each field emptied and typed.
        EXPECT_TRUE(pointer.Click(kRowX, kSecondRowY));
        std::this_thread::sleep_for(700ms);
        for (const auto& [y, text] : typed) {
          EXPECT_TRUE(pointer.Click(kFieldX, y));
          std::this_thread::sleep_for(500ms);
          EXPECT_TRUE(pointer.Key(test::XPointer::kEnd));
          for (int i = 0; i < 16; ++i) EXPECT_TRUE(pointer.Key(test::XPointer::kBackSpace));
          EXPECT_TRUE(pointer.Type(text));
          std::this_thread::sleep_for(300ms);
        }
        EXPECT_TRUE(pointer.Click(kModifyX, kModifyY));
        std::this_thread::sleep_for(1500ms);
      },
      0);
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
  // Saved in the route file.
  RouteStore saved;
  saved.Load(userdb + "/localRoute.lst");
  ASSERT_TRUE(saved.Select("Annapolis"));
  const std::vector<RoutePoint> points = saved.SelectedPoints();
  ASSERT_EQ(points.size(), 3u);
  EXPECT_NEAR(points[1].lat, 38.9790, 1e-6);
  EXPECT_NEAR(points[1].lon, -76.4740, 1e-6);
  // The editor with the row's new position, and the chart fitted to the
  // changed route with its first leg's new label (the waypoints' labels hold
  // the running clock and are left out).
  Image part;
  ReadRegion(shot, kPanelLeft, 0, kPanelWidth, kEditorHeight, part);
  testdata::ExpectMatchesReferenceIn(part, "tests/app/data", "pelorin_route_editor");
  ReadRegion(shot, 300, 400, 400, 160, part);
  testdata::ExpectMatchesReferenceIn(part, "tests/app/data", "pelorin_route_editor_leg");
}

}  // namespace
}  // namespace Velmar
