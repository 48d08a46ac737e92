// The whole program on an X server: pelorin over the converted real cell,
// the view near Thomas Point Shoal, its position source a loopback server
// that replays a log of a stationary own ship and AIS targets. The window's
// last frame is held against a reference; SIGTERM ends the program with 0.
// On a home without the agreement accepted, clicks through the X server
// answer the agreement at successive starts.
// Runs when PELORIN_PROGRAM, PELORIN_REAL_CELL_HOME and DISPLAY are set
// (the CTest entry pelorin_screenshot_under_xvfb sets them). The agreement
// on a screen of many pixels runs on a fresh home under its own X screen of
// 1920 x 1080 (the CTest entry pelorin_agreement_1080_under_xvfb), history
// playback in an entry of its own (pelorin_playback_under_xvfb). Each step
// waits until the screen shows what it checks, for up to two minutes however
// loaded the machine, never for a fixed time.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "chart/chart_catalog.h"
#include "core/kv_table.h"
#include "core/mercator.h"
#include "core/time_util.h"
#include "nav/history_db.h"
#include "nav/history_files.h"
#include "nav/own_ship.h"
#include "nav/target.h"
#include "nav/route_store.h"
#include "nav/user_mark.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "s52/picture_difference.h"
#include "tests/support/fake_target_server.h"
#include "tests/support/http_test_peers.h"
#include "tests/support/image_compare.h"
#include "tests/support/nav_sentences.h"
#include "tests/support/net_thread_support.h"
#include "tests/support/program_runner.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_test_input.h"

namespace Velmar {
namespace {

using namespace std::chrono_literals;
using test::ReadFile;
using test::WaitForFirstFrame;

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

// The graphics libraries of OpenGL that the process has mapped: the window
// shows its frames without them.
std::vector<std::string> GlLibrariesMapped(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::vector<std::string> found;
  for (std::string line; std::getline(maps, line);) {
    const size_t slash = line.rfind('/');
    if (slash == std::string::npos) continue;
    const std::string file = line.substr(slash + 1);
    const bool gl =
        file.rfind("libGL", 0) == 0 || file.rfind("libEGL", 0) == 0 || file.find("_dri.so") != std::string::npos;
    if (gl && std::find(found.begin(), found.end(), file) == found.end()) found.push_back(file);
  }
  return found;
}

// A loopback position source sending its lines every 200 ms to each program
// that connects, one after another, until it is destroyed; once, when given,
// goes to each connection first. Replace gives it other lines from the next
// round on (the own ship moved).
class RepeatingSource {
 public:
  explicit RepeatingSource(std::vector<std::string> lines, std::vector<std::string> once = {})
      : lines_(std::move(lines)), once_(std::move(once)) {
    if (server_.ok()) thread_ = std::thread([this] { Serve(); });
  }
  ~RepeatingSource() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  bool ok() const { return thread_.joinable(); }
  uint16_t port() const { return server_.port(); }
  int rounds() const { return rounds_.load(); }
  void Replace(std::vector<std::string> lines) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_ = std::move(lines);
  }

 private:
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  void Serve() {
    while (!stop_.load()) {
      const int fd = server_.Accept(200);
      if (fd < 0) continue;
      bool open = true;
      for (const std::string& line : once_) open = open && test::WriteAll(fd, line);
      while (open && !stop_.load()) {
        for (const std::string& line : Lines()) open = open && test::WriteAll(fd, line);
        if (open) rounds_.fetch_add(1);
        std::this_thread::sleep_for(200ms);
      }
      ::close(fd);
    }
  }

  std::mutex mutex_;
  std::vector<std::string> lines_;
  const std::vector<std::string> once_;
  test::LoopbackListener server_;
  std::atomic<bool> stop_{false};
  std::atomic<int> rounds_{0};
  std::thread thread_;
};

// A fix with speed and course on the Annapolis route's first leg.
std::vector<std::string> AnnapolisLegFix() {
  return {
      test::WithChecksum('$', "GPRMC,120000.00,A,3858.3000,N,07628.8000,W,5.0,57.0,121226,,,A") + "\r\n",
      test::WithChecksum('$', "GPGGA,120000.00,3858.3000,N,07628.8000,W,1,09,0.8,3.0,M,-34.0,M,,") + "\r\n",
      test::WithChecksum('$', "HEHDT,57.0,T") + "\r\n",
  };
}

// A position in degrees as NMEA writes it: whole degrees (degreeDigits
// wide) and minutes with four decimals.
std::string DegreesMinutes(double deg, int degreeDigits) {
  const long units = std::lround(std::fabs(deg) * 600000);  // ten-thousandths of a minute
  char text[32];
  std::snprintf(text, sizeof text, "%0*ld%02ld.%04ld", degreeDigits, units / 600000, units % 600000 / 10000,
                units % 10000);
  return text;
}

// A fix at the position (northern and western hemispheres) making 5 kn on
// course 057, as the Annapolis fixes do.
std::vector<std::string> FixAt(double latDeg, double lonDeg) {
  const std::string at = DegreesMinutes(latDeg, 2) + ",N," + DegreesMinutes(lonDeg, 3) + ",W";
  return {
      test::WithChecksum('$', "GPRMC,120000.00,A," + at + ",5.0,57.0,121226,,,A") + "\r\n",
      test::WithChecksum('$', "GPGGA,120000.00," + at + ",1,09,0.8,3.0,M,-34.0,M,,") + "\r\n",
      test::WithChecksum('$', "HEHDT,57.0,T") + "\r\n",
  };
}

// Copies the converted cell into the home and the Annapolis route into its
// local route file; returns the settings store's path.
std::string PrepareRouteHome(const testdata::TempFolder& home, const std::string& cellHome) {
  std::filesystem::copy(cellHome, home.path(), std::filesystem::copy_options::recursive);
  const std::string userdb = home.File("Velmar.Pilot/userdb");
  std::filesystem::create_directories(userdb);
  std::filesystem::copy_file(std::string(PELORIN_SOURCE_DIR) + "/tests/layers/data/annapolis_route.lst",
                             userdb + "/localRoute.lst", std::filesystem::copy_options::overwrite_existing);
  return home.File("Velmar.Pilot/.velmar.cfg");
}

// Waits until the program has drawn its first frame and read the source a
// few times; false when it ended or did not get there within two minutes.
bool WaitUntilRunning(pid_t pid, const std::string& out, const RepeatingSource& source, int rounds) {
  return WaitForFirstFrame(pid, out) && test::WaitFor([&] { return source.rounds() >= rounds; }, 60000);
}

// Waits up to timeoutMs for the program to end by itself; true when it did,
// with its status.
bool WaitForEnd(pid_t pid, int timeoutMs, int& status) {
  return test::WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, timeoutMs);
}

// Ends the program with SIGTERM; true when it exited with 0.
bool Terminate(pid_t pid) {
  int status = -1;
  ::kill(pid, SIGTERM);
  if (!test::WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 60000)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Stores the values in the settings store at storePath.
void SetSettings(const std::string& storePath, std::initializer_list<std::pair<const char*, const char*>> values) {
  ASSERT_TRUE(OpenSettingsStoreAt(storePath).opened);
  for (const auto& [key, value] : values) SettingsStore().Set(key, value);
  CloseSettingsStore();
}

// A window pixel the tests click.
struct Tap {
  int x, y;
};

// Clicks through the X server as a user taps: a click near the one before
// comes only after the double-tap time (500 ms) has passed since that one
// was handled, so that each stays a tap of its own. The program may handle
// a click long after it was sent: the time counts from the click or, later,
// from when its outcome was seen (Seen).
class Clicker {
 public:
  explicit Clicker(test::XTestInput& x) : x_(x) {}
  void Click(Tap t) {
    constexpr auto kApart = std::chrono::milliseconds(700);
    const auto since = std::chrono::steady_clock::now() - lastAt_;
    if (std::abs(t.x - last_.x) < 40 && std::abs(t.y - last_.y) < 40 && since < kApart) {
      std::this_thread::sleep_for(kApart - since);
    }
    x_.Click(t.x, t.y);
    last_ = t;
    lastAt_ = std::chrono::steady_clock::now();
  }
  // The screen showed what the last click did: it was handled by now.
  void Seen() { lastAt_ = std::chrono::steady_clock::now(); }

 private:
  test::XTestInput& x_;
  Tap last_{-1000, -1000};
  std::chrono::steady_clock::time_point lastAt_{};
};

// How long the program is given to show what a step waits for, however
// loaded the machine: each wait ends as soon as the screen shows it.
constexpr int kScreenWaitMs = 120000;

// A condition on a picture of the screen.
using ScreenCheck = std::function<bool(Image& shot)>;

// Shoots the screen until the check holds (true) or kScreenWaitMs passed
// (false); shot keeps the last picture.
bool ShootUntil(test::XTestInput& x, Image& shot, const ScreenCheck& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kScreenWaitMs);
  for (;;) {
    if (x.Shot(shot) && done(shot)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
}

bool UpdatingReferences() {
  const char* update = std::getenv("PELORIN_UPDATE_REFERENCE");
  return update && std::string(update) == "1";
}

// Copies the part of the picture (right and bottom exclusive) into part.
bool CopyPart(Image& picture, const RectI& r, Image& part) {
  if (!part.Create(r.right - r.left, r.bottom - r.top)) return false;
  Canvas canvas;
  if (!canvas.BeginImage(part)) return false;
  canvas.BeginDraw();
  canvas.DrawImageAt(picture, float(-r.left), float(-r.top), 1);
  canvas.EndDraw();
  return true;
}

void ExpectPartMatches(Image& picture, const RectI& r, const std::string& reference) {
  Image part;
  ASSERT_TRUE(CopyPart(picture, r, part));
  testdata::ExpectMatchesReferenceIn(part, "tests/app/data", reference);
}

// Copies the right columnPx pixels of the picture into column, the parts of
// the column given (column pixels) blanked: they show the running program's
// clock.
bool ColumnPart(Image& image, int columnPx, const std::vector<RectI>& clockParts, Image& column) {
  const int left = image.width - columnPx;
  if (!CopyPart(image, RectI{left, 0, image.width, image.height}, column)) return false;
  if (clockParts.empty()) return true;
  Canvas canvas;
  if (!canvas.BeginImage(column)) return false;
  canvas.BeginDraw();
  canvas.SetFillColor(Color(0, 0, 0));
  for (const RectI& r : clockParts) {
    canvas.DrawRect(RectF{float(r.left), float(r.top), float(r.right), float(r.bottom)}, Canvas::kShapeFill);
  }
  canvas.EndDraw();
  return true;
}

// Holds the right columnPx pixels of the picture, the clock's parts blanked,
// against the reference.
void ExpectColumnMatches(Image& image, int columnPx, const std::string& reference,
                         const std::vector<RectI>& clockParts = {}) {
  Image column;
  ASSERT_TRUE(ColumnPart(image, columnPx, clockParts, column));
  testdata::ExpectMatchesReferenceIn(column, "tests/app/data", reference);
}

// True when the two pictures' parts differ beyond what fonts and
// antialiasing explain.
bool PartsDiffer(Image& a, Image& b, const RectI& r) {
  Image pa, pb;
  if (!CopyPart(a, r, pa) || !CopyPart(b, r, pb)) return true;
  ImageLock la, lb;
  if (!la.Lock(&pa) || !lb.Lock(&pb)) return true;
  const PictureDifference d = ComparePictures(la.data, int32_t(la.stride), lb.data, int32_t(lb.stride), pa.width,
                                              pa.height, testdata::kReferenceChannelTolerance);
  return d.differing * 100 > d.pixels;
}

// The pixels of the two pictures' parts that differ beyond what fonts and
// antialiasing explain.
int64_t DifferingPixels(Image& a, Image& b, const RectI& r) {
  Image pa, pb;
  if (!CopyPart(a, r, pa) || !CopyPart(b, r, pb)) return -1;
  ImageLock la, lb;
  if (!la.Lock(&pa) || !lb.Lock(&pb)) return -1;
  return ComparePictures(la.data, int32_t(la.stride), lb.data, int32_t(lb.stride), pa.width, pa.height,
                         testdata::kReferenceChannelTolerance)
      .differing;
}

// Decodes the PNG file into image; false when it is missing or broken.
bool ReadPicture(const std::string& path, Image& image) {
  std::string png;
  return ReadFile(path, png) && image.Decode(reinterpret_cast<const uint8_t*>(png.data()), png.size());
}

// Checks that hold while the screen is polled. While references are being
// written (PELORIN_UPDATE_REFERENCE=1), one that waits for a reference holds
// once the part has stayed the same over three pictures.
class Screen {
 public:
  // The part of the screen shows the reference.
  static ScreenCheck Shows(const RectI& r, const std::string& reference) {
    return Matching([r](Image& shot, Image& part) { return CopyPart(shot, r, part); }, reference);
  }
  // The screen's right columnPx pixels, the clock's parts blanked, show the
  // reference.
  static ScreenCheck ShowsColumn(int columnPx, const std::string& reference, std::vector<RectI> clockParts = {}) {
    return Matching(
        [columnPx, clockParts](Image& shot, Image& part) { return ColumnPart(shot, columnPx, clockParts, part); },
        reference);
  }
  // The part of the screen looks like the part `within` of the reference (a
  // title bar that says a form is up, whatever its rows show).
  static ScreenCheck Like(const RectI& r, const std::string& reference, const RectI& within) {
    auto picture = std::make_shared<Image>();
    const bool read = ReadPicture(std::string(PELORIN_SOURCE_DIR) + "/tests/app/data/" + reference + ".png", *picture);
    const RectI at{0, 0, r.right - r.left, r.bottom - r.top};
    auto cut = std::make_shared<Image>();
    if (read) CopyPart(*picture, within, *cut);
    return [r, at, cut, read, steady = Steady(r)](Image& shot) {
      if (UpdatingReferences()) return steady(shot);
      Image part;
      return read && CopyPart(shot, r, part) && !PartsDiffer(part, *cut, at);
    };
  }
  // The part of the screen stayed the same over three pictures.
  static ScreenCheck Steady(const RectI& r) {
    auto last = std::make_shared<std::pair<std::string, int>>();
    return [r, last](Image& shot) {
      Image part;
      return CopyPart(shot, r, part) && SameAgain(part, *last);
    };
  }

 private:
  static ScreenCheck Matching(std::function<bool(Image&, Image&)> cut, const std::string& reference) {
    auto last = std::make_shared<std::pair<std::string, int>>();
    return [cut, reference, last](Image& shot) {
      Image part;
      if (!cut(shot, part)) return false;
      if (UpdatingReferences()) return SameAgain(part, *last);
      std::string why;
      return testdata::MatchesReferenceIn(part, "tests/app/data", reference, why);
    };
  }
  // Whether the picture is the same as the two before it; last keeps the
  // one before and how often it came in a row.
  static bool SameAgain(Image& part, std::pair<std::string, int>& last) {
    std::string pixels;
    ImageLock lock;
    if (lock.Lock(&part)) pixels.assign(reinterpret_cast<const char*>(lock.data), lock.stride * size_t(part.height));
    last.second = pixels == last.first ? last.second + 1 : 0;
    last.first = pixels;
    return last.second >= 2;
  }
};

// The steps of a test through the X server: a tap, then the screen's picture
// once it shows the step's outcome. Each picture is left in the build folder
// as pelorin-<prefix><name>.png. The test fails when an outcome never shows,
// and the steps after that one do nothing.
class Steps {
 public:
  Steps(test::XTestInput& x, std::string prefix) : x_(x), clicks_(x), prefix_(std::move(prefix)) {}

  // Waits until the check holds.
  void Await(const std::string& name, Image& shot, const ScreenCheck& done) {
    if (failed_) return;
    failed_ = !ShootUntil(x_, shot, done);
    EXPECT_FALSE(failed_) << name << ": the screen never showed the step's outcome";
    clicks_.Seen();
    if (shot.bitmap) shot.bitmap->WritePng(std::string(PELORIN_BINARY_DIR) + "/pelorin-" + prefix_ + name + ".png");
  }
  // Taps, whose outcome the test waits for itself.
  void Click(Tap t) {
    if (!failed_) clicks_.Click(t);
  }
  // Taps, then waits until the check holds.
  void AfterTap(Tap t, const std::string& name, Image& shot, const ScreenCheck& done) {
    Click(t);
    Await(name, shot, done);
  }
  // Taps, then waits until the part of the screen differs from what it
  // showed before the tap: in more than 1 % of its pixels, or with
  // minPixels in at least that many (a caret in a field).
  void AfterTapChanged(Tap t, const RectI& part, const std::string& name, Image& shot, int64_t minPixels = 0) {
    Image before;
    x_.Shot(before);
    Click(t);
    Await(name, shot, [&before, part, minPixels](Image& now) {
      return minPixels > 0 ? DifferingPixels(now, before, part) >= minPixels : PartsDiffer(now, before, part);
    });
  }
  bool failed() const { return failed_; }

 private:
  test::XTestInput& x_;
  Clicker clicks_;
  const std::string prefix_;
  bool failed_ = false;
};

// The pixels of the picture's part whose colour passes the test.
int PixelsWhere(Image& picture, const RectI& r, bool (*is)(int red, int green, int blue)) {
  ImageLock lock;
  if (!lock.Lock(&picture)) return 0;
  int count = 0;
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) {
      const uint8_t* p = lock.data + size_t(y) * lock.stride + size_t(x) * 4;  // B, G, R, A
      if (is(p[2], p[1], p[0])) ++count;
    }
  }
  return count;
}

