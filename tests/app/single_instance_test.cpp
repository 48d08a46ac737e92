// One program per home: the lock, the knock and its answer, the rounds of a
// start that finds the lock held by an instance that never answers.
#include "app/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/home_guard.h"
#include "tests/support/fuse_mount.h"
#include "tests/support/temp_folder.h"

namespace Velmar {
namespace {

using Clock = std::chrono::steady_clock;

// The owner's UI loop, as the main dialog runs it: its window is up when
// it starts (knocks before then are not counted); it looks for knocks every
// 10 ms until it goes, counting them and the raises of its window.
class UiLoop {
 public:
  explicit UiLoop(SingleInstance& owner)
      : up_(owner.AnswerKnocks(nullptr)), thread_([this, &owner] {
          while (!stop_.load()) {
            knocks_ += owner.AnswerKnocks([this] { ++raised_; });
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }) {}
  ~UiLoop() { Stop(); }
  void Stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  int knocks() const { return knocks_.load(); }
  int raised() const { return raised_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> knocks_{0}, raised_{0};
  int up_;
  std::thread thread_;
};

// The owner answers from the moment it holds the lock: while it still starts
// a knock hears so and the start keeps knocking; the window is raised once,
// when the UI first looks, for all the knocks that came meanwhile, and every
// start that waited hears then that it runs and hands over.
TEST(SingleInstanceTest, ASecondStartKnocksAndTheOwnerAnswers) {
  testdata::TempFolder home("instance");
  SingleInstance first;
  ASSERT_EQ(first.Acquire(home.path()), SingleInstance::Outcome::kOwner);
  ASSERT_TRUE(first.owner());
  EXPECT_EQ(KnockOnInstance(first.knockAddress(), first.token(), 1000), KnockAnswer::kStarting);
  EXPECT_EQ(KnockOnInstance(first.knockAddress(), "another home's token", 1000), KnockAnswer::kNone)
      << "an answer of another home's program is no answer";
  std::vector<std::thread> early;
  std::atomic<int> raisedStarts{0};
  for (int k = 0; k < 3; ++k) {
    early.emplace_back([&home, &raisedStarts] {
      SingleInstance start;
      if (start.Acquire(home.path()) == SingleInstance::Outcome::kOtherRaised && !start.owner()) ++raisedStarts;
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * SingleInstance::kStartingKnockMs));
  int raised = 0;
  EXPECT_GE(first.AnswerKnocks([&raised] { ++raised; }), 4) << "the starts kept knocking";
  EXPECT_EQ(raised, 1) << "one raise for the knocks of a start";
  {
    UiLoop ui(first);
    for (std::thread& t : early) t.join();
  }
  EXPECT_EQ(raisedStarts.load(), 3) << "a start that waited hands over once the window is up";
  UiLoop ui(first);
  SingleInstance second;
  EXPECT_EQ(second.Acquire(home.path()), SingleInstance::Outcome::kOtherRaised);
  EXPECT_FALSE(second.owner());
  ui.Stop();
  EXPECT_EQ(ui.knocks(), 1);
  EXPECT_EQ(ui.raised(), 1);
}

// An owner that ends, or whose start failed before its window was up, says
// so to every knock; a start beside it waits for its lock and then owns the
// home, however long (within the bound) it takes.
TEST(SingleInstanceTest, TheLockPassesOnWhenReleased) {
  const struct Case {
    const char* name;
    void (SingleInstance::*mark)();
    KnockAnswer heard;
  } cases[] = {
      {"ending", &SingleInstance::Ending, KnockAnswer::kEnding},
      {"its start failed", &SingleInstance::Failed, KnockAnswer::kFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testdata::TempFolder home("instance");
    SingleInstance first;
    ASSERT_EQ(first.Acquire(home.path()), SingleInstance::Outcome::kOwner);
    (first.*c.mark)();
    EXPECT_EQ(KnockOnInstance(first.knockAddress(), first.token(), 1000), c.heard);
    std::thread ending([&first] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      first.Release();
    });
    // Knocks hear that the first ends, for longer than the rounds of a
    // silent holder; the second waits for the lock.
    SingleInstance second;
    EXPECT_EQ(second.Acquire(home.path()), SingleInstance::Outcome::kOwner);
    ending.join();
    EXPECT_TRUE(second.owner());
    EXPECT_FALSE(first.owner());
  }
}

// The program's folder in a home and its lock file, made as a first start
// makes them.
std::string MakeLockFile(const std::string& home) {
  const std::string dir = home + "/Velmar.Pilot";
  mkdir(dir.c_str(), 0700);
  const std::string path = dir + "/" + SingleInstance::kLockFileName;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
  return path;
}

// A start hands over only to a live program that raised its window: one
// killed after it answered "ok" and before its UI looked (its window never
// came up again) is no answer, and the start takes the lock it left.
TEST(SingleInstanceTest, AProgramKilledBetweenItsAnswerAndItsRaiseIsNoHandover) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the owner is a forked child that starts a thread, which ThreadSanitizer does not allow";
#endif
  testdata::TempFolder home("instance");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t owner = fork();
  ASSERT_GE(owner, 0);
  if (owner == 0) {
    SingleInstance first;
    const bool held = first.Acquire(home.path()) == SingleInstance::Outcome::kOwner;
    first.AnswerKnocks(nullptr);  // the window is up; the UI never looks again
    (void)!write(ready[1], held ? "1" : "0", 1);
    for (;;) pause();
  }
  close(ready[1]);
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  close(ready[0]);
  ASSERT_EQ(held, '1');
  SingleInstance second;
  std::thread kill9([owner] {
    // Within the start's wait for the raise.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(owner, SIGKILL);
  });
  std::string why;
  EXPECT_EQ(second.Acquire(home.path(), &why), SingleInstance::Outcome::kOwner) << why;
  kill9.join();
  int status = 0;
  waitpid(owner, &status, 0);
  EXPECT_TRUE(second.owner());
}

// A token no other test process uses: the socket it names is the
// machine's, and the tests run side by side.
std::string TokenOfThisTest() {
  char text[40];
  std::snprintf(text, sizeof text, "%08x%016llx", static_cast<unsigned>(getpid()),
                static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()));
  return text;
}

// A program of an earlier version answers "ok" and ends the connection, its
// window raised, without "raised": a start still hands over to it, asking
// twice, where one killed before its raise answers nothing more.
TEST(SingleInstanceTest, AProgramOfAnEarlierVersionIsStillHandedOver) {
  testdata::TempFolder home("instance");
  const int lock = open(MakeLockFile(home.path()).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  const std::string token = TokenOfThisTest();
  const std::string text = "earlier-run " + token + "\n";
  ASSERT_EQ(pwrite(lock, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = SingleInstance::TokenAddressOf(geteuid(), token);
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(listener, 8), 0);
  std::atomic<int> answered{0};
  std::thread earlier([&] {
    for (int fd; (fd = accept(listener, nullptr, nullptr)) >= 0; ++answered) {
      const std::string ok = "ok " + token + "\n";
      (void)!write(fd, ok.data(), ok.size());
      close(fd);
    }
  });
  SingleInstance second;
  std::string why;
  EXPECT_EQ(second.Acquire(home.path(), &why), SingleInstance::Outcome::kOtherRaised) << why;
  shutdown(listener, SHUT_RDWR);
  earlier.join();
  close(listener);
  close(lock);
  // Asked twice at the least: a loaded machine's slow answer is a round more.
  EXPECT_GE(answered.load(), 2);
}

// The whole of a file's bytes.
std::string BytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A lock file that is a hard link to another file of the user (a home copied
// with links, a backup's links) is never written: the start replaces it,
// says why, and the other file keeps its bytes and mode, whether it was
// found so or the link was made while a program held the lock and let it go
// while this start waited. One program runs on the home throughout.
TEST(SingleInstanceTest, ALockFileWithAnotherNameIsReplacedAndTheOtherFileNeverWritten) {
  const struct Case {
    const char* name;
    mode_t mode;
  } cases[] = {{"notes 0600", 0600}, {"notes 0400", 0400}};
  const std::string notes = "the user's notes\nkept by hand\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testdata::TempFolder top("linked-lock");
    ASSERT_EQ(mkdir(top.File("home").c_str(), 0700), 0);
    const std::string lock = MakeLockFile(top.File("home"));
    ASSERT_EQ(unlink(lock.c_str()), 0);
    std::ofstream(top.File("notes")) << notes;
    ASSERT_EQ(chmod(top.File("notes").c_str(), c.mode), 0);
    ASSERT_EQ(link(top.File("notes").c_str(), lock.c_str()), 0);
    testing::internal::CaptureStderr();
    SingleInstance first;
    std::string why;
    EXPECT_EQ(first.Acquire(top.File("home"), &why), SingleInstance::Outcome::kOwner) << why;
    UiLoop ui(first);
    SingleInstance second;
    EXPECT_EQ(second.Acquire(top.File("home"), &why), SingleInstance::Outcome::kOtherRaised) << why;
    ui.Stop();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(BytesOf(top.File("notes")), notes);
    struct stat st {};
    ASSERT_EQ(stat(top.File("notes").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(st.st_nlink, 1u);
    ASSERT_EQ(lstat(lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_NE(BytesOf(lock).find(first.token()), std::string::npos);
    EXPECT_NE(log.find("the lock file " + lock + " was replaced: it had 2 names (a hard link"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("not a file of this user"), std::string::npos) << log;
  }

  // The link made while the program holds the lock: a start hands over and
  // replaces nothing; once the program has gone, the start that waited for
  // its lock replaces the file before it writes its own mark.
  testdata::TempFolder top("linked-lock");
  SingleInstance first;
  ASSERT_EQ(first.Acquire(top.path()), SingleInstance::Outcome::kOwner);
  const std::string copy = top.File("copy-of-the-lock");
  ASSERT_EQ(link(first.lockPath().c_str(), copy.c_str()), 0);
  const std::string firstMark = BytesOf(copy);
  {
    UiLoop ui(first);
    SingleInstance second;
    std::string why;
    EXPECT_EQ(second.Acquire(top.path(), &why), SingleInstance::Outcome::kOtherRaised) << why;
  }
  struct stat st {};
  ASSERT_EQ(stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 2u) << "nothing replaced while its program runs";
  first.Ending();
  std::thread ending([&first] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    first.Release();
  });
  testing::internal::CaptureStderr();
  SingleInstance third;
  std::string why;
  EXPECT_EQ(third.Acquire(top.path(), &why), SingleInstance::Outcome::kOwner) << why;
  ending.join();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(BytesOf(copy), firstMark);
  EXPECT_NE(BytesOf(third.lockPath()).find(third.token()), std::string::npos);
  EXPECT_NE(log.find("was replaced: it had 2 names"), std::string::npos) << log;
}

// A lock file written over while its program runs (restored from a copy
// with an earlier run's token): the program that holds its lock is found
// by its peer credentials and answers on its own socket; the start hands
// over and says what it found, never that the program may be hung.
TEST(SingleInstanceTest, ALockFileRestoredWhileItsProgramRunsStillFindsThatProgram) {
  testdata::TempFolder home("instance");
  SingleInstance first;
  ASSERT_EQ(first.Acquire(home.path()), SingleInstance::Outcome::kOwner);
  std::ofstream(first.lockPath(), std::ios::trunc) << "run-of-yesterday " << TokenOfThisTest() << "\n";
  UiLoop ui(first);
  SingleInstance second;
  std::string why;
  testing::internal::CaptureStderr();
  EXPECT_EQ(second.Acquire(home.path(), &why), SingleInstance::Outcome::kOtherRaised) << why;
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("names a socket nobody answers on (it was written over while process " + std::to_string(getpid())),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("hung"), std::string::npos) << log;
  ui.Stop();
  EXPECT_EQ(ui.raised(), 1);
}

// A holder of the lock that never answers (a hung program, one in another
// network namespace): the start fails after eleven rounds and names the
// holder it found in /proc/locks, never another machine.
TEST(SingleInstanceTest, AHolderThatNeverAnswersFailsAfterElevenRounds) {
  testdata::TempFolder home("instance");
  const int holder = open(MakeLockFile(home.path()).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  SingleInstance second;
  std::string why;
  const auto start = Clock::now();
  EXPECT_EQ(second.Acquire(home.path(), &why), SingleInstance::Outcome::kFailed);
  const auto waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  // Eleven rounds of a 100 ms wait for the lock, each with an unanswered knock.
  EXPECT_GE(waitedMs, 11 * SingleInstance::kLockWaitMs);
  const std::string self = "process " + std::to_string(getpid()) + " (";
  EXPECT_EQ(why.rfind(self, 0), 0u) << why;
  EXPECT_NE(why.find(") of this user holds the lock on " + home.path() +
                     "/Velmar.Pilot/instance.lock and does not answer"
                     " (it may run in another network namespace, or be hung)"),
            std::string::npos)
      << why;
  EXPECT_EQ(why.find("another machine"), std::string::npos) << why;
  close(holder);
  EXPECT_EQ(second.Acquire(home.path()), SingleInstance::Outcome::kOwner);
}

// The entry at path as lstat sees it: its inode and kind.
std::pair<ino_t, mode_t> Entry(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return {0, 0};
  return {st.st_ino, st.st_mode & S_IFMT};
}

// The names in the folder that begin with prefix.
std::vector<std::string> NamesStartingWith(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  return names;
}

// Whether a knock from another start is answered.
bool KnockAnswered(const std::string& address, const std::string& token) {
  return KnockOnInstance(address, token, 1000) != KnockAnswer::kNone;
}

// Whatever stands where earlier versions kept their lock file and socket
// (a pipe, a link to a device or to a file, a folder with a file in it, a
// file of notes, a socket) is neither opened nor touched: the lock is the
// home folder's, the socket abstract. One program still runs on the home.
TEST(SingleInstanceTest, WhatStandsInTheHomeIsLeftAsItIsAndOneProgramRuns) {
  const struct Case {
    const char* name;
    const char* file;
    std::function<void(const std::string&)> put;
  } cases[] = {
      {"a pipe", "Pelorin", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"a link to /dev/zero", "Pelorin", [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }},
      {"a folder with a file", "Pelorin",
       [](const std::string& p) {
         ASSERT_EQ(mkdir(p.c_str(), 0700), 0);
         std::ofstream(p + "/notes") << "the user's";
       }},
      {"a link to a file", "Pelorin",
       [](const std::string& p) {
         std::ofstream(p + ".notes") << "the user's";
         ASSERT_EQ(symlink((p + ".notes").c_str(), p.c_str()), 0);
       }},
      {"notes", "Pelorin", [](const std::string& p) { std::ofstream(p) << "the user's notes"; }},
      {"notes", "Pelorin.sock", [](const std::string& p) { std::ofstream(p) << "the user's notes"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.name);
    testdata::TempFolder home("instance");
    const std::string path = home.File(c.file);
    ASSERT_NO_FATAL_FAILURE(c.put(path));
    const auto before = Entry(path);
    const std::vector<std::string> namesBefore = NamesStartingWith(home.path(), "Pelorin");
    testing::internal::CaptureStderr();
    SingleInstance first;
    std::string why;
    EXPECT_EQ(first.Acquire(home.path(), &why), SingleInstance::Outcome::kOwner) << why;
    UiLoop ui(first);
    SingleInstance second;
    EXPECT_EQ(second.Acquire(home.path(), &why), SingleInstance::Outcome::kOtherRaised) << why;
    ui.Stop();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(Entry(path), before) << "left as it is";
    EXPECT_EQ(NamesStartingWith(home.path(), "Pelorin"), namesBefore) << "nothing set aside or made";
    if (std::string(c.name) == "a folder with a file") {
      std::string text;
      std::getline(std::ifstream(path + "/notes"), text);
      EXPECT_EQ(text, "the user's");
    }
  }
}

// A file system without locks (an NFS home without a lock service): the
// home is said with the system's reason, and one program per home is kept on
// this machine by the knock socket, which the kernel gives one process. NFS
// with a lock service refuses an exclusive flock on a descriptor opened for
// reading only: the lock file is opened for writing, so the flock holds
// there and nothing is said.
int RefuseLocks(int, int) {
  errno = ENOLCK;
  return -1;
}
int RefuseExclusiveOnReadOnly(int fd, int operation) {
  if ((operation & LOCK_EX) != 0 && (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
    errno = EBADF;
    return -1;
  }
  return flock(fd, operation);
}

TEST(SingleInstanceTest, AHomeThatRefusesLocksRunsOneProgramOnThisMachine) {
  const struct Case {
    const char* name;
    SingleInstance::LockCall lockCall;
    const char* said;  // in the log of the first start, nullptr for nothing
    bool flockHeld;
  } cases[] = {
      {"no locks", &RefuseLocks, "cannot be locked (No locks available)", false},
      {"no exclusive flock on a read-only descriptor", &RefuseExclusiveOnReadOnly, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testdata::TempFolder home("instance");
    testing::internal::CaptureStderr();
    SingleInstance first(c.lockCall);
    std::string why;
    ASSERT_EQ(first.Acquire(home.path(), &why), SingleInstance::Outcome::kOwner) << why;
    const std::string log = testing::internal::GetCapturedStderr();
    if (c.said) {
      EXPECT_NE(log.find(c.said), std::string::npos) << log;
    } else {
      EXPECT_EQ(log, "");
    }
    EXPECT_TRUE(first.owner());
    const int probe = open(first.lockPath().c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    EXPECT_EQ(flock(probe, LOCK_EX | LOCK_NB) != 0, c.flockHeld) << "the claim is the flock where it holds";
    close(probe);
    UiLoop ui(first);
    SingleInstance second(c.lockCall);
    testing::internal::CaptureStderr();
    EXPECT_EQ(second.Acquire(home.path(), &why), SingleInstance::Outcome::kOtherRaised) << why;
    testing::internal::GetCapturedStderr();
    ui.Stop();
    EXPECT_EQ(ui.knocks(), 1);
    first.Release();
    SingleInstance third(c.lockCall);
    testing::internal::CaptureStderr();
    EXPECT_EQ(third.Acquire(home.path(), &why), SingleInstance::Outcome::kOwner) << why;
    testing::internal::GetCapturedStderr();
  }
}

// A new home three folders deep, deeper than a socket's file path could
// hold: the first start makes all three and holds the lock, and a later
// start is answered. A file where one of the folders goes is the user's:
// named, left as it is, and the start goes on without the lock.
TEST(SingleInstanceTest, ANewHomeThreeFoldersDeepIsMadeAndItsKnockAnswered) {
  testdata::TempFolder home("instance");
  std::string folder = home.path();
  for (const char c : {'a', 'b', 'c'}) folder += "/" + std::string(200, c);
  testing::internal::CaptureStderr();
  SingleInstance first;
  ASSERT_EQ(first.Acquire(folder), SingleInstance::Outcome::kOwner);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  const std::string address = first.knockAddress(), token = first.token();
  EXPECT_TRUE(KnockAnswered(address, token));
  {
    UiLoop ui(first);
    SingleInstance second;
    EXPECT_EQ(second.Acquire(folder), SingleInstance::Outcome::kOtherRaised);
  }
  first.Release();
  EXPECT_FALSE(KnockAnswered(address, token));

  const std::string file = home.File("notes");
  std::ofstream(file) << "the user's notes";
  SingleInstance blocked;
  std::string why;
  EXPECT_EQ(blocked.Acquire(file + "/a/b", &why), SingleInstance::Outcome::kUnavailable);
  EXPECT_EQ(why, "cannot make the lock folder " + file + "/a/b/: Not a directory");
  std::string text;
  std::getline(std::ifstream(file), text);
  EXPECT_EQ(text, "the user's notes");
}

// Runs body in a child process as the user nobody (its exit status is the
// child's); the child signals ready on the pipe and, when stay, waits to be
// killed. Needs root.
struct Nobody {
  pid_t pid = -1;
  int status = -1;
  ~Nobody() { End(); }
  void End() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    pid = -1;
  }
  int Wait() {
    if (pid > 0) waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

bool StartAsNobody(Nobody& nobody, const std::function<int()>& body, bool stay) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return false;
  nobody.pid = fork();
  if (nobody.pid == 0) {
    close(ready[0]);
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) {
      _exit(120);
    }
    const int status = body();
    (void)!write(ready[1], "r", 1);
    if (stay) pause();
    _exit(status);
  }
  close(ready[1]);
  char c = 0;
  const bool started = nobody.pid > 0 && read(ready[0], &c, 1) == 1;
  close(ready[0]);
  return started;
}

#define SKIP_UNLESS_ROOT() \
  if (geteuid() != 0) GTEST_SKIP() << "another user's process needs root to be made (setresuid to nobody)"

// Another user's connections to the socket the owner listens on raise
// nothing and are not answered; a knock of this user still is.
TEST(SingleInstanceTest, AnotherUsersConnectionsRaiseNothing) {
  SKIP_UNLESS_ROOT();
  testdata::TempFolder home("instance");
  SingleInstance owner;
  ASSERT_EQ(owner.Acquire(home.path()), SingleInstance::Outcome::kOwner);
  owner.AnswerKnocks(nullptr);
  const std::string address = owner.knockAddress();
  Nobody nobody;
  ASSERT_TRUE(StartAsNobody(
      nobody,
      [&address] {
        int answers = 0;
        for (int k = 0; k < 30; ++k) {
          sockaddr_un a{};
          a.sun_family = AF_UNIX;
          std::memcpy(a.sun_path + 1, address.data(), address.size());
          const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
          if (connect(fd, reinterpret_cast<sockaddr*>(&a),
                      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + address.size())) == 0) {
            pollfd p{fd, POLLIN, 0};
            char reply[64];
            if (poll(&p, 1, 1000) == 1 && recv(fd, reply, sizeof(reply), 0) > 0) ++answers;
          }
          close(fd);
        }
        return answers;
      },
      false));
  EXPECT_EQ(nobody.Wait(), 0) << "answers another user got";
  int raised = 0;
  EXPECT_EQ(owner.AnswerKnocks([&raised] { ++raised; }), 0);
  EXPECT_EQ(raised, 0);
  UiLoop ui(owner);
  SingleInstance second;
  EXPECT_EQ(second.Acquire(home.path()), SingleInstance::Outcome::kOtherRaised);
  ui.Stop();
  EXPECT_EQ(ui.knocks(), 1);
  EXPECT_EQ(ui.raised(), 1);
}

// What another user holds before the owner starts (the first name of the
// home's socket, a flock on the home folder or on the lock file, a lock file
// of its own) never keeps the owner's program from running, whether the
// file system takes locks or not; a later start of the owner hands over.
TEST(SingleInstanceTest, WhatAnotherUserHoldsNeverKeepsTheOwnerOut) {
  SKIP_UNLESS_ROOT();
  enum class Held { kFirstName, kLastOwnersName, kHomeFlock, kLockFileFlock, kLockFileOfNobody, kOpenLockFileOrphan };
  const struct Case {
    const char* name;
    Held held;
    SingleInstance::LockCall lockCall;
    bool replaced;  // the lock file is a fresh one
  } cases[] = {
      {"the first socket name", Held::kFirstName, nullptr, false},
      {"the first socket name, no locks", Held::kFirstName, &RefuseLocks, false},
      // Read from /proc/net/unix while the last owner ran.
      {"the name the last owner answered on", Held::kLastOwnersName, nullptr, false},
      {"a flock on the home folder", Held::kHomeFlock, nullptr, false},
      {"a flock on the lock file", Held::kLockFileFlock, nullptr, true},
      {"the lock file", Held::kLockFileOfNobody, nullptr, true},
      // An earlier version's 0644 file, locked by a process whose parent
      // took the lock and ended: /proc/locks names the ended parent.
      {"an open lock file an orphan holds", Held::kOpenLockFileOrphan, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testdata::TempFolder home("instance");
    const std::string lock = MakeLockFile(home.path());
    struct stat before {};
    ASSERT_EQ(stat(lock.c_str(), &before), 0);
    Nobody nobody;
    int fd = -1;
    int orphanLives[2] = {-1, -1};  // the orphan ends when the write end closes
    ASSERT_EQ(pipe2(orphanLives, O_CLOEXEC), 0);
    switch (c.held) {
      case Held::kFirstName:
      case Held::kLastOwnersName: {
        std::string name = SingleInstance::KnockAddressOf(geteuid(), before.st_dev, before.st_ino, 0);
        if (c.held == Held::kLastOwnersName) {
          SingleInstance last;
          ASSERT_EQ(last.Acquire(home.path()), SingleInstance::Outcome::kOwner);
          name = last.knockAddress();
        }
        ASSERT_TRUE(StartAsNobody(
            nobody,
            [&name] {
              sockaddr_un a{};
              a.sun_family = AF_UNIX;
              std::memcpy(a.sun_path + 1, name.data(), name.size());
              const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
              return bind(s, reinterpret_cast<sockaddr*>(&a),
                          static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())) == 0 &&
                             listen(s, 8) == 0
                         ? 0
                         : 1;
            },
            true));
        break;
      }
      case Held::kHomeFlock:
      case Held::kLockFileFlock:
        // Opened before the child becomes nobody: its flock is nobody's.
        fd = open(c.held == Held::kHomeFlock ? home.path().c_str() : lock.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(StartAsNobody(
            nobody, [fd] { return flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1; }, true));
        close(fd);
        break;
      case Held::kLockFileOfNobody: ASSERT_EQ(chown(lock.c_str(), 65534, 65534), 0); break;
      case Held::kOpenLockFileOrphan: {
        ASSERT_EQ(chmod(lock.c_str(), 0644), 0);
        for (const std::string& folder : {home.path(), home.path() + "/Velmar.Pilot"}) {
          ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        }
        ASSERT_TRUE(StartAsNobody(
            nobody,
            [&lock, &orphanLives] {
              const int held = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
              if (held < 0 || flock(held, LOCK_EX | LOCK_NB) != 0) return 1;
              if (fork() == 0) {
                close(orphanLives[1]);
                char c = 0;
                (void)!read(orphanLives[0], &c, 1);
                _exit(0);
              }
              return 0;
            },
            false));
        const pid_t parent = nobody.pid;
        ASSERT_EQ(nobody.Wait(), 0);
        {
          // The one named holding it is never the parent that has ended.
          std::vector<uid_t> users;
          const std::string holder = FlockHolderOf(before.st_dev, before.st_ino, &users);
          EXPECT_NE(holder, "") << "the orphan's lock is not listed";
          EXPECT_EQ(holder.find("process " + std::to_string(parent) + " "), std::string::npos) << holder;
        }
        break;
      }
    }
    close(orphanLives[0]);
    testing::internal::CaptureStderr();
    SingleInstance owner(c.lockCall);
    std::string why;
    EXPECT_EQ(owner.Acquire(home.path(), &why), SingleInstance::Outcome::kOwner) << why;
    const std::string log = testing::internal::GetCapturedStderr();
    struct stat after {};
    ASSERT_EQ(lstat(lock.c_str(), &after), 0);
    EXPECT_TRUE(S_ISREG(after.st_mode));
    EXPECT_EQ(after.st_uid, geteuid());
    EXPECT_EQ(after.st_mode & 0777, 0600u);
    EXPECT_EQ(after.st_ino != before.st_ino, c.replaced);
    EXPECT_EQ(log.find("was replaced") != std::string::npos, c.replaced) << log;
    UiLoop ui(owner);
    SingleInstance second(c.lockCall);
    testing::internal::CaptureStderr();
    EXPECT_EQ(second.Acquire(home.path(), &why), SingleInstance::Outcome::kOtherRaised) << why;
    testing::internal::GetCapturedStderr();
    ui.Stop();
    EXPECT_EQ(ui.knocks(), 1);
    close(orphanLives[1]);
  }
}

// On a file system that keeps no owners (bindfs ignoring every chmod, as
// ntfs-3g mounted with its defaults does) a lock file tells nothing of who
// made it: a lock only another user's process holds means that user has
// the home in use. The start is refused naming that user and process, and
// the file is left as it is; once that process lets go, this user's start
// runs and its next start hands over, nothing replaced. Skipped where
// nothing can be mounted (not root, no /dev/fuse, bindfs missing).
TEST(SingleInstanceTest, OnAFileSystemWithoutOwnersAnotherUsersLockMeansTheHomeIsInUse) {
  SKIP_UNLESS_ROOT();
  testdata::TempFolder top("instance");
  ASSERT_EQ(chmod(top.path().c_str(), 0755), 0);
  const std::string src = top.File("src"), mnt = top.File("mnt");
  ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
  testdata::FuseMount fuse(top.path(), {"bindfs", "--chmod-ignore", src, mnt}, mnt);
  if (!fuse.mounted()) GTEST_SKIP() << fuse.why();
  const std::string home = mnt + "/home";
  ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
  const std::string lock = MakeLockFile(home);
  struct stat before {};
  ASSERT_EQ(stat(lock.c_str(), &before), 0);
  // Opened before the child becomes nobody: its flock is nobody's.
  const int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  Nobody nobody;
  ASSERT_TRUE(StartAsNobody(
      nobody, [fd] { return flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1; }, true));
  close(fd);
  std::string why;
  testing::internal::CaptureStderr();
  {
    SingleInstance start;
    EXPECT_EQ(start.Acquire(home, &why), SingleInstance::Outcome::kRefused) << why;
    EXPECT_FALSE(start.owner());
  }
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(why.find("the home folder " + home + " is in use by another user, " + UserName(65534) + ": process " +
                     std::to_string(nobody.pid)),
            std::string::npos)
      << why;
  EXPECT_NE(why.find("keeps no Unix owners"), std::string::npos) << why;
  EXPECT_EQ(log.find("was replaced"), std::string::npos) << log;
  struct stat after {};
  ASSERT_EQ(stat(lock.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  nobody.End();
  testing::internal::CaptureStderr();
  {
    SingleInstance owner;
    EXPECT_EQ(owner.Acquire(home, &why), SingleInstance::Outcome::kOwner) << why;
    UiLoop ui(owner);
    SingleInstance second;
    EXPECT_EQ(second.Acquire(home, &why), SingleInstance::Outcome::kOtherRaised) << why;
    ui.Stop();
    EXPECT_EQ(ui.knocks(), 1);
  }
  log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("was replaced"), std::string::npos) << log;
  ASSERT_EQ(stat(lock.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

// A folder of this user with this mode (the umask aside) and group.
void GroupFolder(const std::string& path, mode_t mode, gid_t group) {
  mkdir(path.c_str(), mode);
  chmod(path.c_str(), mode);
  chown(path.c_str(), geteuid(), group);
}

// A home another user could change: the start refuses it, names the folder,
// its owner and what to do, and makes nothing there. Folders others may
// write with the sticky bit (as /tmp), and links of this user or root, are
// fine above the home.
TEST(SingleInstanceTest, AHomeAnotherUserCouldChangeIsRefusedAndNothingIsMadeThere) {
  SKIP_UNLESS_ROOT();
  const struct Case {
    const char* name;
    std::function<std::string(const std::string& top)> make;  // returns the home
    const char* said;                                         // in why; null: the start runs
  } cases[] = {
      {"a home another user made in a shared folder",
       [](const std::string& top) {
         mkdir((top + "/shared").c_str(), 01777);
         chmod((top + "/shared").c_str(), 01777);
         mkdir((top + "/shared/home").c_str(), 0777);
         chmod((top + "/shared/home").c_str(), 0777);
         chown((top + "/shared/home").c_str(), 65534, 65534);
         return top + "/shared/home";
       },
       "the home folder {top}/shared/home belongs to another user, "},
      {"a home every user may write with another user's program folder",
       [](const std::string& top) {
         mkdir((top + "/open").c_str(), 0777);
         chmod((top + "/open").c_str(), 0777);
         mkdir((top + "/open/Velmar.Pilot").c_str(), 0700);
         chown((top + "/open/Velmar.Pilot").c_str(), 65534, 65534);
         return top + "/open";
       },
       "the home folder {top}/open may be changed by other users (mode 0777)"},
      {"a home path that is another user's link to its own folder",
       [](const std::string& top) {
         mkdir((top + "/theirs").c_str(), 0700);
         chown((top + "/theirs").c_str(), 65534, 65534);
         symlink((top + "/theirs").c_str(), (top + "/link").c_str());
         lchown((top + "/link").c_str(), 65534, 65534);
         return top + "/link";
       },
       "{top}/link, on the way to the home, is a link of another user, "},
      {"a folder above the home others may write, without the sticky bit",
       [](const std::string& top) {
         mkdir((top + "/common").c_str(), 0777);
         chmod((top + "/common").c_str(), 0777);
         return top + "/common/home";
       },
       "{top}/common, a folder above the home, may be changed by other users (mode 0777, without the sticky bit)"},
      {"a folder above the home of another user",
       [](const std::string& top) {
         mkdir((top + "/above").c_str(), 0755);
         chown((top + "/above").c_str(), 65534, 65534);
         return top + "/above/home";
       },
       "{top}/above, a folder above the home, belongs to another user, "},
      {"a program folder of another user in the user's home",
       [](const std::string& top) {
         mkdir((top + "/mine").c_str(), 0700);
         mkdir((top + "/mine/Velmar.Pilot").c_str(), 0700);
         chown((top + "/mine/Velmar.Pilot").c_str(), 65534, 65534);
         return top + "/mine";
       },
       "the program's folder {top}/mine/Velmar.Pilot belongs to another user, "},
      {"a new home in a shared folder with the sticky bit",
       [](const std::string& top) {
         mkdir((top + "/sticky").c_str(), 01777);
         chmod((top + "/sticky").c_str(), 01777);
         return top + "/sticky/new/home";
       },
       nullptr},
      {"a home reached through the user's own link",
       [](const std::string& top) {
         mkdir((top + "/real").c_str(), 0700);
         symlink("real", (top + "/own-link").c_str());
         return top + "/own-link";
       },
       nullptr},
      // As a desktop's umask 002 makes folders: only this user is in its
      // own group, so nobody else can change them.
      {"a home and a folder above it that the user's private group may write",
       [](const std::string& top) {
         GroupFolder(top + "/desk", 0775, getegid());
         GroupFolder(top + "/desk/charts", 0775, getegid());
         return top + "/desk/charts";
       },
       nullptr},
      {"a home a group with another member may write",
       [](const std::string& top) {
         GroupFolder(top + "/team", 0775, 65534);
         return top + "/team";
       },
       "the home folder {top}/team may be changed by the other members of its group "},
      {"a folder above the home a group with another member may write",
       [](const std::string& top) {
         GroupFolder(top + "/crew", 0770, 65534);
         return top + "/crew/home";
       },
       "{top}/crew, a folder above the home, may be changed by the other members of its group "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testdata::TempFolder top("instance");
    const std::string home = c.make(top.path());
    struct stat before {};
    const bool programFolderThere = stat((home + "/Velmar.Pilot").c_str(), &before) == 0;
    SingleInstance start;
    std::string why;
    const SingleInstance::Outcome outcome = start.Acquire(home, &why);
    if (!c.said) {
      EXPECT_EQ(outcome, SingleInstance::Outcome::kOwner) << why;
      continue;
    }
    EXPECT_EQ(outcome, SingleInstance::Outcome::kRefused);
    std::string said = c.said;
    said.replace(said.find("{top}"), 5, top.path());
    EXPECT_NE(why.find(said), std::string::npos) << why;
    EXPECT_NE(why.find("PELORIN_HOME"), std::string::npos) << why;
    EXPECT_FALSE(start.owner());
    // Nothing made: no program folder, or the one there left as it was.
    struct stat after {};
    if (programFolderThere) {
      ASSERT_EQ(stat((home + "/Velmar.Pilot").c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_NE(stat((home + "/Velmar.Pilot/instance.lock").c_str(), &after), 0);
    } else {
      EXPECT_NE(lstat((home + "/Velmar.Pilot").c_str(), &after), 0);
    }
  }
}

// The ticks (user and system) the thread named name of this process has run.
long ThreadTicks(const std::string& name) {
  long total = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    if (comm != name) continue;
    std::string stat;
    std::getline(std::ifstream(task.path() / "stat"), stat);
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) utime = std::stol(field);
      if (i == 15) stime = std::stol(field);
    }
    total += utime + stime;
  }
  return total;
}

// Out of descriptors, the owner still answers a knock (its reserve
// descriptor given up for it) and its answering thread does not spin. The
// knocks come from a child started before the limit is lowered.
TEST(SingleInstanceTest, OutOfDescriptorsAKnockIsAnsweredWithoutSpinning) {
  testdata::TempFolder home("instance");
  // The knocker is forked before the owner starts its answering thread: a
  // child forked beside a running thread may inherit a lock it held and
  // hang. The address and token reach it through the pipe.
  int go[2];
  ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(go[1]);
    alarm(60);
    std::string words;
    char c = 0;
    while (read(go[0], &c, 1) == 1 && c != '\n') words.push_back(c);
    const size_t space = words.find(' ');
    if (space == std::string::npos) _exit(100);
    const std::string knockAt = words.substr(0, space), knockToken = words.substr(space + 1);
    int answered = 0;
    for (int k = 0; k < 2; ++k) answered += KnockOnInstance(knockAt, knockToken, 2000) == KnockAnswer::kStarting;
    _exit(answered == 2 ? 0 : 1);
  }
  close(go[0]);
  SingleInstance owner;
  ASSERT_EQ(owner.Acquire(home.path()), SingleInstance::Outcome::kOwner);
  const std::string words = owner.knockAddress() + " " + owner.token() + "\n";
  const long before = ThreadTicks("pelorin-knocks");
  // The limit at the lowest free descriptor: nothing more can be opened.
  const int lowest = dup(0);
  ASSERT_GE(lowest, 0);
  close(lowest);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  const rlimit limit{static_cast<rlim_t>(lowest), old.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  (void)!write(go[1], words.data(), words.size());
  int status = 0;
  const pid_t waited = waitpid(child, &status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  setrlimit(RLIMIT_NOFILE, &old);
  close(go[1]);
  ASSERT_EQ(waited, child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "both knocks answered, status " << status;
  EXPECT_LE(ThreadTicks("pelorin-knocks") - before, 20) << "the answering thread spun";
  EXPECT_EQ(owner.AnswerKnocks(nullptr), 2);
}

// What a start reads from others: a reply's word and token, the lock file's
// line (half written: no token yet) and the kernel's lock list (a waiter and
// another file hold nothing).
TEST(SingleInstanceTest, RepliesLockLinesAndLockListsReadAsTheyAreMeant) {
  const struct {
    const char* reply;
    const char* word;
    const char* token;
  } replies[] = {
      {"ok 00ff\n", "ok", "00ff"},      {"starting 00ff", "starting", "00ff"}, {"ending\n", "ending", ""}, {"", "", ""},
      {"ok 00ff\nok 11", "ok", "00ff"}, {"failed a b\n", "failed", "a b"},
  };
  for (const auto& c : replies) {
    const KnockReply parsed = ParseKnockReply(c.reply);
    EXPECT_EQ(parsed.word, c.word) << c.reply;
    EXPECT_EQ(parsed.token, c.token) << c.reply;
  }
  EXPECT_EQ(LockFileToken("4242_998877 00ff\n"), "00ff");
  EXPECT_EQ(LockFileToken("4242_998877 00f"), "");
  EXPECT_EQ(LockFileToken("4242_998877"), "");
  const struct {
    const char* line;
    long holder;
  } lines[] = {
      {"1: FLOCK  ADVISORY  WRITE 4242 08:01:12345 0 EOF", 4242},
      {"1: -> FLOCK  ADVISORY  WRITE 4243 08:01:12345 0 EOF", -1},
      {"2: FLOCK  ADVISORY  WRITE 4242 08:01:12346 0 EOF", -1},
      {"3: POSIX  ADVISORY  WRITE 4242 08:01:12345 0 EOF", -1},
      {"4: FLOCK  ADVISORY  WRITE 0 08:01:12345 0 EOF", 0},
      {"5: FLOCK  ADVISORY  WRITE", -1},
  };
  for (const auto& c : lines) EXPECT_EQ(FlockLineHolder(c.line, 8, 1, 12345), c.holder) << c.line;
}

}  // namespace
}  // namespace Velmar
