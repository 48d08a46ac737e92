// A power cut around a chart download, in the whole program on an X server:
// the home on ext4 on a loop device, the real cell (PELORIN_REAL_CELL_HOME)
// served by the fake storage service over a 300 KB/s link, the program
// killed 0.3 s before its chart file is put in place, and 1.5 s and 6 s
// after, the disk's image copied at that instant without a sync (what the
// disk held when the power went). On each copy: no file of data/ is empty
// or cut in place; a start offline has the chart whole or names it as
// missing, and never rebuilds the catalogue with no cell in silence; a
// start against the service ends with the chart file byte for byte the
// served one. A conversion of the user's own cut after it ended keeps the
// user's files against the space. Needs root (to mount); skipped without it.
// Runs when PELORIN_PROGRAM and DISPLAY are set (the CTest entry
// pelorin_power_cut_under_xvfb sets them).

#include <gtest/gtest.h>
#include <xxhash.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "chart/chart_index_writer.h"
#include "core/kv_table.h"
#include "net/base64_table.h"
#include "net/storage_file_list.h"
#include "net/storage_request_body.h"
#include "net/workspace.h"
#include "tests/program/deployment_environment.h"
#include "tests/support/loop_disk.h"
#include "tests/support/net_thread_support.h"
#include "tests/support/program_runner.h"
#include "tests/support/storage_fake_service.h"
#include "tests/support/temp_folder.h"

namespace Velmar {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kLinkBytesPerSecond = 300 * 1024;
const char* const kServed[] = {"US4MD81M.vec", "cells.cat", "global.ftb", "global.smc"};

using test::LoopDisk;

int Shell(const std::string& command) { return test::QuietShell(command); }

class PelorinPowerCutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = std::getenv("PELORIN_PROGRAM");
    const char* display = std::getenv("DISPLAY");
    const char* cellHome = std::getenv("PELORIN_REAL_CELL_HOME");
    if (!program_ || !display || !*display || !cellHome) GTEST_SKIP() << "needs the program, the real cell and Xvfb";
    if (geteuid() != 0 || Shell("command -v mkfs.ext4") != 0) GTEST_SKIP() << "needs root and mkfs.ext4 to mount";
    ASSERT_FALSE(work_.path().empty());
    cleared_ = std::make_unique<test::ClearedDeploymentEnvironment>();
    for (const char* name : kServed) {
      std::string bytes;
      ASSERT_TRUE(test::ReadFile(std::string(cellHome) + "/Velmar.Pilot/data/" + name, bytes)) << name;
      served_.emplace_back(name, bytes);
    }
    InitStorageRequestEncoding();
    service_ = std::make_unique<storage_test::FakeStorageService>();
    service_->SetFiles(served_);
    service_->SetBytesPerSecond(kLinkBytesPerSecond);
  }
  void TearDown() override {
    service_.reset();
    Base64EncodingTable() = Base64Table();
  }

  pid_t Start(const std::string& home, const std::string& out, const std::string& storage,
              std::vector<std::string> args = {}) {
    testdata::ScopedEnv host("PELORIN_STORAGE_HOST", storage);
    return test::SpawnProgram(program_, home, std::move(args), out);
  }
  std::string ServiceHost() const { return "127.0.0.1:" + std::to_string(service_->port()); }

  // The files of data/ that are empty or not the served bytes; names the
  // served files missing in missing.
  std::vector<std::string> Harmed(const std::string& data, std::vector<std::string>& missing) const {
    std::vector<std::string> harmed;
    missing.clear();
    for (const storage_test::FakeFile& file : served_) {
      std::string bytes;
      if (!std::filesystem::exists(data + file.name)) {
        missing.push_back(file.name);
      } else if (!test::ReadFile(data + file.name, bytes) || bytes != file.content) {
        harmed.push_back(file.name + " (" + std::to_string(bytes.size()) + " of " +
                         std::to_string(file.content.size()) + " bytes, " + (bytes.empty() ? "empty" : "not served") +
                         ")");
      }
    }
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(data, ec)) {
      const std::string name = entry.path().filename().string();
      if (name[0] != '.' && entry.is_regular_file() && entry.file_size() == 0) harmed.push_back(name + " (empty)");
    }
    return harmed;
  }

  const char* program_ = nullptr;
  testdata::TempFolder work_{"pelorin-power-cut"};
  std::vector<storage_test::FakeFile> served_;
  std::unique_ptr<storage_test::FakeStorageService> service_;
  std::unique_ptr<test::ClearedDeploymentEnvironment> cleared_;
};