// The pixels of the picture's part that are the alarm's red.
int RedPixels(Image& picture, const RectI& r) {
  return PixelsWhere(picture, r, [](int red, int green, int blue) { return red > 180 && green < 90 && blue < 90; });
}

// Decodes the captured PNG into image; the test fails when it is missing or
// broken.
void DecodeShot(const std::string& shot, Image& image, const std::string& text) {
  std::string png;
  ASSERT_TRUE(ReadFile(shot, png)) << text;
  ASSERT_TRUE(image.Decode(reinterpret_cast<const uint8_t*>(png.data()), png.size()));
}

// Each test runs the program itself: skipped without the program, the
// converted real cell or an X server.
class PelorinScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = std::getenv("PELORIN_PROGRAM");
    cellHome_ = std::getenv("PELORIN_REAL_CELL_HOME");
    const char* display = std::getenv("DISPLAY");
    if (!program_ || !cellHome_ || !display || !*display) {
      GTEST_SKIP() << "needs the program, the real cell and Xvfb";
    }
  }

  // Copies the cell into the home and points its settings at the source;
  // returns the settings store's path.
  std::string PrepareHome(const testdata::TempFolder& home, const RepeatingSource& source) {
    std::filesystem::copy(cellHome_, home.path(), std::filesystem::copy_options::recursive);
    const std::string store = home.File("Velmar.Pilot/.velmar.cfg");
    WriteSettings(store, source.port());
    return store;
  }

  // Starts the program in the home with the arguments, its output going to
  // out, and waits for its first frame and, with a source, until it has been
  // read `rounds` times.
  void Start(const testdata::TempFolder& home, const std::string& out, const RepeatingSource* source, int rounds,
             pid_t& pid, std::vector<std::string> args = {}) {
    pid = test::SpawnProgram(program_, home.path(), std::move(args), out);
    ASSERT_GT(pid, 0);
    std::string text;
    const bool up = source ? WaitUntilRunning(pid, out, *source, rounds) : WaitForFirstFrame(pid, out);
    if (!up) Terminate(pid);
    ASSERT_TRUE(up) << (ReadFile(out, text), text);
  }

  // Runs the program in the home, capturing its frames into shot, until the
  // screen shows what `shown` waits for (after reading the source a few
  // times, when there is one); then ends it with SIGTERM. Its output goes to
  // text. The test fails unless the screen showed it and the program ended
  // with 0.
  void RunUntilShown(const testdata::TempFolder& home, const RepeatingSource* source, const std::string& shot,
                     const ScreenCheck& shown, std::string& text) {
    test::XTestInput x;
    ASSERT_TRUE(x.ok()) << "needs the X server's XTEST extension";
    const std::string out = home.File("pelorin.log");
    pid_t pid = -1;
    ASSERT_NO_FATAL_FAILURE(Start(home, out, source, 5, pid, {"--capture", shot}));
    Image screen;
    const bool seen = ShootUntil(x, screen, shown);
    const bool ended = Terminate(pid);
    ReadFile(out, text);
    EXPECT_TRUE(ended) << text;
    EXPECT_TRUE(seen) << "the screen never showed what the test waits for\n" << text;
  }

  // Runs the program until the screen's right columnPx pixels, the clock's
  // parts blanked, show the reference, and holds the frame it captured as
  // it ended against the reference too.
  void ExpectCapturedColumn(const testdata::TempFolder& home, const RepeatingSource& source,
                            const std::string& shotName, int columnPx, const std::string& reference,
                            std::initializer_list<RectI> clockParts = {}) {
    const std::string shot = home.File(shotName);
    std::string text;
    ASSERT_NO_FATAL_FAILURE(
        RunUntilShown(home, &source, shot, Screen::ShowsColumn(columnPx, reference, clockParts), text));
    Image image;
    ASSERT_NO_FATAL_FAILURE(DecodeShot(shot, image, text));
    ExpectColumnMatches(image, columnPx, reference, clockParts);
  }

  const char* program_ = nullptr;
  const char* cellHome_ = nullptr;
};

