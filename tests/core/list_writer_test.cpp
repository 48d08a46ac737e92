// The list writer: a change made on the thread that writes behind stands at
// once and its file work follows in order on the writer's thread; a write
// the disk holds is said once it has waited, and again when the disk
// answers; a failed one is said with what is not stored; the end waits for
// what is queued and says once that it waits for the disk.

#include "core/list_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/end_wait.h"
#include "core/mutex.h"
#include "tests/support/list_writes_behind.h"

namespace Velmar {
namespace {

using testdata::ListClock;
using testdata::MsSince;
using testdata::WaitUntil;
using testdata::WindowWrites;
using testdata::WriterGate;

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// What the writer's thread did, in order, and on which thread.
struct Done {
  Mutex mutex;
  std::vector<std::string> changes GUARDED_BY(mutex);
  bool onOtherThread GUARDED_BY(mutex) = true;

  ListWriter::FileWork Work(std::string name, std::string why = {}) {
    const std::thread::id caller = std::this_thread::get_id();
    return [this, name, why, caller] {
      MutexLock lock(mutex);
      changes.push_back(name);
      onOtherThread = onOtherThread && std::this_thread::get_id() != caller;
      return why;
    };
  }
  std::vector<std::string> Changes() {
    MutexLock lock(mutex);
    return changes;
  }
};

TEST(ListWriterTest, AChangeTheDiskHoldsStandsAtOnceAndIsSaidOnceItWaitsAndOnceItIsOnTheDisk) {
  testing::internal::CaptureStderr();
  Done done;
  {
    WindowWrites window;
    const std::string path = "/home/pilot/userdb/localRoute.lst";
    int inMemory = 0;
    const auto began = ListClock::now();
    WriterGate gate(path);
    EXPECT_TRUE(ListWrites().Change(
        path, "the route \"A\" as saved", [&] { ++inMemory; }, done.Work("A")));
    EXPECT_TRUE(ListWrites().Change(
        path, "the route \"B\" as saved", [&] { ++inMemory; }, done.Work("B")));
    EXPECT_EQ(inMemory, 2) << "the change stands at once";
    EXPECT_TRUE(done.Changes().empty());
    EXPECT_EQ(ListWrites().Pending(), 3u);
    EXPECT_LT(MsSince(began), 500) << "the window's thread waited for the writer";
    std::this_thread::sleep_for(std::chrono::milliseconds(ListWriter::kSlowSaveSaidMs + 100));
    for (int tick = 0; tick < 3; ++tick) ListWrites().SayLongSave();
    gate.Open();
    EXPECT_TRUE(WaitUntil([] { return ListWrites().Pending() == 0; }, 3000));
  }
  EXPECT_EQ(done.Changes(), (std::vector<std::string>{"A", "B"})) << "in the order made";
  {
    MutexLock lock(done.mutex);
    EXPECT_TRUE(done.onOtherThread);
  }
  const std::string log = testing::internal::GetCapturedStderr();
  const std::string file = "the list file /home/pilot/userdb/localRoute.lst";
  EXPECT_EQ(Count(log, file + ": saving has waited 3 s for the disk; what was saved (the gate first) is kept and in "
                              "use meanwhile, and written once the disk answers"),
            1u)
      << log;
  EXPECT_EQ(Count(log, file + ": the disk answers again after 3 s; what was saved is on the disk; what was saved "
                              "since follows"),
            1u)
      << log;
  EXPECT_EQ(Count(log, "the disk answers again"), 1u) << log;
}

// A write that fails is said, with the change it loses: behind the window
// the change stands in memory (the chart shows it) and the next change is
// still written; on any other thread the change is refused and memory left.
TEST(ListWriterTest, AFailedWriteIsSaidBehindTheWindowAndRefusedElsewhere) {
  testing::internal::CaptureStderr();
  Done done;
  int inMemory = 0;
  EXPECT_FALSE(ListWrites().Change(
      "/u/usermark.lst", "the mark 3 as moved", [&] { ++inMemory; }, done.Work("inline", "disk I/O error")));
  EXPECT_EQ(inMemory, 0);
  EXPECT_TRUE(ListWrites().Change(
      "/u/usermark.lst", "the mark 4 as moved", [&] { ++inMemory; }, done.Work("ok")));
  EXPECT_EQ(inMemory, 1) << "a write that worked changes memory";
  {
    WindowWrites window;
    EXPECT_TRUE(ListWrites().Change(
        "/u/UserTool.lst", "a new bearing line", [&] { ++inMemory; }, done.Work("behind", "database or disk is full")));
    EXPECT_TRUE(ListWrites().Change("/u/UserTool.lst", "new range rings", {}, done.Work("after")));
    EXPECT_EQ(inMemory, 2);
  }
  EXPECT_EQ(done.Changes(), (std::vector<std::string>{"inline", "ok", "behind", "after"}));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Count(log,
                  "the list file /u/usermark.lst could not be written (disk I/O error): the change to it (the "
                  "mark 3 as moved) is not stored\n"),
            1u)
      << log;
  EXPECT_EQ(Count(log,
                  "the list file /u/UserTool.lst could not be written (database or disk is full): the change "
                  "to it (a new bearing line) is not stored; the chart shows it until the program starts again"),
            1u)
      << log;
  EXPECT_EQ(Count(log, "could not be written"), 2u) << log;
}

// The end while the disk holds a change: it waits for every queued change,
// says once that it waits for the disk, and the thread's changes go on at
// once afterwards.
TEST(ListWriterTest, TheEndWaitsForWhatIsQueuedAndSaysItWaitsForTheDisk) {
  ForgetTheEndWait();
  testing::internal::CaptureStderr();
  Done done;
  ListWrites().WriteBehindOnThisThread();
  auto gate = std::make_unique<WriterGate>("/u/localRoute.lst");
  EXPECT_TRUE(ListWrites().Change("/u/localRoute.lst", "the new route \"C\"", {}, done.Work("C")));
  std::thread opener([&gate] {
    std::this_thread::sleep_for(std::chrono::milliseconds(kEndWaitSaidMs + 500));
    gate->Open();
  });
  const auto began = ListClock::now();
  ListWrites().StopWritingBehind();
  EXPECT_GE(MsSince(began), kEndWaitSaidMs);
  opener.join();
  EXPECT_EQ(done.Changes(), (std::vector<std::string>{"C"})) << "nothing queued is lost";
  EXPECT_EQ(ListWrites().Pending(), 0u);
  EXPECT_FALSE(ListWrites().WritesBehindHere());
  int inMemory = 0;
  EXPECT_TRUE(ListWrites().Change(
      "/u/localRoute.lst", "the route \"C\" as saved", [&] { ++inMemory; }, done.Work("after the end")));
  EXPECT_EQ(done.Changes().back(), "after the end") << "written at once once the writer has ended";
  EXPECT_EQ(inMemory, 1);
  gate.reset();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Count(log, "end: waiting for the disk: saving the lists has waited "), 1u) << log;
  ForgetTheEndWait();
}

}  // namespace
}  // namespace Velmar
