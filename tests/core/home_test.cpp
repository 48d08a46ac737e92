// The judged home is the one value every path is made from: a refused one
// gives none, and a tool's refusal is said once before anything is made.
#include "core/home.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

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