TEST_F(PelorinScreenshotTest, OwnShipAndTargetsNearThomasPointShoal) {
  test::XTestInput x;
  if (!x.ok()) GTEST_SKIP() << "needs the X server's XTEST extension";
  testdata::TempFolder home("pelorin-screenshot");
  ASSERT_FALSE(home.path().empty());
  RepeatingSource source(ReplayLog());
  ASSERT_TRUE(source.ok());
  PrepareHome(home, source);

  const std::string shot = home.File("shot.png");
  const std::string out = home.File("pelorin.log");
  const pid_t pid = test::SpawnProgram(program_, home.path(), {"--capture", shot}, out);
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
  const bool fed = !ended && test::WaitFor([&] { return source.rounds() >= 10; }, 60000);
  // The window shows the own ship and the targets drawn from the data.
  Image screen;
  const bool shown = fed && ShootUntil(x, screen, Screen::Shows(RectI{0, 0, 1280, 800}, "pelorin_thomas_point"));
  const std::vector<std::string> unnamed = ended ? std::vector<std::string>() : UnnamedThreads(pid);
  const std::vector<std::string> gl = ended ? std::vector<std::string>() : GlLibrariesMapped(pid);
  if (!ended) {
    ::kill(pid, SIGTERM);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  }
  ReadFile(out, text);
  ASSERT_TRUE(framed && !ended) << text;
  ASSERT_TRUE(fed) << "the program never read the position source\n" << text;
  EXPECT_TRUE(shown) << "the window never showed the own ship and the targets";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << text;
  EXPECT_NE(text.find("main window ended:    a signal asked it to"), std::string::npos) << text;
  EXPECT_TRUE(unnamed.empty()) << unnamed.size() << " threads kept the program's name, e.g. " << unnamed[0];
  // Setting up OpenGL to show frames drawn in memory cost a third of a
  // second at start-up and 100 MiB.
  EXPECT_TRUE(gl.empty()) << "the window set up OpenGL: " << gl[0];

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
// runs until its column (the right 200 pixels at 15 inches) shows the source
// "WIFI", SOG 0.0 kn, COG "---" (the receiver leaves the course empty at
// rest), HDG and ROT "---" (GPS sentences give neither), ACC "---" (a GNSS
// fix) and 12 satellites, as the last sentences give them, and so does the
// frame it captured as it ended.
TEST_F(PelorinScreenshotTest, InformationColumnFromAReceiverLog) {
  testdata::TempFolder home("pelorin-column");
  ASSERT_FALSE(home.path().empty());
  std::vector<std::string> lastFix;
  std::vector<std::string> log = ReceiverLog(lastFix);
  ASSERT_GT(log.size(), 100u);
  RepeatingSource source(lastFix, std::move(log));
  ASSERT_TRUE(source.ok());
  PrepareHome(home, source);
  ExpectCapturedColumn(home, source, "column.png", 200, "pelorin_receiver_column");
}

// The own ship from the real receiver's log at 1920 x 1080, the chart on its
// place (no chart cell there, so the picture holds the ship alone): the
// receiver gives a speed of 0.04 to 0.1 kn and neither course nor heading, so
// no heading line, beam line or vector is drawn and the symbol is the two
// circles, as the first reference shows. Then its fixes carry a course of
// 45° (still no heading): the heading line and the vector run north-east, as
// the second reference shows.
TEST_F(PelorinScreenshotTest, OwnShipFromAReceiverWithoutCourseOrHeading) {
  test::XTestInput x;
  if (!x.ok()) GTEST_SKIP() << "needs the X server's XTEST extension";
  testdata::TempFolder home("pelorin-no-direction");
  ASSERT_FALSE(home.path().empty());
  std::vector<std::string> lastFix;
  std::vector<std::string> log = ReceiverLog(lastFix);
  RepeatingSource source(lastFix, std::move(log));
  ASSERT_TRUE(source.ok());
  const std::string store = PrepareHome(home, source);
  ASSERT_TRUE(OpenSettingsStoreAt(store).opened);
  SettingsStore().Set("ChartCenterX", "-122.626897");
  SettingsStore().Set("ChartCenterY", "38.110494");
  SettingsStore().Set("ChartScale", "4000");
  CloseSettingsStore();
  // The last fix again, with 5 kn over a course of 45°.
  std::vector<std::string> withCourse;
  for (const std::string& line : lastFix) {
    std::string body = line.substr(1, line.find('*') - 1);
    if (body.compare(2, 3, "RMC") == 0) {
      std::vector<std::string> fields;
      for (size_t at = 0;;) {
        const size_t comma = body.find(',', at);
        fields.push_back(body.substr(at, comma - at));
        if (comma == std::string::npos) break;
        at = comma + 1;
      }
      fields[7] = "5.0";
      fields[8] = "45.0";
      body.clear();
      for (const std::string& f : fields) body += (body.empty() ? "" : ",") + f;
    }
    withCourse.push_back(test::WithChecksum('$', body) + "\r\n");
  }
  const std::string shot = home.File("shot.png");
  const std::string out = home.File("pelorin.log");
  pid_t pid = -1;
  ASSERT_NO_FATAL_FAILURE(Start(home, out, &source, 5, pid, {"--capture", shot}));
  const RectI aroundShip{560, 140, 1360, 940};
  // With PELORIN_UPDATE_REFERENCE=1 each steady picture becomes its reference.
  auto showed = [&](const std::string& reference) {
    Image screen, part;
    const bool shown = ShootUntil(x, screen, Screen::Shows(aroundShip, reference));
    if (shown && UpdatingReferences() && CopyPart(screen, aroundShip, part)) {
      part.bitmap->WritePng(std::string(PELORIN_SOURCE_DIR) + "/tests/app/data/" + reference + ".png");
    }
    return shown;
  };
  const bool still = showed("pelorin_ublox_no_direction");
  source.Replace(withCourse);
  const int replacedAt = source.rounds();
  const bool read = test::WaitFor([&] { return source.rounds() >= replacedAt + 5; }, 30000);
  const bool along = still && read && showed("pelorin_ublox_course_only");
  const bool ended = Terminate(pid);
  std::string text;
  ReadFile(out, text);
  EXPECT_TRUE(ended) << text;
  EXPECT_TRUE(still) << "the window never showed the own ship without a line\n" << text;
  EXPECT_TRUE(along) << "the window never showed the line along the course\n" << text;
}

// A target whose course was not sent, at 5 kn, 110 m south of an own ship
// lying still, on a full-HD screen: tapped on the chart, its card shows the
// range and bearing the positions give, and "---" for CPA and TCPA (and BCR
// and BCT), not a collision course due north nobody reported.
TEST_F(PelorinScreenshotTest, ACardOfATargetWithoutACourseShowsNoCpa) {
  test::XTestInput x;
  if (!x.ok()) GTEST_SKIP() << "needs the X server's XTEST extension";
  testdata::TempFolder home("pelorin-card-no-course");
  ASSERT_FALSE(home.path().empty());
  constexpr double kTargetLat = 38.9750, kTargetLon = -76.4830;
  std::vector<std::string> lines = {
      test::WithChecksum('$', "GPRMC,120000.00,A,3858.5600,N,07628.9800,W,0.0,0.0,121226,,,A"),
      test::WithChecksum('$', "GPGGA,120000.00,3858.5600,N,07628.9800,W,1,09,0.8,3.0,M,-34.0,M,,"),
      // AIS 3600: course not available; heading 511: none.
      test::AisSentence(test::PositionPayload(366300001, 0, 50, int32_t(std::lround(kTargetLon * 600000)),
                                              int32_t(std::lround(kTargetLat * 600000)), 3600, 511)),
  };
  for (std::string& line : lines) line += "\r\n";
  RepeatingSource source(lines);
  ASSERT_TRUE(source.ok());
  const std::string store = PrepareHome(home, source);
  ASSERT_NO_FATAL_FAILURE(
      SetSettings(store, {{"ChartCenterX", "-76.4830"}, {"ChartCenterY", "38.9750"}, {"ChartScale", "4000"}}));
  const std::string out = home.File("pelorin.log");
  std::string text;
  Steps steps(x, "card-no-course-");
  pid_t pid = -1;
  ASSERT_NO_FATAL_FAILURE(Start(home, out, &source, 5, pid));
  // The chart's middle on 1920 x 1080 holds the target; its card opens
  // beside it. The range, 0.001 degrees of latitude at 39 N, is 111 m.
  const RectI kCard{984, 332, 1300, 518};
  Image shown;
  steps.AfterTap(Tap{960, 540}, "shown", shown, Screen::Shows(kCard, "pelorin_card_no_course"));
  EXPECT_TRUE(Terminate(pid)) << (ReadFile(out, text), text);
  if (!steps.failed()) ExpectPartMatches(shown, kCard, "pelorin_card_no_course");
}

// The connection icon's orange pixels in the screen's picture: many while
// it shows the blink's "on" picture (206), none while it shows "off" (170).
int IconOrangePixels(Image& shot) {
  const RectI icon{1084, 34, 1112, 62};  // at 15 inches on 1280 x 800
  return PixelsWhere(shot, icon,
                     [](int red, int green, int blue) { return red > 180 && green > 90 && green < 210 && blue < 90; });
}

// A source that never answers: the home's position device is a loopback port
// nobody listens on. The program says so in its log, its column shows no
// value it never received (SOG, COG and HDG read "---", not a ship stopped
// heading north), and its connection icon blinks: the column is held with
// the icon's "on" picture, and the "off" picture follows.
TEST_F(PelorinScreenshotTest, ColumnWithAnUnreachableSource) {
  test::XTestInput x;
  if (!x.ok()) GTEST_SKIP() << "needs the X server's XTEST extension";
  testdata::TempFolder home("pelorin-unreachable");
  ASSERT_FALSE(home.path().empty());
  std::filesystem::copy(cellHome_, home.path(), std::filesystem::copy_options::recursive);
  uint16_t closedPort = 0;
  {
    test::LoopbackListener listener;
    ASSERT_TRUE(listener.ok());
    closedPort = listener.port();
  }
  WriteSettings(home.File("Velmar.Pilot/.velmar.cfg"), closedPort);
  const std::string out = home.File("pelorin.log");
  const std::string said =
      "position source tcp:127.0.0.1:" + std::to_string(closedPort) + " cannot be reached: Connection refused";
  std::string text;
  pid_t pid = -1;
  ASSERT_NO_FATAL_FAILURE(Start(home, out, nullptr, 0, pid));
  const bool logged =
      test::WaitFor([&] { return ReadFile(out, text) && text.find(said) != std::string::npos; }, kScreenWaitMs);
  // Without a fix the title bar's clock is the system's.
  const std::vector<RectI> clock = {RectI{30, 0, 124, 26}};
  const ScreenCheck column = Screen::ShowsColumn(200, "pelorin_unreachable_column", clock);
  Image on, off;
  const bool shownOn = ShootUntil(x, on, [&](Image& shot) { return IconOrangePixels(shot) > 40 && column(shot); });
  const bool shownOff = ShootUntil(x, off, [](Image& shot) { return IconOrangePixels(shot) == 0; });
  EXPECT_TRUE(Terminate(pid)) << (ReadFile(out, text), text);
  EXPECT_TRUE(logged) << text;
  EXPECT_TRUE(shownOn) << "the column never showed the icon's first picture";
  EXPECT_TRUE(shownOff) << "the icon never showed its second picture";
  ExpectColumnMatches(on, 200, "pelorin_unreachable_column", clock);
  ExpectColumnMatches(off, 200, "pelorin_unreachable_column_off", clock);
}

// A source whose fixes lack their hemisphere letters (38 58.2' 76 28.2',
// which would be read as east, on the other side of the world): the program
// refuses them, and its column shows no speed, course or heading it would
// have taken from them.
TEST_F(PelorinScreenshotTest, ColumnWithPositionsWithoutHemispheres) {
  testdata::TempFolder home("pelorin-no-hemisphere");
  ASSERT_FALSE(home.path().empty());
  RepeatingSource source({
      test::WithChecksum('$', "GPRMC,120000.00,A,3858.2000,,07628.2000,,8.5,10.0,131226,,,A") + "\r\n",
      test::WithChecksum('$', "GPGGA,120000.00,3858.2000,,07628.2000,,1,09,0.8,3.0,M,-34.0,M,,") + "\r\n",
  });
  ASSERT_TRUE(source.ok());
  PrepareHome(home, source);
  // Without a fix the title bar's clock is the system's, and the connection
  // icon blinks.
  ExpectCapturedColumn(home, source, "column.png", 200, "pelorin_no_hemisphere_column",
                       {RectI{30, 0, 124, 26}, RectI{4, 34, 32, 62}});
}

// The whole column with a route active: the Annapolis route in the local
// route list, selected by the settings, and the own ship replayed from a
// loopback server on its first leg. At 25 inches the six blocks fit the
// 800-pixel screen; the captured column (the right 120 pixels) shows the
// route's name, the bearing to its next waypoint and the monitor's values for
// the local route (its distance and time to go, and the cross-track alarm of a
// ship 312 m to port of the leg).
TEST_F(PelorinScreenshotTest, SixBlockColumnWithARouteActive) {
  testdata::TempFolder home("pelorin-route-column");
  ASSERT_FALSE(home.path().empty());
  const std::string store = PrepareRouteHome(home, cellHome_);
  RepeatingSource source(AnnapolisLegFix());
  ASSERT_TRUE(source.ok());
  WriteSettings(store, source.port());
  ASSERT_NO_FATAL_FAILURE(SetSettings(store, {{"ScreenSize", "25"},
                                              {"RouteName", "Annapolis"},
                                              {"RouteLocation", "1"},
                                              {"ChartCenterX", "-76.480"},
                                              {"ChartCenterY", "38.972"}}));
  // The title bar's clock and the arrival time follow the clock.
  ExpectCapturedColumn(home, source, "route.png", 120, "pelorin_route_column",
                       {RectI{16, 0, 76, 17}, RectI{51, 258, 118, 271}});
}

// The route block in the running program at 15 inches on 1280 x 800,
// driven through the X server: "航线" opens it over the local route file, a
// tap on "Annapolis" makes that the active route (the chart fits it, the
// monitoring block names it), "添加" with "新航线" typed as an input method
// hands Chinese text over adds a local route and puts its waypoint editor in
// the block's place. After SIGTERM the settings and the route file hold both,
// and the program started again shows the route active as before. Each step's
// screen is left in the build folder (pelorin-routes-*.png).
TEST_F(PelorinScreenshotTest, RouteBlockThroughTheXServer) {
  test::XTestInput x;
  if (!x.ok()) GTEST_SKIP() << "needs the X server's XTEST extension";
  testdata::TempFolder home("pelorin-route-block");
  ASSERT_FALSE(home.path().empty());
  const std::string store = PrepareRouteHome(home, cellHome_);
  RepeatingSource source(AnnapolisLegFix());
  ASSERT_TRUE(source.ok());
  WriteSettings(store, source.port());
  const std::string out = home.File("pelorin.log");
  std::string text;
  Steps steps(x, "routes-");
  // Window pixels of the steps, as the first run's screens show them; the
  // name field's empty start, where the caret shows once it edits.
  constexpr Tap kRoutesButton{25, 760}, kAnnapolisRow{100, 87}, kAdd{75, 752}, kField{681, 356}, kAccept{676, 396};
  const RectI kBlockTop{40, 0, 277, 110}, kForm{507, 297, 772, 423}, kRouteRow{1082, 240, 1280, 276},
      kChart{300, 200, 1000, 800}, kFieldStart{607, 340, 640, 370};

  pid_t pid = -1;
  ASSERT_NO_FATAL_FAILURE(Start(home, out, &source, 5, pid));
  Image block, selected, form, editing, typed, editor;
  steps.AfterTap(kRoutesButton, "1-block", block, Screen::Shows(kBlockTop, "pelorin_route_block"));
  steps.AfterTap(kAnnapolisRow, "2-selected", selected, [&](Image& shot) {
    return Screen::Shows(kBlockTop, "pelorin_route_block_selected")(shot) && PartsDiffer(shot, block, kChart) &&
           PartsDiffer(shot, block, kRouteRow);
  });
  steps.AfterTapChanged(kAdd, kForm, "3-form", form);
  steps.AfterTapChanged(kField, kFieldStart, "3-editing", editing);
  x.Type("新航线");
  steps.Await("3-typed", typed, Screen::Shows(kForm, "pelorin_route_name_typed"));
  steps.AfterTap(kAccept, "4-editor", editor, [&](Image& shot) { return PartsDiffer(shot, block, kBlockTop); });
  EXPECT_TRUE(Terminate(pid)) << (ReadFile(out, text), text);

  // The tap fitted the chart to the route and the monitoring block names it.
  EXPECT_TRUE(PartsDiffer(selected, block, kChart));
  EXPECT_TRUE(PartsDiffer(selected, block, kRouteRow));
  ExpectPartMatches(block, kBlockTop, "pelorin_route_block");
  ExpectPartMatches(selected, kBlockTop, "pelorin_route_block_selected");
  ExpectPartMatches(typed, kForm, "pelorin_route_name_typed");
  // The editor's title stands where the block's was.
  EXPECT_TRUE(PartsDiffer(editor, block, kBlockTop));
  ASSERT_TRUE(OpenSettingsStoreAt(store).opened);
  EXPECT_EQ(SettingsStore().Get("RouteName"), "Annapolis");
  EXPECT_EQ(SettingsStore().Get("RouteLocation"), "1");
  EXPECT_EQ(SettingsStore().Get("RouteReverse"), "0");
  CloseSettingsStore();
  {
    RouteStore local;
    ASSERT_TRUE(local.OpenFile(home.File("Velmar.Pilot/userdb/localRoute.lst")));
    std::vector<std::string> names = local.GetNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Annapolis", "新航线"}));
  }

  ASSERT_NO_FATAL_FAILURE(Start(home, out, &source, source.rounds() + 5, pid));
  // The monitoring block names the same route as before the restart; the
  // route may be read a little after the first frames.
  Image restarted;
  steps.Await("5-restarted", restarted, [&](Image& shot) { return !PartsDiffer(shot, selected, kRouteRow); });
  EXPECT_TRUE(Terminate(pid)) << (ReadFile(out, text), text);
  EXPECT_FALSE(PartsDiffer(restarted, selected, kRouteRow));
}

// The plot list in the running program at 15 inches on 1280 x 800, driven
// through the X server: "标绘" opens it, "添加" the add-plot form, where a
// warning line plot gets the second line style; "确定" lists it at once, two
// chart taps place its points (the mark editor takes the list's place) and
// closing the editor brings the list back. After SIGTERM the user-mark file
// holds the plot with both points. Each step's screen is left in the build
// folder (pelorin-plots-*.png).
TEST_F(PelorinScreenshotTest, PlotListThroughTheXServer) {
  test::XTestInput x;
  if (!x.ok()) GTEST_SKIP() << "needs the X server's XTEST extension";
  testdata::TempFolder home("pelorin-plots");
  ASSERT_FALSE(home.path().empty());
  const std::string store = PrepareRouteHome(home, cellHome_);
  RepeatingSource source(AnnapolisLegFix());
  ASSERT_TRUE(source.ok());
  WriteSettings(store, source.port());
  const std::string out = home.File("pelorin.log");
  std::string text;
  Steps steps(x, "plots-");
  // Window pixels of the steps, as the first run's screens show them; the
  // choices of the form, and the chart around the two points.
  constexpr Tap kPlotsButton{20, 668}, kAdd{75, 784}, kWarning{729, 324}, kLine{652, 360}, kStyle{640, 444},
      kOk{703, 576}, kFirstPoint{500, 250}, kSecondPoint{620, 330}, kCloseEditor{261, 15};
  const RectI kBlockTop{40, 0, 277, 140}, kRows{40, 32, 277, 140}, kForm{480, 240, 800, 600},
      kTypes{680, 310, 780, 340}, kGeometry{600, 345, 700, 375}, kFirstPointArea{480, 230, 520, 270},
      kSecondPointArea{600, 310, 640, 350};

  pid_t pid = -1;
  ASSERT_NO_FATAL_FAILURE(Start(home, out, &source, 5, pid));
  Image empty, opened, warning, line, form, listed, pointed, editor, back;
  steps.AfterTapChanged(kPlotsButton, kBlockTop, "1-list", empty);
  steps.AfterTapChanged(kAdd, kForm, "2-form-opened", opened);
  steps.AfterTapChanged(kWarning, kTypes, "2-form-warning", warning);
  steps.AfterTapChanged(kLine, kGeometry, "2-form-line", line);
  steps.AfterTap(kStyle, "2-form", form, Screen::Shows(kForm, "pelorin_plot_form"));
  steps.AfterTap(kOk, "3-listed", listed, Screen::Shows(kBlockTop, "pelorin_plot_listed"));
  steps.AfterTapChanged(kFirstPoint, kFirstPointArea, "4-first-point", pointed);
  steps.AfterTap(kSecondPoint, "4-editor", editor, [&](Image& shot) {
    return PartsDiffer(shot, pointed, kSecondPointArea) && PartsDiffer(shot, listed, kBlockTop);
  });
  steps.AfterTap(kCloseEditor, "5-back", back, [&](Image& shot) { return !PartsDiffer(shot, listed, kRows); });
  EXPECT_TRUE(Terminate(pid)) << (ReadFile(out, text), text);

  ExpectPartMatches(form, kForm, "pelorin_plot_form");
  ExpectPartMatches(listed, kBlockTop, "pelorin_plot_listed");
  // The editor's title stands where the list's was, and the list is back.
  EXPECT_TRUE(PartsDiffer(editor, listed, kBlockTop));
  EXPECT_FALSE(PartsDiffer(back, listed, kRows));
  EXPECT_TRUE(PartsDiffer(listed, empty, kBlockTop));
  UserMarkStore marks(home.File("Velmar.Pilot/userdb/"));
  marks.Load();
  MutexLock lock(marks.mutex);
  ASSERT_EQ(marks.marks.size(), 1u);
  const UserMark& m = *marks.marks[0];
  EXPECT_EQ(m.markName, "未命名");
  EXPECT_EQ(m.markType, 1);
  EXPECT_EQ(m.kind, 2);
  EXPECT_FALSE(m.name.empty());
  EXPECT_EQ(m.points.size(), 2u);
}

// Places in the home a history day of one minute recorded in the evening:
// an own-ship fix a second from 19:30:00 local time on 12 December 2026, the
// ship steaming north at 5 knots by the light. Returns the day's stem.
std::string PlaceEveningMinute(const testdata::TempFolder& home) {
  const int64_t start = LocalMidnightOfDate(2026, 12, 12) + 19 * 3600 + 30 * 60;
  const std::string stem = History::DayStem(start);
  std::filesystem::create_directories(home.File("Velmar.Pilot/hisdb"));
  HistoryDb day;
  EXPECT_TRUE(day.OpenDay(home.File("Velmar.Pilot/hisdb/" + stem + ".hdb"), true)) << day.failure();
  for (int64_t s = 0; s <= 60; ++s) {
    Target fix;
    fix.lat = 38899000 + int32_t(s * 23);  // 2.57 m a second
    fix.lon = -76436000;
    fix.sog = 2572;
    fix.cog = 0;
    std::vector<uint8_t> record;
    fix.WriteOwnDynamic(OwnShip::kFromGps, record);
    day.AddOwnRow(start + s, record);
  }
  return stem;
}

// The slider's yellow fill.
int SliderFillPixels(Image& picture, const RectI& r) {
  return PixelsWhere(picture, r, [](int red, int green, int blue) { return red > 180 && green > 150 && blue < 90; });
}

// History playback in the running program at 15 inches on 1280 x 800,
// driven through the X server, over a minute recorded in the evening:
// "设置" and its "历史回放" row open the playback bar, whose close X stands
// out from it; "打开" lists the day, which is chosen; play replays it and the
// slider moves along from the start of the recorded minute; a click on the
// X closes the bar and the chart shows again where it stood. Each step's
// screen is left in the build folder (pelorin-playback-*.png). The position
// source, a receiver that connects but sends nothing (so that nothing of it
// is drawn), and the target server, answering with no vessels, are each said
// suspended for the playback and resumed after it, and nothing of them in
// between.
TEST_F(PelorinScreenshotTest, PlaybackBarThroughTheXServer) {
  test::XTestInput x;
  if (!x.ok()) GTEST_SKIP() << "needs the X server's XTEST extension";
  testdata::TempFolder home("pelorin-playback");
  ASSERT_FALSE(home.path().empty());
  std::filesystem::copy(cellHome_, home.path(), std::filesystem::copy_options::recursive);
  // The receiver's connections wait in its backlog, made as far as the
  // program can tell.
  test::LoopbackListener receiver;
  http_test::ScriptedServer targets([&targets](int fd, int) { test::AnswerTargetRequests(fd, *targets.stopFlag()); },
                                    http_test::ScriptedServer::Serving::kConcurrently);
  ASSERT_TRUE(receiver.ok() && targets.port() != 0);
  const testdata::ScopedEnv targetHost("PELORIN_TARGET_HOST", "127.0.0.1:" + std::to_string(targets.port()));
  WriteSettings(home.File("Velmar.Pilot/.velmar.cfg"), receiver.port());
  ASSERT_EQ(PlaceEveningMinute(home), "20261212");
  const std::string out = home.File("pelorin.log");
  std::string text;
  Steps steps(x, "playback-");
  // Window pixels of the steps, as the first run's screens show them.
  constexpr Tap kSettingsButton{20, 20}, kPlaybackRow{120, 698}, kOpen{497, 751}, kDayRow{560, 290}, kOk{561, 467},
      kPlay{303, 751}, kClose{1071, 751};
  const RectI kSidePanel{40, 0, 277, 800}, kChartArea{40, 0, 1082, 800}, kBar{278, 741, 1082, 800},
      kCloseX{1062, 742, 1080, 760}, kOpenButton{438, 742, 556, 760}, kList{481, 241, 799, 479},
      kSlider{290, 772, 1070, 792};

  pid_t pid = -1;
  ASSERT_NO_FATAL_FAILURE(Start(home, out, nullptr, 0, pid));
  Image start, settings, bar, list, chosen, playing, moved, closed;
  // The settings block once it has slid in: the chart beside it is what the
  // bar will cover.
  ASSERT_TRUE(x.Shot(start));
  const ScreenCheck steady = Screen::Steady(kChartArea);
  steps.AfterTap(kSettingsButton, "1-settings", settings,
                 [&](Image& shot) { return PartsDiffer(shot, start, kSidePanel) && steady(shot); });
  steps.AfterTap(kPlaybackRow, "2-bar", bar, Screen::Shows(kBar, "pelorin_playback_bar"));
  steps.AfterTapChanged(kOpen, kList, "3-list", list);
  steps.Click(kDayRow);
  steps.AfterTapChanged(kOk, kOpenButton, "4-chosen", chosen);
  steps.AfterTap(kPlay, "5-playing", playing, [&](Image& shot) { return SliderFillPixels(shot, kSlider) > 0; });
  // A recorded second more is some 13 pixels of the slider, 10 high.
  const int filled = SliderFillPixels(playing, kSlider);
  steps.Await("6-moved", moved, [&](Image& shot) { return SliderFillPixels(shot, kSlider) > filled + 100; });
  steps.AfterTap(kClose, "7-closed", closed, [&](Image& shot) { return !PartsDiffer(shot, settings, kBar); });
  const std::string sources[] = {"pelorin: position source tcp:127.0.0.1:" + std::to_string(receiver.port()),
                                 "pelorin: target server tcp:127.0.0.1:" + std::to_string(targets.port())};
  const auto said = [](const std::string& source) {
    return std::vector<std::string>{source + " connected\n", source + " suspended for history playback\n",
                                    source + " resumed\n", source + " connected again\n"};
  };
  test::WaitFor(
      [&] {
        return ReadFile(out, text) && std::ranges::all_of(sources, [&](const std::string& source) {
                 return text.find(said(source).back()) != std::string::npos;
               });
      },
      kScreenWaitMs);
  EXPECT_TRUE(Terminate(pid)) << (ReadFile(out, text), text);
  ReadFile(out, text);
  for (const std::string& source : sources) {
    const std::vector<std::string> lines = said(source);
    size_t at = 0;
    for (const std::string& line : lines) {
      at = text.find(line, at);
      EXPECT_NE(at, std::string::npos) << "in order: " << line << text;
    }
    // Nothing comes between the suspension and the return: the silence of
    // the time the program held the source is no fault of the source.
    const size_t suspended = text.find(lines[1]);
    EXPECT_EQ(text.find(source, suspended + lines[1].size()), text.find(lines[2])) << text;
  }

  ExpectPartMatches(bar, kBar, "pelorin_playback_bar");
  // The X in the day scheme's white on the dark bar.
  EXPECT_GE(
      PixelsWhere(bar, kCloseX, [](int red, int green, int blue) { return red > 200 && green > 200 && blue > 200; }),
      20);
  // The open button names the chosen day; the slider fills as the minute plays.
  EXPECT_TRUE(PartsDiffer(chosen, bar, kOpenButton));
  EXPECT_GT(SliderFillPixels(moved, kSlider), filled);
  EXPECT_FALSE(PartsDiffer(closed, settings, kBar)) << "the bar is gone";
}

// The user agreement at each start until it is accepted, clicked through the
// X server: refused, the program ends and the next start asks again; agreed,
// it is stored and the next start shows the chart alone. The screens' left
// part (the right column holds the running clock) is held against references.
TEST_F(PelorinScreenshotTest, AgreementAtEachStartUntilAccepted) {
  test::XTestInput x;
  if (!x.ok()) GTEST_SKIP() << "needs the X server's XTEST extension";
  testdata::TempFolder home("pelorin-agreement");
  ASSERT_FALSE(home.path().empty());
  std::filesystem::copy(cellHome_, home.path(), std::filesystem::copy_options::recursive);
  const std::string store = home.File("Velmar.Pilot/.velmar.cfg");
  WriteSettings(store, 0, false);
  const std::string out = home.File("pelorin.log");
  std::string text;
  // The agreement's buttons and title at 15 inches on the 1280 x 800 screen;
  // a tap on the title leaves the pointer away from the buttons before a
  // picture.
  constexpr Tap kAgree{846, 693}, kRefuse{937, 693}, kTitle{640, 99};
  const RectI kChart{0, 0, 1080, 800}, kTitleBar{440, 80, 840, 120};
  Steps steps(x, "agreement-");
  // The agreement's title as the reference shows it: the form is up,
  // whatever the pointer hovers.
  const ScreenCheck formUp = Screen::Like(kTitleBar, "pelorin_agreement", kTitleBar);
  Image up, asked, agreed, restarted;

  // Refused: the program ends by itself, nothing stored.
  pid_t pid = -1;
  ASSERT_NO_FATAL_FAILURE(Start(home, out, nullptr, 0, pid));
  steps.Await("0-up", up, formUp);
  steps.AfterTap(kTitle, "1-asked", asked, Screen::Shows(kChart, "pelorin_agreement"));
  steps.Click(kRefuse);
  int status = -1;
  ASSERT_TRUE(WaitForEnd(pid, kScreenWaitMs, status)) << "the refusal did not end the program\n"
                                                      << (Terminate(pid), ReadFile(out, text), text);
  ReadFile(out, text);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  EXPECT_NE(text.find("main window ended:    a quit was requested"), std::string::npos) << text;
  EXPECT_FALSE(AgreementStored(store));
  ExpectPartMatches(asked, kChart, "pelorin_agreement");

  // Asked again, agreed: stored, and the program goes on until told to end.
  ASSERT_NO_FATAL_FAILURE(Start(home, out, nullptr, 0, pid));
  steps.Await("0-up-again", up, formUp);
  steps.AfterTap(kTitle, "2-asked-again", asked, Screen::Shows(kChart, "pelorin_agreement"));
  steps.AfterTap(kAgree, "3-agreed", agreed, Screen::Shows(kChart, "pelorin_agreement_accepted"));
  EXPECT_TRUE(Terminate(pid)) << (ReadFile(out, text), text);
  EXPECT_TRUE(AgreementStored(store));
  ExpectPartMatches(asked, kChart, "pelorin_agreement");
  ExpectPartMatches(agreed, kChart, "pelorin_agreement_accepted");

  // The next start does not ask.
  ASSERT_NO_FATAL_FAILURE(Start(home, out, nullptr, 0, pid));
  steps.Await("4-restarted", restarted, Screen::Shows(kChart, "pelorin_agreement_accepted"));
  EXPECT_TRUE(Terminate(pid)) << (ReadFile(out, text), text);
  ExpectPartMatches(restarted, kChart, "pelorin_agreement_accepted");
}

// The meeting block opened by "会遇" on the tool bar of the program, switched
// on with the Annapolis route selected: the own ship on the route's first leg
// and a ship closing on it, replayed from a loopback server, are listed.
TEST_F(PelorinScreenshotTest, MeetingBlockListsShipsClosingOnTheRoute) {
  test::XTestInput x;
  if (!x.ok()) GTEST_SKIP() << "needs the X server's XTEST extension";
  testdata::TempFolder home("pelorin-meeting");
  ASSERT_FALSE(home.path().empty());
  const std::string store = PrepareRouteHome(home, cellHome_);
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
  RepeatingSource source(lines);
  ASSERT_TRUE(source.ok());
  WriteSettings(store, source.port());
  ASSERT_NO_FATAL_FAILURE(SetSettings(
      store,
      {{"RouteName", "Annapolis"}, {"RouteLocation", "1"}, {"ChartCenterX", "-76.468"}, {"ChartCenterY", "38.978"}}));
  // The tool bar's "会遇" and the block's switch at 15 inches on the
  // 1280 x 800 screen; the side panel spans x 40 .. 280, the block's title
  // bar its top 32 pixels.
  constexpr Tap kMeeting{19, 615}, kSwitch{238, 48};
  const RectI kPanel{40, 0, 280, 800}, kTitle{40, 0, 280, 32};
  const std::string out = home.File("pelorin.log");
  std::string text;
  Steps steps(x, "meeting-");
  pid_t pid = -1;
  ASSERT_NO_FATAL_FAILURE(Start(home, out, &source, 5, pid));
  Image opened, listed;
  steps.AfterTap(kMeeting, "opened", opened, Screen::Like(kTitle, "pelorin_meeting_block", RectI{0, 0, 240, 32}));
  // The prediction's cycle, then the list's refresh every 2 s.
  steps.AfterTap(kSwitch, "listed", listed, Screen::Shows(kPanel, "pelorin_meeting_block"));
  EXPECT_TRUE(Terminate(pid)) << (ReadFile(out, text), text);
  ExpectPartMatches(listed, kPanel, "pelorin_meeting_block");
}

// The route-waypoint editor opened by "编辑" on the local route in the route
// block of the program: a position typed for the second waypoint is saved
// in the route file and drawn on the chart.
TEST_F(PelorinScreenshotTest, RouteEditorSavesATypedPosition) {
  test::XTestInput x;
  if (!x.ok()) GTEST_SKIP() << "needs the X server's XTEST extension";
  testdata::TempFolder home("pelorin-route-editor");
  ASSERT_FALSE(home.path().empty());
  const std::string store = PrepareRouteHome(home, cellHome_);
  WriteSettings(store, 0);
  ASSERT_NO_FATAL_FAILURE(SetSettings(
      store,
      {{"RouteName", "Annapolis"}, {"RouteLocation", "1"}, {"ChartCenterX", "-76.478"}, {"ChartCenterY", "38.975"}}));
  // The tool bar's "航线", the block's "编辑", then in the editor the rows,
  // the position fields and "修改", at 15 inches on the 1280 x 800 screen.
  constexpr Tap kRoutes{19, 770}, kEdit{241, 753}, kSecondRow{150, 90}, kModify{158, 388};
  const std::pair<Tap, const char*> typed[] = {{{170, 304}, "38.9790"}, {{170, 332}, "-76.4740"}};
  // The editor, and a part of the chart with the first leg's label but none
  // of the waypoints' labels, which hold the running clock.
  const RectI kEditor{40, 0, 280, 400}, kLeg{300, 400, 700, 560};
  const std::string out = home.File("pelorin.log");
  std::string text;
  Steps steps(x, "route-editor-");
  pid_t pid = -1;
  ASSERT_NO_FATAL_FAILURE(Start(home, out, nullptr, 0, pid));
  Image block, editor, row, focused, saved;
  steps.AfterTapChanged(kRoutes, kEditor, "block", block);
  steps.AfterTapChanged(kEdit, kEditor, "opened", editor);
  steps.AfterTapChanged(kSecondRow, kEditor, "second-row", row);
  // Each field, once its caret shows, emptied from its end, then typed.
  for (const auto& [field, value] : typed) {
    const RectI box{field.x - 98, field.y - 11, field.x + 98, field.y + 13};
    steps.AfterTapChanged(field, box, std::string("field-") + value, focused, 10);
    x.Press(XK_End);
    for (int i = 0; i < 16; ++i) x.Press(XK_BackSpace);
    x.Type(value);
  }
  // Saved: the editor shows the position and the chart the moved leg.
  const ScreenCheck editorSaved = Screen::Shows(kEditor, "pelorin_route_editor"),
                    legMoved = Screen::Shows(kLeg, "pelorin_route_editor_leg");
  steps.AfterTap(kModify, "saved", saved, [&](Image& shot) { return editorSaved(shot) && legMoved(shot); });
  EXPECT_TRUE(Terminate(pid)) << (ReadFile(out, text), text);

  RouteStore local;
  local.Load(home.File("Velmar.Pilot/userdb/localRoute.lst"));
  ASSERT_TRUE(local.Select("Annapolis"));
  const std::vector<RoutePoint> points = local.SelectedPoints();
  ASSERT_EQ(points.size(), 3u);
  EXPECT_NEAR(points[1].lat, 38.9790, 1e-6);
  EXPECT_NEAR(points[1].lon, -76.4740, 1e-6);
  ExpectPartMatches(saved, kEditor, "pelorin_route_editor");
  ExpectPartMatches(saved, kLeg, "pelorin_route_editor_leg");
}

// The user agreement at 15 inches on a 1920 x 1080 screen, where the form is
// taller than the window: its title and buttons stay on the screen, and a
// click on "同意" through the X server stores the answer. A fresh home with
// only the screen size answered.
TEST(AgreementOnAFullHdScreenTest, AgreeIsOnTheScreenAndIsStored) {
  const char* program = std::getenv("PELORIN_PROGRAM");
  const char* display = std::getenv("DISPLAY");
  if (!program || !display || !*display) GTEST_SKIP() << "needs the program and Xvfb";
  test::XTestInput x;
  if (!x.ok()) GTEST_SKIP() << "needs the X server's XTEST extension";
  Image screen;
  ASSERT_TRUE(x.Shot(screen));
  if (screen.width != 1920 || screen.height != 1080) GTEST_SKIP() << "needs a 1920 x 1080 X screen";
  testdata::TempFolder home("pelorin-agreement-1080");
  ASSERT_FALSE(home.path().empty());
  std::filesystem::create_directories(home.File("Velmar.Pilot"));
  const std::string store = home.File("Velmar.Pilot/.velmar.cfg");
  ASSERT_NO_FATAL_FAILURE(SetSettings(store, {{"ScreenSize", "15"}}));
  // 15 inches over 2203 pixels is 0.173 mm a pixel: the form, 180 mm wide
  // and kept within the window's 1080 pixels, has "拒绝" 5 mm from its right
  // edge and "同意" 3 mm left of it, both 20 x 6 mm with their bottoms 3 mm
  // above the window's bottom.
  constexpr Tap kAgree{1261, 1045};
  const std::string out = home.File("pelorin.log");
  std::string text;
  const pid_t pid = test::SpawnProgram(program, home.path(), {}, out);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitForFirstFrame(pid, out)) << (ReadFile(out, text), text);
  EXPECT_FALSE(AgreementStored(store));
  Steps steps(x, "agreement-1080-");
  // The form is up where it stays: the ground left of its buttons is the
  // form's, as in the agreement's picture at 1280 x 800, and the buttons'
  // part of the screen holds still.
  const RectI kButtons{kAgree.x - 160, kAgree.y - 30, kAgree.x + 220, kAgree.y + 30};
  const ScreenCheck ground = Screen::Like(RectI{kAgree.x - 160, kAgree.y - 30, kAgree.x - 120, kAgree.y - 20},
                                          "pelorin_agreement", RectI{560, 590, 600, 600}),
                    still = Screen::Steady(kButtons);
  Image up, agreed;
  steps.Await("up", up, [&](Image& shot) { return ground(shot) && still(shot); });
  // The form goes.
  steps.AfterTapChanged(kAgree, kButtons, "agreed", agreed);
  EXPECT_TRUE(Terminate(pid)) << (ReadFile(out, text), text);
  EXPECT_TRUE(AgreementStored(store)) << "the click at (" << kAgree.x << ", " << kAgree.y << ") missed \"同意\"";
}

