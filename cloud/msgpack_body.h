#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace Velmar {

// The data sets' reader of item bodies: one MessagePack document into a JSON
// value. The library's reader descends once per nesting level, so a body is
// first walked by a pass that stops at kMaxMsgpackDepth; a deeper body is
// refused like any unreadable one instead of exhausting the stack.
inline constexpr size_t kMaxMsgpackDepth = 64;

// Returns true and the document in out when bytes hold exactly one
// MessagePack document nested at most kMaxMsgpackDepth levels; false (out
// discarded) otherwise.
bool ReadMsgpackBody(const std::vector<uint8_t>& bytes, nlohmann::json& out);

}  // namespace Velmar
