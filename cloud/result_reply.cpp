/*
 * Encodes a bare result reply as an array of op code and signed integer, and decodes that integer
 * back.
 */
#include "cloud/result_reply.h"

namespace Velmar::Shoal {

void ResultOut::Encode(VBE::Writer& writer) const {
  writer.Reset();
  writer.Command('A');
  writer.WriteUInt(op);
  writer.WriteInt(result);
  writer.Command('C');
}

bool ResultOut::Decode(const VBE::Slice& payload) {
  if (!payload.IsInt()) return false;
  result = static_cast<int32_t>(payload.GetInt());
  return true;
}

}  // namespace Velmar::Shoal