// The ruler and a route made with the route screens, in the running program
// at 15 inches on 1280 x 800, driven through the X server. Two chart taps in
// ruler mode draw the measured leg with its distance. Then "航线", "添加" with
// a typed name, two chart taps on the own ship's track line and the editor's
// close make a local route; a tap on its row selects it, and the column
// shows its monitoring (distance and time to go, arrival time); the
// own ship moved 300 m off the leg raises the cross-track alarm (the value in
// red). Moved past the route's end, still heading on, it has no time to go
// and no arrival ("---"), and with the chart locked on it the waypoints
// astern show no time of arrival. Each step's screen is left in the build
// folder (pelorin-made-*.png).
TEST_F(PelorinScreenshotTest, RulerAndAMadeRouteThroughTheXServer) {
  test::XTestInput x;
  if (!x.ok()) GTEST_SKIP() << "needs the X server's XTEST extension";
  testdata::TempFolder home("pelorin-made-route");
  ASSERT_FALSE(home.path().empty());
  RepeatingSource source(AnnapolisLegFix());
  ASSERT_TRUE(source.ok());
  const std::string store = PrepareHome(home, source);
  ASSERT_NO_FATAL_FAILURE(SetSettings(store, {{"ChartCenterX", "-76.480"}, {"ChartCenterY", "38.972"}}));
  // Window pixels of the steps at 15 inches on the 1280 x 800 screen.
  constexpr Tap kRulerButton{1046, 34}, kRulerFrom{300, 650}, kRulerTo{520, 700};
  constexpr Tap kRoutes{19, 770}, kAdd{75, 752}, kField{681, 356}, kAccept{676, 396};
  constexpr Tap kEditorAdd{78, 44}, kFirstPoint{515, 489}, kSecondPoint{890, 244}, kEditorClose{261, 16};
  constexpr Tap kRouteRow{100, 87}, kLock{1237, 754};
  // The measured leg, and the column's route rows without the arrival time
  // and the title bar's clock; the cross-track value.
  const RectI kRuler{290, 635, 600, 725}, kRouteRows{1082, 245, 1280, 408}, kCrossTrack{1108, 316, 1180, 348};
  // Past the end: the route rows with the arrival time, and the end's label
  // with the room its time line would take.
  const RectI kRouteRowsWithArrival{1082, 245, 1280, 455}, kRouteEnd{530, 430, 680, 480};
  // What each tap changes: the ruler button, the measure's start, the
  // block's top, the name form, its field's empty start (where the caret
  // shows), the editor's buttons and the chart around the two points.
  const RectI kRulerButtonArea{1031, 20, 1062, 50}, kFromArea{290, 635, 380, 670}, kBlockTop{40, 0, 277, 110},
      kForm{507, 297, 772, 423}, kFieldStart{607, 340, 640, 370}, kEditorButtons{40, 32, 277, 56},
      kFirstPointArea{495, 469, 535, 509}, kSecondPointArea{870, 224, 910, 264};
  const std::string out = home.File("pelorin.log");
  std::string text;
  Steps steps(x, "made-");

  pid_t pid = -1;
  ASSERT_NO_FATAL_FAILURE(Start(home, out, &source, 5, pid));
  Image before, on, from, measured, off, block, form, editing, editor, adding, first, second, closed, monitored, astray,
      beyond, passed;
  // The chart drawn and holding still.
  steps.Await("1-start", before, Screen::Steady(RectI{40, 0, 1030, 800}));
  steps.AfterTapChanged(kRulerButton, kRulerButtonArea, "2-ruler-on", on);
  steps.AfterTapChanged(kRulerFrom, kFromArea, "2-ruler-from", from);
  steps.AfterTap(kRulerTo, "2-ruler", measured, Screen::Shows(kRuler, "pelorin_ruler"));
  // Off: the ruler goes.
  steps.AfterTap(kRulerButton, "2-ruler-off", off, [&](Image& shot) { return PartsDiffer(shot, measured, kRuler); });

  steps.AfterTapChanged(kRoutes, kBlockTop, "3-block", block);
  steps.AfterTapChanged(kAdd, kForm, "3-form", form);
  steps.AfterTapChanged(kField, kFieldStart, "3-editing", editing, 10);
  x.Type("Leg");
  steps.AfterTapChanged(kAccept, kBlockTop, "3-editor", editor);
  steps.AfterTapChanged(kEditorAdd, kEditorButtons, "3-adding", adding);
  steps.AfterTapChanged(kFirstPoint, kFirstPointArea, "3-first-point", first);
  steps.AfterTapChanged(kSecondPoint, kSecondPointArea, "3-second-point", second);
  steps.AfterTapChanged(kEditorClose, kBlockTop, "3-closed", closed);
  // Selected: a fix comes every 200 ms, the column monitors the route.
  const ScreenCheck monitoring = Screen::Shows(kRouteRows, "pelorin_made_route_monitored");
  steps.AfterTap(kRouteRow, "3-monitored", monitored,
                 [&](Image& shot) { return monitoring(shot) && RedPixels(shot, kCrossTrack) == 0; });

  // 300 m to port of the leg (course 327 from the fix).
  source.Replace({
      test::WithChecksum('$', "GPRMC,120000.00,A,3858.4359,N,07628.9135,W,5.0,57.0,121226,,,A") + "\r\n",
      test::WithChecksum('$', "GPGGA,120000.00,3858.4359,N,07628.9135,W,1,09,0.8,3.0,M,-34.0,M,,") + "\r\n",
      test::WithChecksum('$', "HEHDT,57.0,T") + "\r\n",
  });
  const ScreenCheck alarmed = Screen::Shows(kRouteRows, "pelorin_made_route_astray");
  steps.Await("4-astray", astray, [&](Image& shot) { return RedPixels(shot, kCrossTrack) > 40 && alarmed(shot); });

  // A tenth of the leg beyond its end, on the leg's line.
  std::vector<RoutePoint> leg;
  {
    RouteStore local;
    local.Load(home.File("Velmar.Pilot/userdb/localRoute.lst"));
    ASSERT_TRUE(local.Select("Leg"));
    leg = local.SelectedPoints();
  }
  ASSERT_EQ(leg.size(), 2u);
  source.Replace(FixAt(leg[1].lat + 0.1 * (leg[1].lat - leg[0].lat), leg[1].lon + 0.1 * (leg[1].lon - leg[0].lon)));
  const ScreenCheck pastTheEnd = Screen::Shows(kRouteRowsWithArrival, "pelorin_made_route_passed");
  steps.Await("5-beyond", beyond, pastTheEnd);
  const ScreenCheck endShown = Screen::Shows(kRouteEnd, "pelorin_made_route_passed_end");
  steps.AfterTap(kLock, "5-passed", passed, [&](Image& shot) { return pastTheEnd(shot) && endShown(shot); });
  EXPECT_TRUE(Terminate(pid)) << (ReadFile(out, text), text);

  EXPECT_TRUE(PartsDiffer(measured, before, kRuler)) << "the ruler's leg is drawn";
  ExpectPartMatches(measured, kRuler, "pelorin_ruler");
  EXPECT_TRUE(PartsDiffer(monitored, before, kRouteRows)) << "the column names and monitors the route";
  ExpectPartMatches(monitored, kRouteRows, "pelorin_made_route_monitored");
  EXPECT_EQ(RedPixels(monitored, kCrossTrack), 0) << "on the leg: no alarm";
  EXPECT_GT(RedPixels(astray, kCrossTrack), 40) << "300 m off the leg: the cross-track alarm";
  ExpectPartMatches(astray, kRouteRows, "pelorin_made_route_astray");
  ExpectPartMatches(passed, kRouteRowsWithArrival, "pelorin_made_route_passed");
  ExpectPartMatches(passed, kRouteEnd, "pelorin_made_route_passed_end");
  {
    RouteStore local;
    ASSERT_TRUE(local.OpenFile(home.File("Velmar.Pilot/userdb/localRoute.lst")));
    EXPECT_EQ(local.GetNames(), (std::vector<std::string>{"Leg"}));
  }
  ASSERT_TRUE(OpenSettingsStoreAt(store).opened);
  EXPECT_EQ(SettingsStore().Get("RouteName"), "Leg");
  EXPECT_EQ(SettingsStore().Get("RouteLocation"), "1");
  CloseSettingsStore();
}

