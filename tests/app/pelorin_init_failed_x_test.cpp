// The program whose start fails (its home is named by a relative path,
// which is refused: it would be taken against the folder it was started
// from) on an X server: before any main window exists it says
// "应用初始化失败！" with the path and the reason in a small window of its
// own, drawn in its own fonts (the server's picture of it held against a
// reference), which its "确定", Return and Escape close through the X server;
// the program then ends with 1. A start whose settings store is a folder, a
// pipe or a link that leads nowhere usable names it in its log and its
// message, and --quit-after ends it unattended.
// Runs when PELORIN_PROGRAM and DISPLAY are set (the CTest entry
// pelorin_init_failed_under_xvfb sets them).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "s52/canvas.h"
#include "s52/image.h"
#include "tests/support/image_compare.h"
#include "tests/support/net_thread_support.h"
#include "tests/support/program_runner.h"
#include "tests/support/temp_folder.h"

// Last: the X headers define short macros.
#include "tests/support/x_test_input.h"
#include <X11/keysym.h>

namespace Velmar {
namespace {

// Ends the program at the end of the scope unless it has been waited for, so
// that a failed or skipped check leaves no process waiting for a user.
struct EndsProgram {
  pid_t pid;
  bool waited = false;
  ~EndsProgram() {
    if (waited) return;
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
};

TEST(PelorinStartFailsUnderXTest, SaysSoInAWindowOfItsOwn) {
  const char* program = std::getenv("PELORIN_PROGRAM");
  if (!program || !std::getenv("DISPLAY")) GTEST_SKIP() << "needs PELORIN_PROGRAM and an X display";
  test::XTestInput x;
  ASSERT_TRUE(x.ok()) << "no XTEST on the X server";
  const struct {
    const char* way;
    KeySym key;  // 0: a click on "确定"
  } ways[] = {{"its button", 0}, {"Return", XK_Return}, {"Escape", XK_Escape}};
  bool pictured = false;
  for (const auto& w : ways) {
    SCOPED_TRACE(w.way);
    testdata::TempFolder work("pelorin-init-failed");
    std::ofstream(work.File("home")) << "";
    // Started in the work folder with the home named relative to it: the
    // message names the same path in every run, and nothing is made there.
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(work.path());
    const pid_t pid = test::SpawnProgram(program, "home", {}, work.File("run.log"));
    std::filesystem::current_path(here);
    ASSERT_GT(pid, 0);
    EndsProgram running{pid};
    int status = 0;
    bool ended = false;
    int left = 0, top = 0, width = 0, height = 0;
    const bool shown = test::WaitFor(
        [&] {
          ended = ended || ::waitpid(pid, &status, WNOHANG) == pid;
          return ended || x.FindWindow("Pelorin", left, top, width, height);
        },
        30000);
    running.waited = ended;
    ASSERT_FALSE(ended) << "the program ended without its message";
    ASSERT_TRUE(shown) << "no window titled Pelorin";
    if (!pictured) {
      pictured = true;
      // The window is drawn once it is shown: wait for its first frame.
      Image screen, part;
      ASSERT_TRUE(test::WaitFor([&] {
        if (!x.Shot(screen)) return false;
        const uint8_t* p = screen.bitmap->Data() + size_t(top + height / 2) * size_t(screen.bitmap->Stride()) +
                           size_t(left + width / 2) * 4;
        return p[0] != 0 || p[1] != 0 || p[2] != 0;
      }));
      ASSERT_TRUE(part.Create(width, height));
      Canvas canvas;
      ASSERT_TRUE(canvas.BeginImage(part));
      canvas.BeginDraw();
      canvas.DrawImageAt(screen, float(-left), float(-top), 1);
      canvas.EndDraw();
      testdata::ExpectMatchesReferenceIn(part, "tests/app/data", "pelorin_init_failed");
    }
    // The button's middle: the form keeps 1 unit (5 pixels) from the
    // window's edge, and the button stands 3 units above the form's bottom.
    const int buttonX = left + width / 2, buttonY = top + height - 5 - 15 - 15;
    if (w.key == 0) {
      x.Click(buttonX, buttonY);
    } else {
      // A click beside the button gives the window the keyboard.
      x.Click(left + width / 2, top + 15);
      x.Press(w.key);
    }
    running.waited = test::WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 30000);
    ASSERT_TRUE(running.waited) << "the message did not close";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    std::string log;
    ASSERT_TRUE(test::ReadFile(work.File("run.log"), log));
    EXPECT_NE(log.find("应用初始化失败！"), std::string::npos) << log;
    EXPECT_NE(log.find("PELORIN_HOME is \"home\", a relative path"), std::string::npos) << log;
    EXPECT_EQ(std::filesystem::file_size(work.File("home")), 0u) << "the file named as the home is left as it was";
    EXPECT_FALSE(std::filesystem::exists(work.File(".local"))) << "nothing made where it was started";
  }
}

// A settings store that is a folder (as a failed copy leaves it), a pipe, a
// link that loops, leads to a device or to nothing: the log names it with the
// reason, nothing waits on it, and --quit-after ends the program (with 1: it
// did not start) within a minute, though its message waits for a click that
// no one gives. What stood there is left as it was.
TEST(PelorinStartFailsUnderXTest, ASettingsStoreThatCannotBeOneIsNamedAndQuitAfterEndsIt) {
  const char* program = std::getenv("PELORIN_PROGRAM");
  if (!program || !std::getenv("DISPLAY")) GTEST_SKIP() << "needs PELORIN_PROGRAM and an X display";
  namespace fs = std::filesystem;
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* why;  // % stands for the store's path
  } cases[] = {
      {"a folder", [](const std::string& p) { ASSERT_TRUE(fs::create_directories(p)); }, "Is a directory"},
      {"a pipe", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, "not a regular file"},
      {"a link that loops", [](const std::string& p) { ASSERT_EQ(symlink(p.c_str(), p.c_str()), 0); },
       "Too many levels of symbolic links"},
      {"a link to /dev/zero", [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); },
       "a symbolic link to /dev/zero: not a regular file"},
      {"a link to nothing", [](const std::string& p) { ASSERT_EQ(symlink((p + ".gone").c_str(), p.c_str()), 0); },
       "a symbolic link to %.gone, which does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testdata::TempFolder home("pelorin-store-not-a-file");
    const std::string store = home.File("Velmar.Pilot/.velmar.cfg");
    ASSERT_TRUE(fs::create_directories(home.File("Velmar.Pilot")));
    ASSERT_NO_FATAL_FAILURE(c.make(store));
    struct stat before {};
    ASSERT_EQ(lstat(store.c_str(), &before), 0);
    const pid_t pid = test::SpawnProgram(program, home.path(), {"--quit-after", "3000"}, home.File("run.log"));
    ASSERT_GT(pid, 0);
    EndsProgram running{pid};
    int status = 0;
    running.waited = test::WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 60000);
    ASSERT_TRUE(running.waited) << "--quit-after did not end the program";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    std::string log;
    ASSERT_TRUE(test::ReadFile(home.File("run.log"), log));
    std::string why = c.why;
    if (const size_t at = why.find('%'); at != std::string::npos) why.replace(at, 1, store);
    EXPECT_NE(log.find("应用初始化失败！"), std::string::npos) << log;
    EXPECT_NE(log.find("cannot open the settings store: The file " + store + " cannot be read (" + why + ")"),
              std::string::npos)
        << log;
    struct stat after {};
    ASSERT_EQ(lstat(store.c_str(), &after), 0) << "left as it is";
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
  }
}

}  // namespace
}  // namespace Velmar