TEST_F(PelorinPowerCutTest, AChartDownloadedAroundAPowerCutIsWholeOrFetchedAgain) {
  const std::string& chart = served_.front().content;
  const struct {
    const char* what;
    double seconds;  // from the chart put in place; negative: before
  } cuts[] = {{"0.3 s before the chart is put in place", -0.3},
              {"1.5 s after", 1.5},
              {"6 s after", 6.0}};
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.what);
    const std::string image = work_.File("disk.img");
    std::string text;
    std::vector<std::string> copies = {work_.File("offline.img"), work_.File("online.img")};
    {
      LoopDisk disk(image, work_.File("mnt"), true);
      // A machine without loop devices (a container) cannot hold the disk.
      if (!disk.mounted() && &cut == &cuts[0]) GTEST_SKIP() << "no loop device here";
      ASSERT_TRUE(disk.mounted());
      const std::string home = disk.path() + "/home";
      // Every listed cell downloaded, the store on the disk before the start.
      ASSERT_NO_FATAL_FAILURE(test::ReturningUsersHome(home, {{"DownMode", "2"}}));
      ::sync();
      const std::string data = home + "/Velmar.Pilot/data/";
      const std::string out = work_.File("first.log");
      const pid_t pid = Start(home, out, ServiceHost());
      ASSERT_GT(pid, 0);
      // The instant: the part's growth says when the download ends.
      const std::string part = data + ".US4MD81M.vec.part";
      Clock::time_point firstSeen{};
      bool reached = false;
      const auto deadline = Clock::now() + std::chrono::seconds(120);
      while (!reached && Clock::now() < deadline) {
        std::error_code ec;
        if (cut.seconds < 0) {
          const auto size = std::filesystem::file_size(part, ec);
          if (!ec && size > 0 && firstSeen == Clock::time_point{}) firstSeen = Clock::now();
          const double elapsed = std::chrono::duration<double>(Clock::now() - firstSeen).count();
          const double rate = elapsed > 0.5 ? double(size) / elapsed : 0;
          reached = !ec && rate > 0 && double(chart.size() - size) <= rate * -cut.seconds;
        } else {
          reached = std::filesystem::exists(data + "US4MD81M.vec", ec);
        }
        if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (reached && cut.seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(cut.seconds));
      // The power goes: the program with it, and the disk holds what it
      // was given until now.
      ::kill(pid, SIGKILL);
      int status = 0;
      ::waitpid(pid, &status, 0);
      for (const std::string& copy : copies) {
        ASSERT_EQ(Shell("cp --sparse=always '" + image + "' '" + copy + "'"), 0);
      }
      test::ReadFile(out, text);
      ASSERT_TRUE(reached) << "the download never got there\n" << text;
    }

    {
      LoopDisk disk(copies[0], work_.File("offline"), false);
      ASSERT_TRUE(disk.mounted());
      const std::string home = disk.path() + "/home";
      const std::string data = home + "/Velmar.Pilot/data/";
      std::vector<std::string> missing;
      EXPECT_EQ(Harmed(data, missing), std::vector<std::string>{}) << "after the cut, before any start";
      // Offline: the service's port answers nothing.
      const std::string out = work_.File("offline.log");
      const pid_t pid = Start(home, out, "127.0.0.1:9", {"--quit-after", "8000"});
      ASSERT_GT(pid, 0);
      int status = -1;
      ASSERT_TRUE(test::WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 120000));
      test::ReadFile(out, text);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
      const bool whole = missing.empty() || std::find(missing.begin(), missing.end(), "US4MD81M.vec") == missing.end();
      const bool named = text.find("US4MD81M.vec") != std::string::npos;
      EXPECT_TRUE(whole || named) << "the missing chart is not named\n" << text;
      if (text.find("with 0 cells") != std::string::npos) {
        EXPECT_TRUE(named) << "the catalogue was rebuilt with no cell in silence\n" << text;
      }
      std::fprintf(stderr, "%s, offline: the chart %s\n", cut.what, whole ? "whole" : "missing, named");
    }

    {
      LoopDisk disk(copies[1], work_.File("online"), false);
      ASSERT_TRUE(disk.mounted());
      const std::string home = disk.path() + "/home";
      const std::string data = home + "/Velmar.Pilot/data/";
      const std::string out = work_.File("online.log");
      const pid_t pid = Start(home, out, ServiceHost());
      ASSERT_GT(pid, 0);
      std::vector<std::string> missing;
      // Ended only once it runs: a start ended before its first frame says nothing.
      const bool framed = test::WaitFor(
          [&] { return test::ReadFile(out, text) && text.find("first frame:") != std::string::npos; }, 120000);
      const bool fetched =
          framed && test::WaitFor([&] { return Harmed(data, missing).empty() && missing.empty(); }, 120000);
      ::kill(pid, SIGTERM);
      int status = -1;
      const bool ended = test::WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 60000);
      if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
      }
      test::ReadFile(out, text);
      EXPECT_TRUE(fetched) << "the chart is not the served one\n" << text;
      EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
      std::string inPlace;
      ASSERT_TRUE(test::ReadFile(data + "US4MD81M.vec", inPlace));
      EXPECT_TRUE(inPlace == chart) << inPlace.size() << " bytes, the served " << chart.size();
    }
    for (const std::string& copy : copies) std::filesystem::remove(copy);
  }
}

