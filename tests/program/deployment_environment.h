#pragma once

// The environment of a deployment test: none of the deployment's variables
// set but those the test sets itself; what was there is put back when it
// goes. And the home such a test starts the program on.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/kv_table.h"
#include "net/workspace.h"
#include "tests/support/temp_folder.h"

namespace Velmar::test {

class ClearedDeploymentEnvironment {
 public:
  static constexpr const char* kVariables[] = {
      "PELORIN_CLOUD_HOST",  "PELORIN_CLOUD_ACCOUNT", "PELORIN_CONFIG_HOST", "PELORIN_STORAGE_HOST",
      "PELORIN_TARGET_HOST", "PELORIN_TILE_HOST",     "PELORIN_PLAN_HOST",   "PELORIN_SHIPS_HOST",
      "PELORIN_UPDATE_HOST", "PELORIN_UPDATE_PORT",   "PELORIN_UPDATE_TLS",  "PELORIN_CELL_KEY_FILE",
  };

  ClearedDeploymentEnvironment() {
    for (const char* name : kVariables) cleared_.push_back(std::make_unique<testdata::ScopedEnv>(name, nullptr));
  }

 private:
  std::vector<std::unique_ptr<testdata::ScopedEnv>> cleared_;
};

// A returning user's home: the screen size and the agreement answered,
// the storage space "harbour" ready, and the settings given.
inline void ReturningUsersHome(const std::string& home,
                               const std::vector<std::pair<std::string, std::string>>& settings = {}) {
  const std::string app = home + "/Velmar.Pilot";
  std::filesystem::create_directories(app);
  ASSERT_TRUE(OpenSettingsStoreAt(app + "/.velmar.cfg").opened);
  SettingsStore().Set("ScreenSize", "15");
  SettingsStore().Set("Agreement", "1");
  SettingsStore().Set(kWorkspaceNameKey, "harbour");
  for (const auto& [key, value] : settings) SettingsStore().Set(key, value);
  CloseSettingsStore();
}

}  // namespace Velmar::test
