// The program's version text, as the build gives it.
#include "app/program_version.h"

#include <gtest/gtest.h>

#include <regex>

namespace Velmar {
namespace {

TEST(ProgramVersionTest, IsTheBuildsDottedVersion) {
  EXPECT_TRUE(std::regex_match(GetProgramVersion(), std::regex("[0-9]+\\.[0-9]+\\.[0-9]+"))) << GetProgramVersion();
}

}  // namespace
}  // namespace Velmar
