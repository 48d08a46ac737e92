// The judged home is the one value every path is made from: a refused one
// gives none, and a tool's refusal is said once before anything is made.
#include "core/home.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "core/file_util.h"
#include "tests/support/temp_folder.h"

namespace Velmar {
namespace {

namespace fs = std::filesystem;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(HomeTest, AJudgedHomeMakesItsPathsAndARefusedOneNone) {
  testdata::TempFolder top("judged-home");
  const testdata::ScopedEnv env("PELORIN_HOME", top.File("home").c_str());
  const Home home = Home::Judge();
  ASSERT_FALSE(home.refused()) << home.refusal();
  EXPECT_EQ(home.path(), top.File("home/"));
  EXPECT_EQ(home.Path(), top.File("home/Velmar.Pilot/"));
  EXPECT_EQ(home.Path("userdb/"), top.File("home/Velmar.Pilot/userdb/"));
  EXPECT_EQ(home.fileSystem(), "");  // a temporary folder keeps owners
  EXPECT_TRUE(fs::is_directory(top.File("home/Velmar.Pilot")));
  EXPECT_EQ(InAppFolder("hisdb/"), top.File("home/Velmar.Pilot/hisdb/"));

  // Below a folder every user may write, without the sticky bit.
  ASSERT_EQ(::mkdir(top.File("open").c_str(), 0777), 0);
  ASSERT_EQ(::chmod(top.File("open").c_str(), 0777), 0);
  const testdata::ScopedEnv open("PELORIN_HOME", top.File("open/new").c_str());
  const Home refused = Home::Judge();
  EXPECT_TRUE(refused.refused());
  EXPECT_NE(refused.refusal().find(top.File("open") + ", a folder above the home, may be changed by other users"),
            std::string::npos)
      << refused.refusal();
  EXPECT_EQ(refused.Path(), std::nullopt);
  EXPECT_EQ(refused.Path("userdb/"), std::nullopt);
  EXPECT_EQ(AppFolder(), std::nullopt);
  EXPECT_EQ(InAppFolder("userdb/"), "");
  EXPECT_FALSE(fs::exists(top.File("open/new")));
}

// Every entry below folder, links not followed, as "path kind".
std::vector<std::string> Tree(const std::string& folder) {
  std::vector<std::string> entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    entries.push_back(it->path().string() + (it->is_symlink() ? " link" : it->is_directory() ? " folder" : " file"));
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// A home is taken as the kernel resolves its path: ".." goes back from the
// folder before it (a link's target, not its name), so a path that goes back
// from a folder that is not there does not resolve, and links that lead back
// to themselves or on through more than the kernel follows do not either.
// Those are refused, naming the folder or the links, and nothing is made
// anywhere; the rest are made where the kernel puts them.
TEST(HomeTest, AHomeIsTakenAsTheKernelResolvesItOrRefusedNamingWhy) {
  testdata::TempFolder top("resolved-home");
  const std::string t = top.path();
  ASSERT_EQ(::mkdir(top.File("x").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(top.File("x/deep").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(top.File("x/deep").c_str(), top.File("intodeep").c_str()), 0);
  ASSERT_EQ(::symlink("gone", top.File("dangling").c_str()), 0);
  ASSERT_EQ(::symlink(top.File("loop2").c_str(), top.File("loop").c_str()), 0);
  ASSERT_EQ(::symlink("loop", top.File("loop2").c_str()), 0);
  ASSERT_EQ(::symlink("self", top.File("self").c_str()), 0);
  std::string previous = top.File("x");
  for (int i = 1; i <= 41; ++i) {
    ASSERT_EQ(::symlink(previous.c_str(), top.File("chain" + std::to_string(i)).c_str()), 0);
    previous = top.File("chain" + std::to_string(i));
  }
  const struct {
    const char* home;
    std::string said;  // in the refusal; empty: taken
    const char* made;  // where the kernel puts the program's folder
  } cases[] = {
      {"x/nosuch/../b",
       "the home folder " + t + "/x/nosuch/../b cannot be reached: " + t +
           "/x/nosuch does not exist, and the \"..\" after it goes back from a folder that is not there",
       nullptr},
      {"x/nosuch/more/../../b", t + "/x/nosuch does not exist", nullptr},
      {"dangling/../b", t + "/gone does not exist", nullptr},
      {"loop",
       "the home folder " + t + "/loop is a loop of symbolic links (" + t + "/loop -> " + t + "/loop2 -> " + t +
           "/loop): Too many levels of symbolic links",
       nullptr},
      {"self/home", t + "/self, on the way to the home, is a loop of symbolic links (" + t + "/self -> " + t + "/self)",
       nullptr},
      {"chain41", "the home folder " + t + "/chain41 leads through more than 40 symbolic links", nullptr},
      {"x/../y", "", "y/Velmar.Pilot"},
      {"intodeep/../z", "", "x/z/Velmar.Pilot"},  // back from the link's target
      {"chain40/w", "", "x/w/Velmar.Pilot"},      // as many links as the kernel follows
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.home);
    const testdata::ScopedEnv env("PELORIN_HOME", top.File(c.home).c_str());
    const std::vector<std::string> before = Tree(t);
    const Home home = Home::Judge();
    if (!c.said.empty()) {
      EXPECT_TRUE(home.refused());
      EXPECT_NE(home.refusal().find(c.said), std::string::npos) << home.refusal();
      EXPECT_EQ(Tree(t), before) << "nothing made";
      continue;
    }
    ASSERT_FALSE(home.refused()) << home.refusal();
    std::vector<std::string> made = Tree(t);
    std::vector<std::string> added;
    std::set_difference(made.begin(), made.end(), before.begin(), before.end(), std::back_inserter(added));
    const std::string folder = top.File(c.made);
    const std::vector<std::string> expected = {fs::path(folder).parent_path().string() + " folder", folder + " folder"};
    EXPECT_EQ(added, expected) << "the home and its program's folder, and nothing else";
  }

  // A loop in the program's folder's place leads nowhere: set aside, as a
  // link to nothing is, and the folder made.
  ASSERT_EQ(::mkdir(top.File("home").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("Velmar.Pilot", top.File("home/Velmar.Pilot").c_str()), 0);
  const testdata::ScopedEnv env("PELORIN_HOME", top.File("home").c_str());
  testing::internal::CaptureStderr();
  const Home home = Home::Judge();
  testing::internal::GetCapturedStderr();
  ASSERT_FALSE(home.refused()) << home.refusal();
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(top.File("home/Velmar.Pilot"))));
}

// A tool's --home becomes the process's home; a refused one is said once,
// naming the tool, and nothing is made.
TEST(HomeTest, AToolSaysARefusedHomeOnceAndMakesNothing) {
  testdata::TempFolder top("tool-home");
  const testdata::ScopedEnv env("PELORIN_HOME", nullptr);
  ASSERT_EQ(::mkdir(top.File("open").c_str(), 0777), 0);
  ASSERT_EQ(::chmod(top.File("open").c_str(), 0777), 0);
  testing::internal::CaptureStderr();
  const std::optional<Home> refused = ToolHome("a_tool", top.File("open/home"));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(refused.has_value());
  EXPECT_EQ(said.rfind("a_tool: ", 0), 0u) << said;
  EXPECT_EQ(Count(said, "may be changed by other users"), 1u) << said;
  EXPECT_NE(said.find("; nothing is written under " + top.File("open/home/")), std::string::npos) << said;
  EXPECT_FALSE(fs::exists(top.File("open/home")));
  EXPECT_EQ(DataFolder(), top.File("open/home/"));  // the tool's home stays the process's

  const std::optional<Home> taken = ToolHome("a_tool", top.File("mine"));
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->Path(), top.File("mine/Velmar.Pilot/"));
  struct stat st {};
  ASSERT_EQ(::stat(top.File("mine/Velmar.Pilot").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace Velmar