// The hull the pilot typed on the own-ship page, the manual switch on, after
// a start: 100 m by 20 m, the antenna 5 m from the port side and 40 m from
// the stern, 6.5 m deep, although the own vessel reports 180 m by 24 m and
// 9.5 m over AIS. The program's own-ship block (first in the column) is held
// against its reference, and the render tool's window on the same home
// reads the same line.
TEST_F(PelorinScreenshotTest, TheTypedHullComesBackAtStart) {
  testdata::TempFolder home("pelorin-typed-hull");
  ASSERT_FALSE(home.path().empty());
  constexpr uint32_t kOwnMmsi = 367000999;
  const test::AisHull reported{150, 30, 12, 12, 95};
  std::string hull = test::StaticVoyageSentences(kOwnMmsi, "PELORIN PILOT", reported, "VDO");
  hull.insert(hull.find('\n'), "\r");
  // 38 54.3 N 076 26.7 W, heading 045, at rest.
  RepeatingSource source(
      {test::AisSentence(test::PositionPayload(kOwnMmsi, 0, 0, -45882000, 23343000, 450, 45), "VDO") + "\r\n",
       hull + "\r\n"});
  ASSERT_TRUE(source.ok());
  const std::string store = PrepareHome(home, source);
  ASSERT_NO_FATAL_FAILURE(SetSettings(
      store,
      {{"Manual", "1"},
       {"Length", "1000"},
       {"Width", "200"},
       {"Left", "50"},
       {"Trail", "400"},
       {"Draught", "6500"},
       {"PannelSetting", R"({"panels":[{"panel":4,"visible":true},{"panel":0,"visible":true}],"version":"1.4"})"}}));
  const std::string shot = home.File("hull.png");
  std::string text;
  const RectI kOwnShipBlock{1280 - 200, 32, 1280, 182};
  ASSERT_NO_FATAL_FAILURE(RunUntilShown(home, &source, shot, Screen::Shows(kOwnShipBlock, "pelorin_typed_hull"), text));
  Image image;
  ASSERT_NO_FATAL_FAILURE(DecodeShot(shot, image, text));
  ExpectPartMatches(image, RectI{image.width - 200, 32, image.width, 182}, "pelorin_typed_hull");

  const char* render = std::getenv("PELORIN_CHART_RENDER");
  if (!render) return;
  const std::string drawn = home.File("drawn.png"), out = home.File("render.log");
  int status = -1;
  const pid_t pid = test::SpawnProgram(render, home.path(),
                                       {"--home", home.path(), "--center", "38.899,-76.436", "--scale", "20000",
                                        "--size", "1280x800", "--window", "--report", "--out", drawn},
                                       out);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitForEnd(pid, 120000, status)) << (Terminate(pid), ReadFile(out, text), text);
  ReadFile(out, text);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  EXPECT_NE(text.find(R"({"panel":4,"text":"100.0 x 20.0 / 6.5","view":12})"), std::string::npos) << text;
}

