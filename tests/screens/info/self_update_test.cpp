#include "screens/info/self_update.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "screens/routes/version_form.h"

namespace {

struct CheckCase {
  int32_t status;
  std::string body;
  std::string space;
  const char* toast;  // empty: the new-version form opens
};

TEST(VersionDecisionTest, ToastsOrOffersTheForm) {
  const CheckCase cases[] = {
      {-1, "", "", "网络断开，无法获取版本信息"},
      {200, "", "", "已经是最新版本"},
      {404, "<html>not found</html>", "", "已经是最新版本"},
      {200, "{not json", "", "未能读取正确的版本信息"},
      {200, "null", "", "已经是最新版本"},
      {200, R"({"note":"n"})", "", "未能读取正确的版本信息"},
      {200, R"({"version":7,"note":"n"})", "", "未能读取正确的版本信息"},
      {200, R"({"version":"2.0.0.0"})", "", "未能读取正确的版本信息"},
      {200, R"({"version":"1.0.0.0","note":"n"})", "", "已经是最新版本"},
      {200, R"({"version":"0.9.0.0","note":"n"})", "", ""},
      {200, R"({"version":"2.0.0.0","note":"n"})", "any", ""},
      {200, R"({"version":"2.0.0.0","note":"n","wsp":["abc"]})", "Abc", ""},
      {200, R"({"version":"2.0.0.0","note":"n","wsp":["abc"]})", "Abd", "已经是最新版本"},
      {200, R"({"version":"2.0.0.0","note":"n","wsp":[]})", "", "已经是最新版本"},
      {200, R"({"version":"2.0.0.0","note":"n","wsp":null})", "", "已经是最新版本"},
      {200, R"({"version":"2.0.0.0","note":"n","wsp":[5]})", "", ""},
      {200, R"({"version":"2.0.0.0","note":"n","wsp":[5]})", "x", "已经是最新版本"},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.body + " / " + c.space);
    PPU::VersionOutcome out = PPU::DecideVersion(c.status, c.body, "1.0.0.0", c.space);
    EXPECT_EQ(out.toast, c.toast);
    // The form must be there exactly when the toast is empty.
    EXPECT_EQ(out.form != nullptr, std::string(c.toast).empty());
  }
}

}  // namespace
