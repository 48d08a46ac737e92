// A setting saved while the home's disk does not answer: the real program
// on a home on ext4 on a loop device, driven through the X server at 1920 x
// 1080. The file system is frozen (fsfreeze, as a snapshot or a backup agent
// does) for 20 s just before "确定" saves the safety contour on the chart
// settings page; the chart is dragged twice meanwhile. The window goes on:
// the form closes, the row shows the value, the drags move the chart; the
// log says once that the save waits for the disk, and after the thaw the
// store holds the value. Root only (to mount and freeze); skipped otherwise.
// Each step's screen is left in the build folder (pelorin-frozen-save-*.png).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/geo_types.h"
#include "core/kv_table.h"
#include "s52/image.h"
#include "tests/support/loop_disk.h"
#include "tests/support/program_runner.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_test_input.h"

namespace Velmar {
namespace {

using namespace std::chrono_literals;

struct Tap {
  int x = 0;
  int y = 0;
};

// Runs a shell command; true when it ended with 0.
bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

bool OnPath(const std::string& tool) { return Run("command -v " + tool + " >/dev/null 2>&1"); }

// The file system mounted at a folder frozen (fsfreeze) while it lives,
// or until Thaw: never left frozen.
class Freeze {
 public:
  explicit Freeze(std::string mounted) : mounted_(std::move(mounted)) {
    frozen_ = Run("fsfreeze -f '" + mounted_ + "'");
  }
  ~Freeze() { Thaw(); }
  Freeze(const Freeze&) = delete;
  Freeze& operator=(const Freeze&) = delete;
  bool frozen() const { return frozen_; }
  void Thaw() {
    if (frozen_) Run("fsfreeze -u '" + mounted_ + "'");
    frozen_ = false;
  }