// The berthing block alone in the column, the source a loopback server
// whose own vessel lies at rest, heading 045, its hull in its static report.
// Once the motion filter has settled, the block reads 0 kn three times;
// while the fix keeps jumping 2 km east and back (as a receiver's does near
// quays), "---" rather than the knots each jump would make of it; once the
// fix stays at the new place, 0 kn again when the filter has settled there.
TEST_F(PelorinScreenshotTest, BerthingSpeedsWaitOutAJumpOfTheFix) {
  test::XTestInput x;
  if (!x.ok()) GTEST_SKIP() << "needs the X server's XTEST extension";
  testdata::TempFolder home("pelorin-berthing-jump");
  ASSERT_FALSE(home.path().empty());
  constexpr uint32_t kOwnMmsi = 367000999;
  std::string hull = test::StaticVoyageSentences(kOwnMmsi, "PELORIN PILOT", test::AisHull{}, "VDO");
  hull.insert(hull.find('\n'), "\r");
  // 38 54.3 N 076 28.2 W, and 2 km east of it: 1.3866' of longitude there.
  const int32_t kLat = 23343000, kLon = -45882000, kLonEast = kLon + 13866;
  auto at = [&](int32_t lon) {
    return test::AisSentence(test::PositionPayload(kOwnMmsi, 0, 0, lon, kLat, 450, 45), "VDO") + "\r\n";
  };
  RepeatingSource source({at(kLon), hull + "\r\n"});
  ASSERT_TRUE(source.ok());
  const std::string store = PrepareHome(home, source);
  ASSERT_NO_FATAL_FAILURE(
      SetSettings(store, {{"PannelSetting", R"({"panels":[{"panel":3,"visible":true}],"version":"1.4"})"}}));
  // The block at 15 inches on 1280 x 800: 45.8 mm high.
  const RectI kBlock{1280 - 200, 32, 1280, 32 + 181};
  const std::string out = home.File("pelorin.log");
  std::string text;
  Steps steps(x, "berthing-");
  pid_t pid = -1;
  ASSERT_NO_FATAL_FAILURE(Start(home, out, &source, 5, pid));
  Image rest, jumping, settled;
  steps.Await("rest", rest, Screen::Shows(kBlock, "pelorin_berthing_at_rest"));
  source.Replace({at(kLonEast), at(kLon), hull + "\r\n"});
  steps.Await("jumping", jumping, Screen::Shows(kBlock, "pelorin_berthing_unknown"));
  source.Replace({at(kLonEast), hull + "\r\n"});
  steps.Await("settled", settled, Screen::Shows(kBlock, "pelorin_berthing_at_rest"));
  EXPECT_TRUE(Terminate(pid)) << (ReadFile(out, text), text);
  ExpectPartMatches(rest, kBlock, "pelorin_berthing_at_rest");
  ExpectPartMatches(jumping, kBlock, "pelorin_berthing_unknown");
  ExpectPartMatches(settled, kBlock, "pelorin_berthing_at_rest");
}

// The render tool draws the program's own window: on the same home and view
// (no chart, so that only the window's own parts show), the column of
// pelorin's last frame and of chart_render --window are the same.
TEST_F(PelorinScreenshotTest, TheRenderToolDrawsTheProgramsColumn) {
  const char* render = std::getenv("PELORIN_CHART_RENDER");
  if (!render) GTEST_SKIP() << "needs PELORIN_CHART_RENDER";
  testdata::TempFolder home("pelorin-same-column");
  ASSERT_FALSE(home.path().empty());
  std::filesystem::create_directories(home.File("Velmar.Pilot"));
  WriteSettings(home.File("Velmar.Pilot/.velmar.cfg"), 0);
  const std::string shot = home.File("shot.png"), drawn = home.File("drawn.png"), out = home.File("pelorin.log");
  std::string text;
  int status = -1;
  const pid_t pid = test::SpawnProgram(render, home.path(),
                                       {"--home", home.path(), "--center", "38.899,-76.436", "--scale", "20000",
                                        "--size", "1280x800", "--window", "--without-chart", "--out", drawn},
                                       out);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitForEnd(pid, 120000, status)) << (Terminate(pid), ReadFile(out, text), text);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << (ReadFile(out, text), text);
  Image rendered;
  ASSERT_NO_FATAL_FAILURE(DecodeShot(drawn, rendered, text));
  ASSERT_EQ(rendered.width, 1280);
  ASSERT_EQ(rendered.height, 800);
  // The program runs until its window's column is the one drawn.
  const RectI column{1280 - 240, 0, 1280, 800};
  std::string log;
  ASSERT_NO_FATAL_FAILURE(RunUntilShown(
      home, nullptr, shot, [&](Image& screen) { return !PartsDiffer(screen, rendered, column); }, log));
  Image captured;
  ASSERT_NO_FATAL_FAILURE(DecodeShot(shot, captured, log));
  ASSERT_EQ(rendered.width, captured.width);
  ASSERT_EQ(rendered.height, captured.height);
  EXPECT_FALSE(PartsDiffer(captured, rendered, column));
}

// Copies the converted cells' home into home, its view near Thomas Point
// Shoal and no position source.
void CopyHome(const char* cellHome, const testdata::TempFolder& home) {
  ASSERT_FALSE(home.path().empty());
  std::filesystem::copy(cellHome, home.path(), std::filesystem::copy_options::recursive);
  WriteSettings(home.File("Velmar.Pilot/.velmar.cfg"), 0);
}

// Runs the program on the home until --quit-after ends it: it must end with
// 0; its last frame goes to shot and its output to text.
void RunHomeToQuitAfter(const std::string& program, const testdata::TempFolder& home, Image& shot, std::string& text) {
  const std::string png = home.File("shot.png"), out = home.File("pelorin.log");
  int status = -1;
  const pid_t pid = test::SpawnProgram(program, home.path(), {"--quit-after", "6000", "--capture", png}, out);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitForEnd(pid, 120000, status)) << (Terminate(pid), ReadFile(out, text), text);
  ReadFile(out, text);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << text;
  ASSERT_NO_FATAL_FAILURE(DecodeShot(png, shot, text));
}

// Runs the program on a copy of the converted cell's home, changed by
// `damage` (given the data folder), until --quit-after ends it.
void RunToQuitAfter(const std::string& program, const char* cellHome, const testdata::TempFolder& home,
                    const std::function<void(const std::string& data)>& damage, Image& shot, std::string& text) {
  ASSERT_NO_FATAL_FAILURE(CopyHome(cellHome, home));
  if (damage) damage(home.File("Velmar.Pilot/data/"));
  ASSERT_NO_FATAL_FAILURE(RunHomeToQuitAfter(program, home, shot, text));
}

// The chart, left of the information column and right of the tool column.
constexpr RectI kChartPart{40, 0, 1080, 800};