// A home that took the storage space's catalogue (recorded as in place);
// the user converts the real cell into it (PELORIN_ENC_CONVERT,
// PELORIN_REAL_CELL: "wrote", status 0) and the power goes 1, 1.75 and
// 2.5 s after the converter ended. The next start against the space keeps
// the user's catalogue as it was written (listing the cell), says it is the
// user's own, sets nothing aside and calls nothing of it damaged.
TEST_F(PelorinPowerCutTest, AConversionCutAfterItEndedKeepsTheUsersCellAgainstTheSpace) {
  const char* convert = std::getenv("PELORIN_ENC_CONVERT");
  const char* cell = std::getenv("PELORIN_REAL_CELL");
  if (!convert || !cell) GTEST_SKIP() << "needs PELORIN_ENC_CONVERT and PELORIN_REAL_CELL";
  std::vector<uint8_t> empty;
  std::string why;
  ASSERT_TRUE(ChartIndexWriter::BuildCatalog(0, {}, empty, why)) << why;
  const std::string spaces(empty.begin(), empty.end());
  service_->SetFiles({{"cells.cat", spaces}});
  const double cutsS[] = {1, 1.75, 2.5};
  std::vector<std::string> copies;
  std::vector<std::string> converted;
  // A disk of its own for each cut: the cut after one conversion alone.
  for (const double cutS : cutsS) {
    const std::string image = work_.File("disk" + std::to_string(copies.size()) + ".img");
    LoopDisk disk(image, work_.File("mnt"), true);
    if (!disk.mounted()) GTEST_SKIP() << "no loop device here";
    const std::string home = disk.path() + "/home";
    const std::string data = home + "/Velmar.Pilot/data/";
    ASSERT_NO_FATAL_FAILURE(test::ReturningUsersHome(home));
    std::filesystem::create_directories(data);
    std::ofstream(data + "cells.cat", std::ios::binary) << spaces;
    StorageFile took;
    took.name = "cells.cat";
    took.fileHash = XXH64(spaces.data(), spaces.size(), 0);
    took.state = StorageFile::kCurrent;
    std::vector<uint8_t> list;
    SerializeFileList({took}, StorageListTrailer{}, list);
    ASSERT_TRUE(OpenSettingsStoreAt(home + "/Velmar.Pilot/.velmar.cfg").opened);
    ASSERT_TRUE(SettingsStore().SetBinary(kWorkspaceFileListKey, list.data(), list.size()));
    CloseSettingsStore();
    ::sync();
    const std::string out = work_.File("convert.log");
    const std::string command = "ASAN_OPTIONS=detect_leaks=0 '" + std::string(convert) + "' '" + cell + "' --home '" +
                                home + "' > '" + out + "' 2>&1";
    std::string text;
    const int status = std::system(command.c_str());
    test::ReadFile(out, text);
    ASSERT_EQ(status, 0) << text;
    ASSERT_NE(text.find("wrote " + home + "/Velmar.Pilot/.velmar.cfg"), std::string::npos) << text;
    std::this_thread::sleep_for(std::chrono::duration<double>(cutS));
    copies.push_back(work_.File("cut" + std::to_string(copies.size()) + ".img"));
    ASSERT_TRUE(disk.CutInto(copies.back()));
    converted.emplace_back();
    ASSERT_TRUE(test::ReadFile(data + "cells.cat", converted.back()));
    ASSERT_NE(converted.back(), spaces);
  }
  for (size_t i = 0; i < copies.size(); ++i) {
    SCOPED_TRACE(std::to_string(cutsS[i]) + " s after the converter ended");
    LoopDisk disk(copies[i], work_.File("after"), false);
    ASSERT_TRUE(disk.mounted());
    const std::string home = disk.path() + "/home";
    const std::string data = home + "/Velmar.Pilot/data/";
    const std::string out = work_.File("after.log");
    const pid_t pid = Start(home, out, ServiceHost());
    ASSERT_GT(pid, 0);
    std::string text;
    // The space's list merged: the user's catalogue is kept as theirs.
    const bool merged = test::WaitFor(
        [&] {
          return test::ReadFile(out, text) && text.find("cells.cat kept: it is the user's own") != std::string::npos;
        },
        120000);
    ::kill(pid, SIGTERM);
    int status = -1;
    if (!test::WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 60000)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    test::ReadFile(out, text);
    EXPECT_TRUE(merged) << text;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    for (const char* word : {"set aside", "damaged", "not the recorded version"}) {
      EXPECT_EQ(text.find(word), std::string::npos) << word << "\n" << text;
    }
    std::string inPlace;
    ASSERT_TRUE(test::ReadFile(data + "cells.cat", inPlace));
    EXPECT_TRUE(inPlace == converted[i]) << "the user's catalogue was replaced";
    EXPECT_NE(text.find("chart cells:          1 in"), std::string::npos) << text;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(data, ec)) {
      const std::string name = entry.path().filename().string();
      EXPECT_EQ(name.find(".changed-"), std::string::npos) << name;
    }
  }
}

}  // namespace
}  // namespace Velmar