 private:
  std::string mounted_;
  bool frozen_ = false;
};

// The pixels that differ between two pictures of the same size, within
// the part (the whole picture when empty).
int64_t ChangedPixels(Image& a, Image& b, RectI part = {}) {
  if (!a.bitmap || !b.bitmap || a.width != b.width || a.height != b.height) return -1;
  if (part.right <= part.left) part = RectI{0, 0, a.width, a.height};
  a.bitmap->BeginAccess();
  b.bitmap->BeginAccess();
  int64_t changed = 0;
  for (int y = part.top; y < part.bottom; ++y) {
    const uint8_t* ra = a.bitmap->Data() + size_t(y) * size_t(a.bitmap->Stride());
    const uint8_t* rb = b.bitmap->Data() + size_t(y) * size_t(b.bitmap->Stride());
    for (int x = part.left; x < part.right; ++x) {
      if (ra[4 * x] != rb[4 * x] || ra[4 * x + 1] != rb[4 * x + 1] || ra[4 * x + 2] != rb[4 * x + 2]) ++changed;
    }
  }
  a.bitmap->EndAccess();
  b.bitmap->EndAccess();
  return changed;
}

std::string Log(const std::string& out) {
  std::string text;
  test::ReadFile(out, text);
  return text;
}

// What the store holds for the key, read as another process would.
std::string Stored(const std::string& store, const std::string& key) {
  KvTable other;
  if (!other.Open(store, "config")) return "(not opened)";
  return other.Get(key);
}

// Kills the program should the test stop before it ended it.
struct KillUnlessEnded {
  pid_t pid = 0;
  ~KillUnlessEnded() {
    if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

bool Ends(pid_t pid) {
  int status = -1;
  ::kill(pid, SIGTERM);
  if (!test::WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 90000)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(FrozenHomeSaveTest, ASaveWhileTheDiskIsFrozenNeverHoldsTheWindow) {
  const char* program = std::getenv("PELORIN_PROGRAM");
  const char* cellHome = std::getenv("PELORIN_REAL_CELL_HOME");
  const char* display = std::getenv("DISPLAY");
  if (!program || !cellHome || !display || !*display) GTEST_SKIP() << "needs the program, the real cell and Xvfb";
  if (const std::string why = test::WhyNoDiskOfKind(test::kExt4); !why.empty()) GTEST_SKIP() << why;
  if (!OnPath("fsfreeze")) GTEST_SKIP() << "needs fsfreeze";
  test::XTestInput x;
  ASSERT_TRUE(x.ok()) << "needs the X server's XTEST extension";
  Image screen;
  ASSERT_TRUE(x.Shot(screen));
  if (screen.width != 1920 || screen.height != 1080) GTEST_SKIP() << "needs a 1920 x 1080 X screen";
  testdata::TempFolder work("pelorin-frozen-save");
  test::LoopDisk disk(work.File("disk.img"), work.File("mnt"), true);
  if (!disk.mounted()) GTEST_SKIP() << "no loop device here";
  const std::string home = disk.path() + "/home";
  std::filesystem::copy(cellHome, home, std::filesystem::copy_options::recursive);
  const std::string store = home + "/Velmar.Pilot/.velmar.cfg";
  {
    ASSERT_TRUE(OpenSettingsStoreAt(store).opened);
    for (const auto& [key, value] : {std::pair<const char*, const char*>{"ChartCenterX", "-76.436"},
                                     {"ChartCenterY", "38.899"},
                                     {"ChartScale", "20000"},
                                     {"ScreenSize", "15"},
                                     {"Agreement", "1"},
                                     {"SafetyContour", "10.000000"}}) {
      SettingsStore().Set(key, value);
    }
    CloseSettingsStore();
  }
  const std::string out = work.File("pelorin.log");
  const pid_t pid = test::SpawnProgram(program, home, {}, out);
  ASSERT_GT(pid, 0);
  const KillUnlessEnded guard{pid};
  ASSERT_TRUE(test::WaitForFirstFrame(pid, out)) << Log(out);
  std::this_thread::sleep_for(3s);
  int step = 0;
  const auto shoot = [&](const std::string& name, Image& shot) {
    ASSERT_TRUE(x.Shot(shot));
    shot.bitmap->WritePng(std::string(PELORIN_BINARY_DIR) + "/pelorin-frozen-save-" + std::to_string(++step) + "-" +
                          name + ".png");
  };
  // At 15 inches over 2203 pixels: "设置" at the top left, "海图设置" its
  // seventh row, "安全等深线" the chart page's third, and the one-line form
  // over the chart's middle with its field and "确定".
  constexpr Tap kSettings{29, 29}, kChartPage{132, 290}, kSafetyContour{150, 148}, kField{1021, 480},
      kAccept{1013, 538};
  const RectI kRowValue{320, 134, 390, 162}, kFormArea{770, 395, 1150, 575};
  Image before, typed, accepted, dragged, draggedAgain;
  x.Click(kSettings.x, kSettings.y);
  std::this_thread::sleep_for(1500ms);
  x.Click(kChartPage.x, kChartPage.y);
  std::this_thread::sleep_for(1500ms);
  shoot("chart-page", before);
  x.Click(kSafetyContour.x, kSafetyContour.y);
  std::this_thread::sleep_for(1500ms);
  x.Click(kField.x, kField.y);
  x.Press(XK_End);
  for (int i = 0; i < 8; ++i) x.Press(XK_BackSpace);
  x.Type("7.5");
  std::this_thread::sleep_for(1000ms);
  shoot("typed", typed);

  // The home stops answering just before the save.
  Freeze freeze(disk.path());
  ASSERT_TRUE(freeze.frozen());
  const auto frozenAt = std::chrono::steady_clock::now();
  x.Click(kAccept.x, kAccept.y);
  std::this_thread::sleep_for(1500ms);
  shoot("accepted", accepted);
  x.Drag(1100, 700, 1400, 850);
  std::this_thread::sleep_for(2500ms);
  shoot("dragged", dragged);
  x.Drag(1400, 850, 1000, 600);
  std::this_thread::sleep_for(2500ms);
  shoot("dragged-again", draggedAgain);
  const bool saidWaiting =
      test::WaitFor([&] { return Log(out).find("saving has waited") != std::string::npos; }, 12000);
  const auto frozenFor = std::chrono::steady_clock::now() - frozenAt;
  if (frozenFor < 20s) std::this_thread::sleep_for(20s - frozenFor);
  freeze.Thaw();

  EXPECT_GT(ChangedPixels(typed, accepted, kFormArea), 10000) << "the form did not close";
  EXPECT_GT(ChangedPixels(before, accepted, kRowValue), 50) << "the row does not show the value saved";
  EXPECT_GT(ChangedPixels(accepted, dragged), 100000) << "the first drag did not move the chart";
  EXPECT_GT(ChangedPixels(dragged, draggedAgain), 100000) << "the second drag did not move the chart";
  EXPECT_TRUE(saidWaiting) << Log(out);
  EXPECT_TRUE(test::WaitFor([&] { return Log(out).find("the disk answers again") != std::string::npos; }, 30000))
      << Log(out);
  EXPECT_EQ(Stored(store, "SafetyContour"), "7.500000");
  const std::string text = Log(out);
  const std::string waited = "the settings store " + store + ": saving has waited ";
  const size_t at = text.find(waited);
  EXPECT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.find(waited, at + 1), std::string::npos) << "said more than once\n" << text;
  EXPECT_NE(text.find("(\"SafetyContour\" first) is kept and in use meanwhile, and written once the disk answers"),
            std::string::npos)
      << text;
  EXPECT_TRUE(Ends(pid)) << Log(out);
}

}  // namespace
}  // namespace Velmar
