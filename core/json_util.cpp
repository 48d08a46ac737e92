#include "core/json_util.h"

#include <nlohmann/json.hpp>

#include <string>

namespace Velmar {

bool JsonSetBool(nlohmann::json& value, std::string_view key, bool flag) {
  try {
    value[std::string(key)] = flag;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
  return true;
}

}  // namespace Velmar
