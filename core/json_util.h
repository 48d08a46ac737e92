#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string_view>

namespace Velmar {

// Sets the member key of value to flag; a null value becomes an object first.
// Returns false, leaving value as it was, when value is neither an object nor
// null.
bool JsonSetBool(nlohmann::json& value, std::string_view key, bool flag);

}  // namespace Velmar
