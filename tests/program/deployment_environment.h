#pragma once

// The environment of a deployment test: none of the deployment's variables
// set but those the test sets itself; what was there is put back when it
// goes.

#include <memory>
#include <vector>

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

}  // namespace Velmar::test
