/*
 * Reads an item body through the bounded MessagePack reader and drops its failure text.
 */
#include "cloud/msgpack_body.h"

#include <string>

#include <nlohmann/json.hpp>

namespace Velmar {

bool ReadMsgpackBody(const std::vector<uint8_t>& bytes, nlohmann::json& out) {
  std::string why;
  return ReadBoundedMsgpack(bytes, out, why) == DocumentRead::kRead;
}

}  // namespace Velmar