// The converted cell's catalogue overwritten at its start: the program names
// it in its log and its start-up report, keeps it aside, and draws the chart
// from a catalogue rebuilt from the cell as it draws it over the whole one
// (the last frame is left in the build folder as
// pelorin-damaged-catalogue.png).
TEST_F(PelorinScreenshotTest, ADamagedCatalogueIsNamedAndTheChartStillDraws) {
  testdata::TempFolder homes[2] = {testdata::TempFolder("pelorin-whole-catalogue"),
                                   testdata::TempFolder("pelorin-damaged-catalogue")};
  Image shots[2];
  std::string texts[2];
  ASSERT_NO_FATAL_FAILURE(RunToQuitAfter(program_, cellHome_, homes[0], nullptr, shots[0], texts[0]));
  ASSERT_NO_FATAL_FAILURE(RunToQuitAfter(
      program_, cellHome_, homes[1],
      [](const std::string& data) {
        std::fstream(data + "cells.cat", std::ios::binary | std::ios::in | std::ios::out) << "garbage!";
      },
      shots[1], texts[1]));
  shots[1].bitmap->WritePng(std::string(PELORIN_BINARY_DIR) + "/pelorin-damaged-catalogue.png");
  EXPECT_EQ(texts[0].find("the catalogue "), std::string::npos) << texts[0];
  const std::string cat = homes[1].File("Velmar.Pilot/data/cells.cat");
  const std::string note = "the catalogue " + cat +
                           " was damaged (cells.cat does not start with CAT); it was moved aside to " + cat +
                           ".damaged-";
  EXPECT_NE(texts[1].find("\npelorin: " + note), std::string::npos) << texts[1];
  EXPECT_NE(texts[1].find("\nchart catalogue:      " + note), std::string::npos) << texts[1];
  EXPECT_FALSE(PartsDiffer(shots[0], shots[1], kChartPart));
}

// A home answered at its first start that holds no chart, into which
// enc_convert --home converts the real cell while the program runs on it
// (at its first frame, and a moment and a second after it; and on a slow
// disk, each of the converter's data syncs held a second by strace, while
// its commit holds the settings store against readers): the program
// takes the chart up and draws it as a start on the converted home does,
// whatever its window showed before, and its window never waits on the
// store the converter holds. PELORIN_ENC_CONVERT and
// PELORIN_REAL_CELL name the converter and the cell; each round's last frame
// is left in the build folder as pelorin-converted-beside-MS.png.
TEST_F(PelorinScreenshotTest, AChartConvertedIntoAnEmptyHomeWhileTheProgramRunsIsDrawn) {
  const char* convert = std::getenv("PELORIN_ENC_CONVERT");
  const char* cell = std::getenv("PELORIN_REAL_CELL");
  if (!convert || !cell) GTEST_SKIP() << "needs PELORIN_ENC_CONVERT and PELORIN_REAL_CELL";
  test::XTestInput x;
  ASSERT_TRUE(x.ok()) << "needs the X server's XTEST extension";
  Image converted;
  std::string convertedText;
  {
    testdata::TempFolder home("pelorin-converted-at-start");
    ASSERT_NO_FATAL_FAILURE(RunToQuitAfter(program_, cellHome_, home, nullptr, converted, convertedText));
  }
  const bool strace = std::system("command -v strace > /dev/null 2>&1") == 0;
  const struct {
    int afterMs;
    bool slowDisk;
  } rounds[] = {{0, false}, {300, false}, {1000, false}, {300, true}};
  for (const auto& [afterMs, slowDisk] : rounds) {
    if (slowDisk && !strace) {
      std::fprintf(stderr, "the slow disk's round needs strace: left out\n");
      continue;
    }
    SCOPED_TRACE("converted " + std::to_string(afterMs) + " ms after the first frame" +
                 (slowDisk ? ", each data sync a second late" : ""));
    testdata::TempFolder home("pelorin-converted-beside");
    ASSERT_FALSE(home.path().empty());
    std::filesystem::create_directories(home.File("Velmar.Pilot"));
    WriteSettings(home.File("Velmar.Pilot/.velmar.cfg"), 0);
    const std::string shot = home.File("shot.png"), out = home.File("pelorin.log");
    pid_t pid = -1;
    ASSERT_NO_FATAL_FAILURE(Start(home, out, nullptr, 0, pid, {"--capture", shot}));
    Image empty;
    const bool shotEmpty = x.Shot(empty);
    std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
    const std::string convertLog = home.File("convert.log");
    // The leak check cannot run under strace's ptrace.
    const std::string slow = slowDisk ? "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 strace -f -o /dev/null -e "
                                        "inject=fdatasync:delay_enter=1000000 "
                                      : "";
    const int status = std::system((slow + "'" + std::string(convert) + "' '" + cell + "' --home '" + home.path() +
                                    "' > '" + convertLog + "' 2>&1")
                                       .c_str());
    std::string convertText;
    ReadFile(convertLog, convertText);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << convertText;
    Image screen;
    const bool seen = ShootUntil(x, screen, [&](Image& now) { return !PartsDiffer(now, converted, kChartPart); });
    std::string text;
    EXPECT_TRUE(Terminate(pid)) << (ReadFile(out, text), text);
    ReadFile(out, text);
    EXPECT_TRUE(seen) << "the converted chart never showed\n" << text;
    EXPECT_NE(text.find("storage space \"local\" taken up"), std::string::npos) << text;
    // A wait on the store of a second or more is said: the window had none.
    EXPECT_EQ(text.find(" waits for it, at most"), std::string::npos) << text;
    // Before the conversion the window showed no chart.
    ASSERT_TRUE(shotEmpty);
    EXPECT_TRUE(PartsDiffer(empty, converted, kChartPart));
    Image captured;
    ASSERT_NO_FATAL_FAILURE(DecodeShot(shot, captured, text));
    captured.bitmap->WritePng(std::string(PELORIN_BINARY_DIR) + "/pelorin-converted-beside-" + std::to_string(afterMs) +
                              (slowDisk ? "-slow" : "") + ".png");
    EXPECT_FALSE(PartsDiffer(captured, converted, kChartPart));
    // A round that never showed it took its whole wait: the next would too.
    if (!seen) break;
  }
}

// The share of the chart part's pixels that differ between two pictures.
double DifferingShare(Image& a, Image& b, const RectI& r) {
  const int64_t differing = DifferingPixels(a, b, r);
  return differing < 0 ? 1.0 : double(differing) / (double(r.right - r.left) * double(r.bottom - r.top));
}

// A detailed cell over a coarser one, both the real cell (PELORIN_REAL_CELL)
// placed by PELORIN_DISTRICT_HOME, on a 1920 x 1080 screen. The home's
// catalogue lacks the coverage (an earlier converter's) and the detailed
// cell's file is another valid version of itself, 0.2 degrees north: the
// program reads that file's coverage into the catalogue. The right file put
// back while it runs is drawn within seconds as the intact pair draws, and
// after one more run the catalogue is byte for byte the converter's. The
// time from the file put back to the window drawing it is said on stderr.
TEST_F(PelorinScreenshotTest, ACellPutBackInThePlaceOfAnotherVersionIsDrawnAsItsFileHolds) {
  const char* districtHome = std::getenv("PELORIN_DISTRICT_HOME");
  const char* cell = std::getenv("PELORIN_REAL_CELL");
  if (!districtHome || !cell) GTEST_SKIP() << "needs PELORIN_DISTRICT_HOME and PELORIN_REAL_CELL";
  test::XTestInput x;
  ASSERT_TRUE(x.ok()) << "needs the X server's XTEST extension";
  Image probe;
  ASSERT_TRUE(x.Shot(probe));
  if (probe.width != 1920 || probe.height != 1080) GTEST_SKIP() << "needs a 1920 x 1080 X screen";
  const RectI chart{60, 60, 1600, 1040};
  testdata::TempFolder pair("pelorin-cell-pair");
  const auto district = [&](const std::string& home, const std::string& args) {
    return std::system(("'" + std::string(districtHome) + "' '" + home + "' " + args + " > /dev/null").c_str());
  };
  const std::string pairHome = pair.File("home"), north = pair.File("US4MD81D.north.vec");
  ASSERT_EQ(district(pairHome, "pair '" + std::string(cell) + "'"), 0);
  ASSERT_EQ(district(pairHome, "north '" + std::string(cell) + "' '" + north + "'"), 0);
  const std::string intactData = pair.File("home/Velmar.Pilot/data/");
  std::string converters;
  ASSERT_TRUE(ReadFile(intactData + "cells.cat", converters));
  Image intact;
  std::string intactText;
  {
    testdata::TempFolder home("pelorin-pair-intact");
    ASSERT_NO_FATAL_FAILURE(RunToQuitAfter(program_, pairHome.c_str(), home, nullptr, intact, intactText));
  }

  testdata::TempFolder home("pelorin-pair-changed");
  ASSERT_NO_FATAL_FAILURE(CopyHome(pairHome.c_str(), home));
  ASSERT_EQ(district(home.path(), "strip-coverage"), 0);
  const std::string data = home.File("Velmar.Pilot/data/");
  std::filesystem::copy_file(north, data + "US4MD81D.vec", std::filesystem::copy_options::overwrite_existing);
  const std::string shot = home.File("shot.png"), out = home.File("pelorin.log");
  pid_t pid = -1;
  ASSERT_NO_FATAL_FAILURE(Start(home, out, nullptr, 0, pid, {"--capture", shot}));
  std::string text;
  const bool filled = test::WaitFor(
      [&] { return ReadFile(out, text) && text.find("cells.cat lacked the coverage of 2 cells") != std::string::npos; },
      60000);
  Image before;
  const bool shotBefore = x.Shot(before);
  // The right file put back as a copy is: written beside, renamed in.
  std::filesystem::copy_file(intactData + "US4MD81D.vec", data + ".US4MD81D.vec.back");
  std::filesystem::rename(data + ".US4MD81D.vec.back", data + "US4MD81D.vec");
  const auto putBack = std::chrono::steady_clock::now();
  Image screen;
  const bool drawn = ShootUntil(x, screen, [&](Image& now) { return !PartsDiffer(now, intact, chart); });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - putBack).count();
  std::fprintf(stderr, "the right cell file put back was drawn after %.1f s (%s)\n", seconds,
               drawn ? "as the intact pair" : "never");
  // The fill of the file put back is said before the end.
  const bool replaced = test::WaitFor(
      [&] { return ReadFile(out, text) && text.find("held the coverage of other files") != std::string::npos; }, 60000);
  EXPECT_TRUE(Terminate(pid)) << (ReadFile(out, text), text);
  ReadFile(out, text);
  EXPECT_TRUE(filled) << "the other version's coverage was never read\n" << text;
  ASSERT_TRUE(shotBefore);
  EXPECT_GT(DifferingShare(before, intact, chart), 0.05) << "the other version draws apart from the intact pair";
  EXPECT_TRUE(drawn) << "the right file was never drawn as the intact pair draws\n" << text;
  EXPECT_TRUE(replaced) << text;
  Image again;
  std::string againText;
  ASSERT_NO_FATAL_FAILURE(RunHomeToQuitAfter(program_, home, again, againText));
  EXPECT_FALSE(PartsDiffer(again, intact, chart)) << againText;
  std::string catalogue;
  ASSERT_TRUE(ReadFile(data + "cells.cat", catalogue));
  EXPECT_TRUE(catalogue == converters) << catalogue.size() << " bytes, the converter's " << converters.size();
}

// Points the home's chart at the position, at 1:40 000.
void ViewAt(const testdata::TempFolder& home, double lat, double lon) {
  ASSERT_TRUE(OpenSettingsStoreAt(home.File("Velmar.Pilot/.velmar.cfg")).opened);
  SettingsStore().Set("ChartCenterX", std::to_string(lon));
  SettingsStore().Set("ChartCenterY", std::to_string(lat));
  SettingsStore().Set("ChartScale", "40000");
  CloseSettingsStore();
}

