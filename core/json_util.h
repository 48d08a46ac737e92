#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string_view>

namespace Velmar {

// Sets the member key of value to v; a null value becomes an object first.
// Returns false, leaving value as it was, when value is neither an object nor
// null (any error of the JSON library is caught). Defined for bool.
template <class T>
bool JsonSetValue(nlohmann::json& value, std::string_view key, T v);

template <>
bool JsonSetValue<bool>(nlohmann::json& value, std::string_view key, bool v);

// The boolean setter under its older name.
inline bool JsonSetBool(nlohmann::json& value, std::string_view key, bool flag) {
  return JsonSetValue<bool>(value, key, flag);
}

}  // namespace Velmar
