// The whole program on an X server with its own ship sailing due east at
// 40 knots from a loopback receiver, on a fresh home (the screen's size and
// the agreement answered), driven through the X server as a pilot would: the
// lock makes the chart follow the ship with no other button pressed, and a
// wheel zoom at a corner of the chart keeps the ship in view while the lock
// shows on. Then the display goes away under the running program: it ends
// with 0, says so in one line, and keeps the view and the history. And the
// home renamed while the program records: nothing is made at its old path.
// Runs when PELORIN_PROGRAM and DISPLAY are set (the CTest entry
// pelorin_sailing_ship_under_xvfb sets them); the display's end runs on an X
// server of its own (Xvfb), which it kills. Each step waits until the screen
// or the program shows what it checks, for up to two minutes however loaded
// the machine, never for a fixed time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/kv_table.h"
#include "nav/history_db.h"
#include "s52/image.h"
#include "tests/support/net_thread_support.h"
#include "tests/support/program_runner.h"
#include "tests/support/sailing_source.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_test_input.h"

extern char** environ;

namespace Velmar {
namespace {

using namespace std::chrono_literals;
using test::ReadFile;

// Where the ship starts, off Annapolis; the home has no chart, which leaves
// the ship's symbol alone on the screen.
constexpr double kStartLat = 38.94;
constexpr double kStartLon = -76.434;
constexpr double kKnots = 40;
constexpr double kStartScale = 1000;

// The screen of 1280 x 800 pixels at 15 inches, as the home answers it.
constexpr int kScreenW = 1280, kScreenH = 800;
const double kPixelMm = 15 * 25.4 / std::hypot(double(kScreenW), double(kScreenH));

double Px(double mm) { return mm / kPixelMm; }

// The lock: the lower right button of the chart tool panel, 50 mm wide and
// 32.9 mm high in the bottom right corner; its lower row ends 2 mm above
// the panel's bottom.
RectI LockButton() {
  const double left = kScreenW - Px(50) + 0.66 * Px(50), top = kScreenH - Px(32.9) / 2;
  return RectI{int(std::ceil(left)) + 2, int(std::ceil(top)) + 2, kScreenW - 2, int(kScreenH - Px(2)) - 2};
}

// The part of the chart the panels leave free: right of the tool bar (10
// mm) and left of the information column (50 mm).
RectI FreeChart() { return RectI{int(std::ceil(Px(10))), 0, int(kScreenW - Px(50)), kScreenH}; }

int PixelsWhere(Image& picture, const RectI& r, const std::function<bool(int, int, int)>& is) {
  ImageLock lock;
  if (!lock.Lock(&picture)) return 0;
  int count = 0;
  for (int y = std::max(r.top, 0); y < std::min(r.bottom, picture.height); ++y) {
    for (int x = std::max(r.left, 0); x < std::min(r.right, picture.width); ++x) {
      const uint8_t* p = lock.data + size_t(y) * lock.stride + size_t(x) * 4;  // B, G, R, A
      if (is(p[2], p[1], p[0])) ++count;
    }
  }
  return count;
}

// The lock is drawn on: its button filled teal (red 15, green 134, blue 154,
// seen through the panel's translucency) over most of it, the icon and label
// aside; off, the panel's grey-brown shows there.
bool LockShownOn(Image& shot) {
  const RectI r = LockButton();
  const int teal =
      PixelsWhere(shot, r, [](int red, int green, int blue) { return green - red > 30 && blue - red > 40; });
  return teal * 2 > (r.right - r.left) * (r.bottom - r.top);
}

// The own ship's symbol on the empty chart: pixels of the chart's black
// (CHBLK) with black 4 pixels above or below them, which leaves out the thin
// lines of the ship's course vector and past track.
int ShipSymbolPixels(Image& shot, const RectI& r) {
  ImageLock lock;
  if (!lock.Lock(&shot)) return 0;
  const auto black = [&](int x, int y) {
    if (y < 0 || y >= shot.height) return false;
    const uint8_t* p = lock.data + size_t(y) * lock.stride + size_t(x) * 4;
    return p[0] < 40 && p[1] < 40 && p[2] < 40;
  };
  int count = 0;
  for (int y = std::max(r.top, 0); y < std::min(r.bottom, shot.height); ++y) {
    for (int x = std::max(r.left, 0); x < std::min(r.right, shot.width); ++x) {
      if (black(x, y) && (black(x, y - 4) || black(x, y + 4))) ++count;
    }
  }
  return count;
}

// The ship's symbol shows on the free chart, below the scale bar and the
// north arrow and above the second tool panel.
bool ShipInView(Image& shot) {
  const RectI free = FreeChart();
  return ShipSymbolPixels(shot, RectI{free.left, int(Px(20)), free.right, int(kScreenH - Px(14))}) > 10;
}

bool LockedOnShip(Image& shot) { return LockShownOn(shot) && ShipInView(shot); }

// The scale bar, drawn down the chart's left edge: its length follows the
// scale.
RectI ScaleBar() { return RectI{FreeChart().left, 0, FreeChart().left + int(Px(5)), kScreenH}; }

bool SamePixels(Image& a, Image& b, const RectI& r) {
  ImageLock la, lb;
  if (!la.Lock(&a) || !lb.Lock(&b)) return false;
  for (int y = r.top; y < r.bottom; ++y) {
    const uint8_t* pa = la.data + size_t(y) * la.stride + size_t(r.left) * 4;
    const uint8_t* pb = lb.data + size_t(y) * lb.stride + size_t(r.left) * 4;
    if (std::memcmp(pa, pb, size_t(r.right - r.left) * 4) != 0) return false;
  }
  return true;
}

// Shoots the screen until the check holds (true) or two minutes passed;
// shot keeps the last picture, written to the build folder as name.
bool ShootUntil(test::XTestInput& x, Image& shot, const std::string& name, const std::function<bool(Image&)>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  bool held = false;
  for (;;) {
    if (x.Shot(shot) && done(shot)) {
      held = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(100ms);
  }
  if (shot.bitmap) shot.bitmap->WritePng(std::string(PELORIN_BINARY_DIR) + "/pelorin-sailing-" + name + ".png");
  return held;
}

// Waits until the program has drawn its first frame and the receiver has
// sent it a few fixes; false when it ended or did not get there.
bool WaitUntilSailing(pid_t pid, const std::string& out, const test::SailingSource& source) {
  return test::WaitForFirstFrame(pid, out) && test::WaitFor([&] { return source.fixes() >= 10; }, 60000);
}

// Waits up to two minutes for the program to end; true with its status.
bool WaitForEnd(pid_t pid, int& status) {
  return test::WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 120000);
}

// Ends the program with SIGTERM; true when it exited with 0.
bool Terminate(pid_t pid) {
  int status = -1;
  ::kill(pid, SIGTERM);
  if (!WaitForEnd(pid, status)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A fresh home: the first start's questions answered, the receiver as the
// Wi-Fi source, the view 300 m north of the ship's start at 1:1000. Returns
// the settings store's path.
std::string WriteHome(const testdata::TempFolder& home, uint16_t port) {
  std::filesystem::create_directories(home.File("Velmar.Pilot"));
  const std::string store = home.File("Velmar.Pilot/.velmar.cfg");
  EXPECT_TRUE(OpenSettingsStoreAt(store).opened) << store;
  double perLonM = 0, perLatM = 0;
  test::MetresPerDegree(kStartLat, perLonM, perLatM);
  KvTable& s = SettingsStore();
  s.SetFloat("ScreenSize", 15);
  s.SetBool("Agreement", true);
  s.Set("PosDev", "1");
  s.Set("WifiHost", "127.0.0.1");
  s.Set("WifiPort", std::to_string(port));
  s.SetDouble("ChartCenterX", kStartLon);
  s.SetDouble("ChartCenterY", kStartLat + 300 / perLatM);
  s.SetDouble("ChartScale", kStartScale);
  CloseSettingsStore();
  return store;
}

// The view the program stored when it ended.
struct StoredView {
  double lon = 0, lat = 0, scale = 0;
};

bool ReadStoredView(const std::string& store, StoredView& view) {
  if (!OpenSettingsStoreAt(store).opened) return false;
  KvTable& s = SettingsStore();
  view.lon = s.GetDouble("ChartCenterX");
  view.lat = s.GetDouble("ChartCenterY");
  view.scale = s.GetDouble("ChartScale");
  CloseSettingsStore();
  return true;
}

// Where the ship was, in screen pixels from the centre of the stored view
// (x east, y south), at that view's scale.
void ShipFromCentrePx(const StoredView& view, double shipLat, double shipLon, double& xPx, double& yPx) {
  double eastM = 0, northM = 0;
  test::GroundOffset(view.lat, view.lon, shipLat, shipLon, eastM, northM);
  const double metresPerPx = view.scale * kPixelMm / 1000;
  xPx = eastM / metresPerPx;
  yPx = -northM / metresPerPx;
}

std::string ProgramOrSkip() {
  const char* program = std::getenv("PELORIN_PROGRAM");
  const char* display = std::getenv("DISPLAY");
  return program && display && *display ? program : "";
}

// Where the ship was in the stored view lies on the chart the panels leave
// free, the view's centre being the screen's.
void ExpectShipInStoredView(const StoredView& view, double shipLat, double shipLon, const std::string& text) {
  double xPx = 0, yPx = 0;
  ShipFromCentrePx(view, shipLat, shipLon, xPx, yPx);
  const RectI free = FreeChart();
  EXPECT_GT(kScreenW / 2 + xPx, free.left) << text;
  EXPECT_LT(kScreenW / 2 + xPx, free.right) << text;
  EXPECT_GT(kScreenH / 2 + yPx, free.top) << text;
  EXPECT_LT(kScreenH / 2 + yPx, free.bottom) << text;
}

TEST(SailingShipUnderXTest, TheLockFollowsTheShipAndAWheelAtACornerKeepsItInView) {
  const std::string program = ProgramOrSkip();
  if (program.empty()) GTEST_SKIP() << "needs the program and an X server";
  test::SailingSource source(kStartLat, kStartLon, kKnots);
  ASSERT_TRUE(source.ok());
  testdata::TempFolder home("pelorin-lock");
  const std::string store = WriteHome(home, source.port());
  test::XTestInput x;
  ASSERT_TRUE(x.ok()) << "needs the X server's XTEST extension";
  const std::string out = home.File("pelorin.log");
  const pid_t pid = test::SpawnProgram(program, home.path(), {}, out);
  ASSERT_GT(pid, 0);
  std::string text;
  if (!WaitUntilSailing(pid, out, source)) {
    Terminate(pid);
    FAIL() << (ReadFile(out, text), text);
  }
  Image shot;
  // Off at the start.
  ASSERT_TRUE(x.Shot(shot));
  EXPECT_FALSE(LockShownOn(shot));

  // The lock, and nothing else: the ship, 300 m south of the view's centre,
  // comes to the centre and stays in view while it sails 250 m on, far
  // beyond the 110 m between the centre and the information column at
  // 1:1000.
  const RectI lock = LockButton();
  x.Click((lock.left + lock.right) / 2, (lock.top + lock.bottom) / 2);
  EXPECT_TRUE(ShootUntil(x, shot, "locked", LockedOnShip));
  const double lockedAtM = source.SailedM();
  ASSERT_TRUE(test::WaitFor([&] { return source.SailedM() >= lockedAtM + 250; }, 120000));
  EXPECT_TRUE(ShootUntil(x, shot, "followed", LockedOnShip));

  // Eight notches in at the top left corner of the free chart. About the
  // pointer, they would take the point where the chart keeps the ship off
  // the screen, to the bottom right.
  Image before;
  ASSERT_TRUE(x.Shot(before));
  x.Wheel(FreeChart().left + 20, int(Px(20)) + 20, 8);
  // Once the scale bar shows another scale, the lock still shows on and the
  // ship stays in view while it sails 100 m on, 850 pixels at 1:470.
  EXPECT_TRUE(
      ShootUntil(x, shot, "zoomed", [&](Image& s) { return !SamePixels(s, before, ScaleBar()) && LockedOnShip(s); }));
  const double zoomedAtM = source.SailedM();
  ASSERT_TRUE(test::WaitFor([&] { return source.SailedM() >= zoomedAtM + 100; }, 120000));
  EXPECT_TRUE(ShootUntil(x, shot, "zoomed-followed", LockedOnShip));

  EXPECT_TRUE(Terminate(pid));
  double shipLat = 0, shipLon = 0;
  source.LastFix(shipLat, shipLon);
  ReadFile(out, text);
  StoredView view;
  ASSERT_TRUE(ReadStoredView(store, view)) << text;
  // The eight notches took the scale from 1:1000 to 1:1000 / 1.1^8.
  EXPECT_NEAR(view.scale, kStartScale / std::pow(1.1, 8), 1) << text;
  ExpectShipInStoredView(view, shipLat, shipLon, text);
}

// An X server of the test's own on a display number it chose itself, which
// the test can end under the program.
class OwnXServer {
 public:
  OwnXServer() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string screen = std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + "x24";
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The server writes its display number once it takes connections.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (pid_ > 0 && ::poll(&p, 1, 60000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~OwnXServer() { Kill(); }
  OwnXServer(const OwnXServer&) = delete;
  OwnXServer& operator=(const OwnXServer&) = delete;

  // ":N", empty when the server did not start.
  const std::string& display() const { return display_; }
  // Ends the server at once, as a dropped session does.
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  std::string display_;
};

// The lines of the text that hold the part.
int LinesWith(const std::string& text, const std::string& part) {
  std::istringstream lines(text);
  int count = 0;
  for (std::string line; std::getline(lines, line);) count += line.find(part) != std::string::npos ? 1 : 0;
  return count;
}

TEST(SailingShipUnderXTest, TheDisplayGoingAwayEndsTheProgramKeepingTheViewAndTheHistory) {
  const std::string program = ProgramOrSkip();
  if (program.empty()) GTEST_SKIP() << "needs the program and Xvfb";
  OwnXServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  const testdata::ScopedEnv display("DISPLAY", server.display());
  const testdata::ScopedEnv authority("XAUTHORITY", nullptr);
  test::SailingSource source(kStartLat, kStartLon, kKnots);
  ASSERT_TRUE(source.ok());
  testdata::TempFolder home("pelorin-display");
  const std::string store = WriteHome(home, source.port());
  const std::string out = home.File("pelorin.log");
  pid_t pid = 0;
  {
    auto x = std::make_unique<test::XTestInput>();
    ASSERT_TRUE(x->ok()) << "needs the X server's XTEST extension";
    pid = test::SpawnProgram(program, home.path(), {}, out);
    ASSERT_GT(pid, 0);
    std::string text;
    if (!WaitUntilSailing(pid, out, source)) {
      Terminate(pid);
      FAIL() << (ReadFile(out, text), text);
    }
    // The lock moves the view to the ship, 300 m from where it started.
    const RectI lock = LockButton();
    x->Click((lock.left + lock.right) / 2, (lock.top + lock.bottom) / 2);
    Image shot;
    EXPECT_TRUE(ShootUntil(*x, shot, "before-the-display-goes", LockedOnShip));
    // The test's own connection goes first: the server's end would break it
    // too.
  }
  server.Kill();
  const auto killed = std::chrono::system_clock::now();
  int status = -1;
  const bool ended = WaitForEnd(pid, status);
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  double shipLat = 0, shipLon = 0;
  source.LastFix(shipLat, shipLon);
  std::string text;
  ReadFile(out, text);
  ASSERT_TRUE(ended) << text;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << text;
  // One line says it, and nothing of the X library's own end or an abort.
  EXPECT_EQ(LinesWith(text, "main window ended:    the display went away after "), 1) << text;
  EXPECT_EQ(LinesWith(text, "X connection"), 0) << text;
  EXPECT_EQ(LinesWith(text, "terminate called"), 0) << text;

  // The view was stored: the ship by its centre, not where the view started.
  StoredView view;
  ASSERT_TRUE(ReadStoredView(store, view)) << text;
  EXPECT_NEAR(view.scale, kStartScale, 1) << text;
  ExpectShipInStoredView(view, shipLat, shipLon, text);

  // The history holds the own ship's rows up to the display's end, in a day
  // file closed as it should be (no journal of a transaction left open).
  const std::string hisdb = home.File("Velmar.Pilot/hisdb");
  std::vector<std::string> days;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(hisdb, ec)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".hdb") days.push_back(entry.path().string());
    EXPECT_EQ(name.find("-journal"), std::string::npos) << name;
  }
  ASSERT_FALSE(days.empty()) << text;
  int64_t rows = 0, lastS = 0;
  for (const std::string& day : days) {
    HistoryDb db;
    ASSERT_TRUE(db.Open(day)) << db.failure();
    rows += db.QueryInt64("SELECT COUNT(*) FROM own");
    lastS = std::max(lastS, db.QueryInt64("SELECT MAX(t) FROM own"));
  }
  EXPECT_GT(rows, 10) << text;
  const int64_t killedS = std::chrono::duration_cast<std::chrono::seconds>(killed.time_since_epoch()).count();
  EXPECT_GE(lastS, killedS - 2) << text;
}

// The own rows of the day files in the folder; -1 when none opens.
int64_t OwnRowsIn(const std::string& hisdb) {
  int64_t rows = -1;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(hisdb, ec)) {
    if (entry.path().extension() != ".hdb") continue;
    HistoryDb db;
    if (db.Open(entry.path().string())) rows = std::max<int64_t>(rows, 0) + db.QueryInt64("SELECT COUNT(*) FROM own");
  }
  return rows;
}

// The home renamed while the program records the sailing ship's track: the
// program never makes the home anew at its old path (where a later start
// would find half a day, and write it again), and says that its home went
// and what is not stored; the settings store's failing writes say that its
// file was moved, not that it is read-only.
TEST(SailingShipUnderXTest, TheHomeRenamedWhileTheProgramRecordsIsNotMadeAnewAtItsOldPath) {
  const std::string program = ProgramOrSkip();
  if (program.empty()) GTEST_SKIP() << "needs the program and an X server";
  test::SailingSource source(kStartLat, kStartLon, kKnots);
  ASSERT_TRUE(source.ok());
  testdata::TempFolder home("pelorin-moved");
  testdata::TempFolder logs("pelorin-moved-log");  // outside the home
  WriteHome(home, source.port());
  const std::string moved = home.path() + "-moved";
  const std::string out = logs.File("pelorin.log");
  const pid_t pid = test::SpawnProgram(program, home.path(), {}, out);
  ASSERT_GT(pid, 0);
  std::string text;
  // Recording: the day file holds rows of the track.
  if (!WaitUntilSailing(pid, out, source) ||
      !test::WaitFor([&] { return OwnRowsIn(home.File("Velmar.Pilot/hisdb")) > 0; }, 60000)) {
    Terminate(pid);
    FAIL() << (ReadFile(out, text), text);
  }
  ASSERT_EQ(std::rename(home.path().c_str(), moved.c_str()), 0) << std::strerror(errno);
  const int64_t rowsAtRename = OwnRowsIn(moved + "/Velmar.Pilot/hisdb");
  // The recorder tries the day again within seconds, while fixes come.
  const std::string went = "history: the home folder " + home.File("Velmar.Pilot") +
                           " was moved or deleted while the program ran (it now lies at " + moved +
                           "/Velmar.Pilot): the track of the rest of the run is not stored";
  const bool said = test::WaitFor([&] { return ReadFile(out, text) && text.find(went) != std::string::npos; }, 60000);
  const bool noneAtOldPath = !std::filesystem::exists(home.path());
  EXPECT_TRUE(Terminate(pid)) << text;
  ReadFile(out, text);
  EXPECT_TRUE(said) << text;
  EXPECT_TRUE(noneAtOldPath) << text;
  EXPECT_FALSE(std::filesystem::exists(home.path())) << text;
  EXPECT_EQ(LinesWith(text, went), 1) << text;
  // The rows before the rename stay in the renamed home, none twice.
  EXPECT_GE(OwnRowsIn(moved + "/Velmar.Pilot/hisdb"), rowsAtRename) << text;
  // The view stored at the end cannot reach the moved store: said truly.
  EXPECT_EQ(LinesWith(text, "readonly database"), 0) << text;
  std::filesystem::rename(moved, home.path());  // for the folder's removal
}

}  // namespace
}  // namespace Velmar
