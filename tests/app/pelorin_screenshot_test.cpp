// The whole program on an X server: pelorin over the converted real cell,
// the view near Thomas Point Shoal, its position source a loopback server
// that replays a log of a stationary own ship and AIS targets. The window's
// last frame is held against a reference; SIGTERM ends the program with 0.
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
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/kv_table.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "tests/support/image_compare.h"
#include "tests/support/nav_sentences.h"
#include "tests/support/net_thread_support.h"
#include "tests/support/temp_folder.h"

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

void WriteSettings(const std::string& storePath, uint16_t port) {
  ASSERT_TRUE(OpenSettingsStoreAt(storePath).opened) << storePath;
  KvTable& s = SettingsStore();
  const std::pair<const char*, std::string> values[] = {
      {"ChartCenterX", "-76.436"},
      {"ChartCenterY", "38.899"},
      {"ChartScale", "20000"},
      {"ScreenSize", "15"},
      {"PosDev", "1"},
      {"WifiHost", "127.0.0.1"},
      {"WifiPort", std::to_string(port)},
      {"Agreement", "1"},
  };
  for (const auto& [key, value] : values) s.Set(key, value);
  CloseSettingsStore();
}

bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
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
// environment (the X server's display and authority) with the home; the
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
        entry.rfind("LP_NUM_THREADS=", 0) != 0) {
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

// Each test: the real cell copied into a fresh home whose settings point
// the program at a loopback position server, which a feeder thread serves;
// skipped without the program, the cell or an X server.
class PelorinScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = std::getenv("PELORIN_PROGRAM");
    const char* cellHome = std::getenv("PELORIN_REAL_CELL_HOME");
    const char* display = std::getenv("DISPLAY");
    if (!program_ || !cellHome || !display || !*display) GTEST_SKIP() << "needs the program, the real cell and Xvfb";
    ASSERT_FALSE(home_.path().empty());
    std::filesystem::copy(cellHome, home_.path(), std::filesystem::copy_options::recursive);
    ASSERT_TRUE(server_.ok());
    WriteSettings(SettingsPath(), server_.port());
  }

  void TearDown() override { StopFeed(); }

  std::string SettingsPath() const { return home_.File("Velmar.Pilot/.velmar.cfg"); }

  // Serves the first connection: once lines, then repeated every 200 ms
  // (each time a round) until StopFeed.
  void StartFeed(std::vector<std::string> once, std::vector<std::string> repeated) {
    feed_ = std::thread([this, once = std::move(once), repeated = std::move(repeated)] {
      const int fd = server_.Accept(120000);
      if (fd < 0) return;
      for (const std::string& line : once) test::WriteAll(fd, line);
      while (!stop_.load()) {
        for (const std::string& line : repeated) test::WriteAll(fd, line);
        rounds_.fetch_add(1);
        std::this_thread::sleep_for(200ms);
      }
      ::close(fd);
    });
  }

  void StopFeed() {
    stop_.store(true);
    server_.Close();
    if (feed_.joinable()) feed_.join();
  }

  // Runs the program for 8 s, capturing its last frame into shot, and stops
  // the feed; its output goes to text. The test fails unless it ended by
  // itself with 0 after reading the position source.
  void RunEightSeconds(const std::string& shot, std::string& text) {
    const std::string out = home_.File("pelorin.log");
    const pid_t pid = Spawn(program_, home_.path(), {"--quit-after", "8000", "--capture", shot}, out);
    ASSERT_GT(pid, 0);
    int status = -1;
    const bool ended = test::WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 120000);
    if (!ended) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    StopFeed();
    ReadFile(out, text);
    ASSERT_TRUE(ended) << text;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << text;
    EXPECT_GT(rounds_.load(), 5) << "the program never read the position source\n" << text;
  }

  const char* program_ = nullptr;
  testdata::TempFolder home_{"pelorin-screenshot"};
  test::LoopbackListener server_;
  std::atomic<bool> stop_{false};
  std::atomic<int> rounds_{0};
  std::thread feed_;
};

// Decodes the captured PNG into image; the test fails when it is missing or
// broken.
void DecodeShot(const std::string& shot, Image& image, const std::string& text) {
  std::string png;
  ASSERT_TRUE(ReadFile(shot, png)) << text;
  ASSERT_TRUE(image.Decode(reinterpret_cast<const uint8_t*>(png.data()), png.size()));
}

