/*
 * Stores a boolean in a JSON object, turning the library's exceptions into false.
 */
#include "core/json_util.h"

#include <nlohmann/json.hpp>

#include <string>

namespace Velmar {

template <>
bool JsonSetValue<bool>(nlohmann::json& value, std::string_view key, bool v) {
  try {
    // An existing member is replaced, whatever its type.
    value[std::string(key)] = v;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
  return true;
}

}  // namespace Velmar