// The pair's detailed cell (as in the test above) replaced by a valid
// version of itself 0.8 degrees north, wholly outside its old box, the view
// on the new ground at 1:40 000 on a 1920 x 1080 screen. Replaced by a
// rename while the program runs: within 10 s the window draws it as a fresh
// program on a home converted with the moved cell does (at most 3 % of the
// chart's pixels differ), and after one more run the catalogue is byte for
// byte the converter's for the files in place. Replaced while the program
// is stopped: the next start draws it, and its catalogue is the
// converter's after that run. The time from the rename to the window
// drawing it is said on stderr.
TEST_F(PelorinScreenshotTest, ACellReplacedByOneCoveringOtherGroundIsDrawnWhereItsFileLies) {
  const char* districtHome = std::getenv("PELORIN_DISTRICT_HOME");
  const char* cell = std::getenv("PELORIN_REAL_CELL");
  if (!districtHome || !cell) GTEST_SKIP() << "needs PELORIN_DISTRICT_HOME and PELORIN_REAL_CELL";
  test::XTestInput x;
  ASSERT_TRUE(x.ok()) << "needs the X server's XTEST extension";
  Image probe;
  ASSERT_TRUE(x.Shot(probe));
  if (probe.width != 1920 || probe.height != 1080) GTEST_SKIP() << "needs a 1920 x 1080 X screen";
  const RectI chart{60, 60, 1600, 1040};
  constexpr double kAllowedShare = 0.03;
  testdata::TempFolder made("pelorin-cell-moved");
  const auto district = [&](const std::string& home, const std::string& args) {
    return std::system(("'" + std::string(districtHome) + "' '" + home + "' " + args + " > /dev/null").c_str());
  };
  const std::string intactHome = made.File("intact"), movedHome = made.File("moved");
  const std::string north = made.File("US4MD81D.north.vec");
  ASSERT_EQ(district(intactHome, "pair '" + std::string(cell) + "'"), 0);
  ASSERT_EQ(district(movedHome, "pair '" + std::string(cell) + "' north 0.8"), 0);
  ASSERT_EQ(district(intactHome, "north '" + std::string(cell) + "' '" + north + "' 0.8"), 0);
  const std::string movedData = made.File("moved/Velmar.Pilot/data/");
  std::string converters, northBytes, placedBytes;
  ASSERT_TRUE(ReadFile(movedData + "cells.cat", converters));
  ASSERT_TRUE(ReadFile(north, northBytes) && ReadFile(movedData + "US4MD81D.vec", placedBytes));
  ASSERT_TRUE(northBytes == placedBytes) << "the file put in place is the one the converter placed";
  // The new ground: the middle of the moved cell's box, outside its old one.
  ChartCatalog moved, intact;
  moved.SetDataFolder(movedData);
  intact.SetDataFolder(made.File("intact/Velmar.Pilot/data/"));
  ASSERT_TRUE(moved.LoadCatalog() && intact.LoadCatalog());
  ASSERT_TRUE(moved.Find("US4MD81D") && intact.Find("US4MD81D"));
  const RectD& newBox = moved.Find("US4MD81D")->boxM;
  ASSERT_GT(newBox.top, intact.Find("US4MD81D")->boxM.bottom) << "wholly outside the old box";
  double lon = 0, lat = 0;
  Mercator::Wgs84().Inverse((newBox.left + newBox.right) / 2, (newBox.top + newBox.bottom) / 2, lon, lat);

  Image reference;
  std::string referenceText;
  {
    testdata::TempFolder home("pelorin-moved-converted");
    ASSERT_NO_FATAL_FAILURE(CopyHome(movedHome.c_str(), home));
    ASSERT_NO_FATAL_FAILURE(ViewAt(home, lat, lon));
    ASSERT_NO_FATAL_FAILURE(RunHomeToQuitAfter(program_, home, reference, referenceText));
  }
  // Put in place as a copy is: written beside, renamed in.
  const auto replace = [&](const std::string& data) {
    std::filesystem::copy_file(north, data + ".US4MD81D.vec.new");
    std::filesystem::rename(data + ".US4MD81D.vec.new", data + "US4MD81D.vec");
  };
  const std::string said = "cells.cat held the bounds of other files for 1 cell (US4MD81D)";

  {
    SCOPED_TRACE("replaced while the program runs");
    testdata::TempFolder home("pelorin-moved-running");
    ASSERT_NO_FATAL_FAILURE(CopyHome(intactHome.c_str(), home));
    ASSERT_NO_FATAL_FAILURE(ViewAt(home, lat, lon));
    const std::string data = home.File("Velmar.Pilot/data/");
    const std::string shot = home.File("shot.png"), out = home.File("pelorin.log");
    pid_t pid = -1;
    ASSERT_NO_FATAL_FAILURE(Start(home, out, nullptr, 0, pid, {"--capture", shot}));
    Image before;
    const bool shotBefore = x.Shot(before);
    replace(data);
    const auto replaced = std::chrono::steady_clock::now();
    Image screen;
    const bool drawn =
        ShootUntil(x, screen, [&](Image& now) { return DifferingShare(now, reference, chart) <= kAllowedShare; });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - replaced).count();
    std::fprintf(stderr, "the cell replaced by one covering other ground was drawn after %.1f s (%s)\n", seconds,
                 drawn ? "as the converted home draws it" : "never");
    std::string text;
    EXPECT_TRUE(Terminate(pid)) << (ReadFile(out, text), text);
    ReadFile(out, text);
    ASSERT_TRUE(shotBefore);
    EXPECT_GT(DifferingShare(before, reference, chart), 0.5) << "the old record draws nothing at the new ground";
    EXPECT_TRUE(drawn) << "the moved cell was never drawn where its file lies\n" << text;
    EXPECT_LE(seconds, 10.0) << text;
    EXPECT_NE(text.find(said), std::string::npos) << text;
    Image again;
    std::string againText;
    ASSERT_NO_FATAL_FAILURE(RunHomeToQuitAfter(program_, home, again, againText));
    EXPECT_LE(DifferingShare(again, reference, chart), kAllowedShare) << againText;
    EXPECT_EQ(againText.find(said), std::string::npos) << "nothing is left to read again\n" << againText;
    std::string catalogue;
    ASSERT_TRUE(ReadFile(data + "cells.cat", catalogue));
    EXPECT_TRUE(catalogue == converters) << catalogue.size() << " bytes, the converter's " << converters.size();
  }
  {
    SCOPED_TRACE("replaced while the program is stopped");
    testdata::TempFolder home("pelorin-moved-stopped");
    ASSERT_NO_FATAL_FAILURE(CopyHome(intactHome.c_str(), home));
    ASSERT_NO_FATAL_FAILURE(ViewAt(home, lat, lon));
    const std::string data = home.File("Velmar.Pilot/data/");
    replace(data);
    Image shot;
    std::string text;
    ASSERT_NO_FATAL_FAILURE(RunHomeToQuitAfter(program_, home, shot, text));
    EXPECT_LE(DifferingShare(shot, reference, chart), kAllowedShare) << text;
    EXPECT_NE(text.find(said), std::string::npos) << text;
    std::string catalogue;
    ASSERT_TRUE(ReadFile(data + "cells.cat", catalogue));
    EXPECT_TRUE(catalogue == converters) << catalogue.size() << " bytes, the converter's " << converters.size();
  }
}

// A chart file that cannot be read or holds garbage (a folder left by a
// failed copy in the place of a global index or the catalogue) never ends
// the program: it runs to --quit-after with 0, names the file in its log and
// draws the chart as over whole files (the cell's indexes mask nothing).
TEST_F(PelorinScreenshotTest, ChartFilesThatCannotBeReadAreNamedAndTheChartStillDraws) {
  Image whole;
  std::string wholeText;
  {
    testdata::TempFolder home("pelorin-whole-files");
    ASSERT_NO_FATAL_FAILURE(RunToQuitAfter(program_, cellHome_, home, nullptr, whole, wholeText));
  }
  const auto folder = [](const char* name) {
    return [name](const std::string& data) {
      std::filesystem::remove(data + name);
      std::filesystem::create_directory(data + name);
    };
  };
  const auto garbage = [](const char* name) {
    return [name](const std::string& data) { std::ofstream(data + name, std::ios::binary) << "garbage!"; };
  };
  const struct {
    const char* what;
    const char* file;
    std::function<void(const std::string&)> damage;
    const char* says;  // after the file's path
  } cases[] = {
      {"global.ftb a folder", "global.ftb", folder("global.ftb"), ": it cannot be read: Is a directory"},
      {"global.ftb garbage", "global.ftb", garbage("global.ftb"), ": it is shorter than its header"},
      {"global.smc a folder", "global.smc", folder("global.smc"), ": it cannot be read: Is a directory"},
      {"global.smc garbage", "global.smc", garbage("global.smc"), ": it does not start with SMC"},
      {"cells.cat a folder", "cells.cat", folder("cells.cat"), " cannot be read (Is a directory); it is left as it is"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testdata::TempFolder home("pelorin-unreadable-file");
    Image shot;
    std::string text;
    ASSERT_NO_FATAL_FAILURE(RunToQuitAfter(program_, cellHome_, home, c.damage, shot, text));
    EXPECT_NE(text.find(home.File("Velmar.Pilot/data/") + c.file + c.says), std::string::npos) << text;
    EXPECT_FALSE(PartsDiffer(whole, shot, kChartPart)) << text;
  }
}

std::string FileText(const std::string& path) {
  std::string text;
  ReadFile(path, text);
  return text;
}

// Stores that cannot be used in a converted cell's home: the cloud cache's
// data store a folder, the stored file list of the storage space damaged
// (100 bytes of 0x01), the user's marks a link that loops. The program names
// each in its log, leaves the folder and the link as they are, keeps the
// damaged list in a file beside the settings, and draws the chart as over a
// whole home (the last frame is left in the build folder as
// pelorin-unusable-stores.png).
TEST_F(PelorinScreenshotTest, StoresThatCannotBeUsedAreNamedAndTheChartStillDraws) {
  namespace fs = std::filesystem;
  testdata::TempFolder homes[2] = {testdata::TempFolder("pelorin-usable-stores"),
                                   testdata::TempFolder("pelorin-unusable-stores")};
  Image shots[2];
  std::string texts[2];
  ASSERT_NO_FATAL_FAILURE(RunToQuitAfter(program_, cellHome_, homes[0], nullptr, shots[0], texts[0]));
  const std::string app = homes[1].File("Velmar.Pilot/");
  ASSERT_NO_FATAL_FAILURE(RunToQuitAfter(
      program_, cellHome_, homes[1],
      [&app](const std::string&) {
        fs::remove_all(app + "shoal");
        ASSERT_TRUE(fs::create_directories(app + "shoal/data.cache"));
        ASSERT_TRUE(fs::create_directories(app + "userdb"));
        ASSERT_EQ(symlink("usermark.lst", (app + "userdb/usermark.lst").c_str()), 0);
        ASSERT_TRUE(OpenSettingsStoreAt(app + ".velmar.cfg").opened);
        const std::vector<uint8_t> damaged(100, 0x01);
        EXPECT_TRUE(SettingsStore().SetBinary("VELMAR.FLST", damaged.data(), damaged.size()));
        CloseSettingsStore();
      },
      shots[1], texts[1]));
  shots[1].bitmap->WritePng(std::string(PELORIN_BINARY_DIR) + "/pelorin-unusable-stores.png");
  const std::string& log = texts[1];
  EXPECT_NE(log.find("\npelorin: the cloud cache " + app + "shoal/data.cache cannot be used (Is a directory)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\npelorin: the list file " + app +
                     "userdb/usermark.lst cannot be used (Too many levels of symbolic links)"),
            std::string::npos)
      << log;
  const std::string settings = app + ".velmar.cfg";
  EXPECT_NE(log.find("\npelorin: the stored file list of the storage space (key VELMAR.FLST in " + settings +
                     ") was damaged (its checksum or its length does not match) and was moved aside to " + settings +
                     ".VELMAR.FLST.damaged-"),
            std::string::npos)
      << log;
  EXPECT_TRUE(fs::is_directory(app + "shoal/data.cache"));
  EXPECT_TRUE(fs::is_symlink(app + "userdb/usermark.lst"));
  const std::vector<std::string> kept = testdata::NamesStartingWith(app, ".velmar.cfg.VELMAR.FLST.damaged-");
  ASSERT_EQ(kept.size(), 1u) << log;
  EXPECT_EQ(FileText(app + kept[0]), std::string(100, '\x01'));
  EXPECT_EQ(texts[0].find(" cannot be used ("), std::string::npos) << texts[0];
  EXPECT_FALSE(PartsDiffer(shots[0], shots[1], kChartPart)) << log;
}

// A user's file where the program makes a folder (the application folder,
// its chart data, lists and history folders) is never deleted: it is kept
// under a name that says why, named in the log, and the folder is made.
TEST_F(PelorinScreenshotTest, AFileWhereAFolderBelongsIsKeptAndNamed) {
  namespace fs = std::filesystem;
  {
    SCOPED_TRACE("the data, lists and history folders");
    testdata::TempFolder home("pelorin-files-for-folders");
    const std::string app = home.File("Velmar.Pilot/");
    Image shot;
    std::string log;
    ASSERT_NO_FATAL_FAILURE(RunToQuitAfter(
        program_, cellHome_, home,
        [&app](const std::string&) {
          fs::remove_all(app + "data");
          for (const char* name : {"data", "userdb", "hisdb"}) std::ofstream(app + name) << "the user's " << name;
        },
        shot, log));
    for (const std::string name : {"data", "userdb", "hisdb"}) {
      EXPECT_TRUE(fs::is_directory(app + name)) << name;
      const std::vector<std::string> kept = testdata::NamesStartingWith(app, name + ".not-a-folder-");
      ASSERT_EQ(kept.size(), 1u) << name << "\n" << log;
      EXPECT_EQ(FileText(app + kept[0]), "the user's " + name);
      EXPECT_NE(log.find("\npelorin: " + app + name + " was not a folder; it was moved aside to " + app + kept[0]),
                std::string::npos)
          << log;
    }
  }
  {
    SCOPED_TRACE("the application folder");
    testdata::TempFolder home("pelorin-file-for-app-folder");
    std::ofstream(home.File("Velmar.Pilot")) << "the user's notes";
    const std::string out = home.File("pelorin.log");
    const pid_t pid = test::SpawnProgram(program_, home.path(), {"--quit-after", "3000"}, out);
    ASSERT_GT(pid, 0);
    int status = -1;
    std::string log;
    ASSERT_TRUE(WaitForEnd(pid, 120000, status)) << (Terminate(pid), ReadFile(out, log), log);
    ReadFile(out, log);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << log;
    const std::vector<std::string> kept = testdata::NamesStartingWith(home.path(), "Velmar.Pilot.not-a-folder-");
    ASSERT_EQ(kept.size(), 1u) << log;
    EXPECT_EQ(FileText(home.File(kept[0])), "the user's notes");
    const std::string moved =
        home.File("Velmar.Pilot") + " was not a folder; it was moved aside to " + home.File(kept[0]);
    EXPECT_NE(log.find("\npelorin: " + moved), std::string::npos) << log;
    // The start-up report says it too, with what it means for the settings.
    EXPECT_NE(log.find(home.File("Velmar.Pilot") + " was not a folder; it was kept as " + home.File(kept[0]) +
                       ": the settings start from their defaults."),
              std::string::npos)
        << log;
  }
}

}  // namespace
}  // namespace Velmar