// Holds the right columnPx pixels of the captured frame against the
// reference of that name.
void ExpectColumnMatches(const std::string& shot, int columnPx, const std::string& reference, const std::string& text) {
  Image image;
  ASSERT_NO_FATAL_FAILURE(DecodeShot(shot, image, text));
  Image column;
  ASSERT_TRUE(column.Create(columnPx, image.height));
  Canvas canvas;
  ASSERT_TRUE(canvas.BeginImage(column));
  canvas.BeginDraw();
  canvas.DrawImageAt(image, float(columnPx - image.width), 0, 1);
  canvas.EndDraw();
  testdata::ExpectMatchesReferenceIn(column, "tests/app/data", reference);
}

TEST_F(PelorinScreenshotTest, OwnShipAndTargetsNearThomasPointShoal) {
  StartFeed({}, ReplayLog());
  const std::string shot = home_.File("shot.png");
  const std::string out = home_.File("pelorin.log");
  const pid_t pid = Spawn(program_, home_.path(), {"--capture", shot}, out);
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
  const bool fed = !ended && test::WaitFor([&] { return rounds_.load() >= 10; }, 60000);
  // Two forced repaints after the data came in.
  if (fed) std::this_thread::sleep_for(2500ms);
  const std::vector<std::string> unnamed = ended ? std::vector<std::string>() : UnnamedThreads(pid);
  if (!ended) {
    ::kill(pid, SIGTERM);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  }
  StopFeed();
  ReadFile(out, text);
  ASSERT_TRUE(framed && !ended) << text;
  ASSERT_TRUE(fed) << "the program never read the position source\n" << text;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << text;
  EXPECT_NE(text.find("main window ended:    a signal asked it to"), std::string::npos) << text;
  EXPECT_TRUE(unnamed.empty()) << unnamed.size() << " threads kept the program's name, e.g. " << unnamed[0];

  Image image;
  ASSERT_NO_FATAL_FAILURE(DecodeShot(shot, image, text));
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
TEST_F(PelorinScreenshotTest, InformationColumnFromAReceiverLog) {
  std::vector<std::string> lastFix;
  std::vector<std::string> log = ReceiverLog(lastFix);
  ASSERT_GT(log.size(), 100u);
  StartFeed(std::move(log), lastFix);
  const std::string shot = home_.File("column.png");
  std::string text;
  ASSERT_NO_FATAL_FAILURE(RunEightSeconds(shot, text));
  ExpectColumnMatches(shot, 200, "pelorin_receiver_column", text);
}

// The whole column with a route active: the Annapolis route in the local
// route list, selected by the settings, and the own ship replayed from a
// loopback server on its first leg. At 25 inches the six blocks fit the
// 800-pixel screen; the captured column (the right 120 pixels) shows the
// route's name and the bearing to its next waypoint.
TEST_F(PelorinScreenshotTest, SixBlockColumnWithARouteActive) {
  const std::string userdb = home_.File("Velmar.Pilot/userdb");
  std::filesystem::create_directories(userdb);
  std::filesystem::copy_file(std::string(PELORIN_SOURCE_DIR) + "/tests/layers/data/annapolis_route.lst",
                             userdb + "/localRoute.lst", std::filesystem::copy_options::overwrite_existing);
  ASSERT_TRUE(OpenSettingsStoreAt(SettingsPath()).opened);
  for (const auto& [key, value] : {std::pair<const char*, const char*>{"ScreenSize", "25"},
                                   {"RouteName", "Annapolis"},
                                   {"RouteLocation", "1"},
                                   {"ChartCenterX", "-76.480"},
                                   {"ChartCenterY", "38.972"}}) {
    SettingsStore().Set(key, value);
  }
  CloseSettingsStore();
  StartFeed({},
            {
                test::WithChecksum('$', "GPRMC,120000.00,A,3858.3000,N,07628.8000,W,5.0,57.0,121226,,,A") + "\r\n",
                test::WithChecksum('$', "GPGGA,120000.00,3858.3000,N,07628.8000,W,1,09,0.8,3.0,M,-34.0,M,,") + "\r\n",
                test::WithChecksum('$', "HEHDT,57.0,T") + "\r\n",
            });
  const std::string shot = home_.File("route.png");
  std::string text;
  ASSERT_NO_FATAL_FAILURE(RunEightSeconds(shot, text));
  ExpectColumnMatches(shot, 120, "pelorin_route_column", text);
}

}  // namespace
}  // namespace Velmar
