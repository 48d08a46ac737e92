#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/bounded_document.h"

namespace Velmar {

// The data sets' reader of item bodies: one MessagePack document into a JSON
// value, within the bounds of every document from outside
// (core/bounded_document.h). The library's reader descends once per nesting
// level, so a deeper body is refused like any unreadable one instead of
// exhausting the stack.
inline constexpr size_t kMaxMsgpackDepth = kMaxDocumentDepth;

// Returns true and the document in out when bytes hold exactly one
// MessagePack document within those bounds; false (out discarded) otherwise.
bool ReadMsgpackBody(const std::vector<uint8_t>& bytes, nlohmann::json& out);

}  // namespace Velmar
