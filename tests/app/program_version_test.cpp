// The program's one version, read here from the project line of the build
// itself, and the About box's line made from it.
#include "app/program_version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "app/about_box.h"

namespace Velmar {
namespace {

// "project(pelorin VERSION a.b[.c[.d]] ...)" of the top-level CMakeLists.txt,
// in four parts.
std::string ProjectVersion() {
  std::ifstream in(std::string(PELORIN_SOURCE_DIR) + "/CMakeLists.txt");
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  std::smatch m;
  if (!std::regex_search(s, m, std::regex(R"(project\(pelorin\s+VERSION\s+([0-9]+(\.[0-9]+){0,3}))"))) return "";
  std::string version = m[1];
  for (size_t dots = size_t(std::count(version.begin(), version.end(), '.')); dots < 3; ++dots) version += ".0";
  return version;
}

TEST(ProgramVersionTest, IsTheProjectsVersionInFourParts) {
  const std::string project = ProjectVersion();
  ASSERT_FALSE(project.empty());
  EXPECT_EQ(GetProgramVersion(), project);
  EXPECT_TRUE(std::regex_match(GetProgramVersion(), std::regex(R"([0-9]+\.[0-9]+\.[0-9]+\.[0-9]+)")));
}

TEST(ProgramVersionTest, TheAboutBoxLineCarriesIt) {
  EXPECT_EQ(AboutBox::LineText("1.0"), u"Pelorin，1.0 版");
  EXPECT_EQ(AboutBox::LineText("2.13.0.7"), u"Pelorin，2.13.0.7 版");
}

}  // namespace
}  // namespace Velmar
