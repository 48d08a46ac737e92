/*
 * Writes the [op code, payload] array around the fields of a message and takes it apart again,
 * leaving the payload itself to the WritePayload and Decode overrides of the message's class.
 */
#include "cloud/shoal_message.h"

namespace Velmar::Shoal {

namespace {

template <class Message>
bool DecodeEnvelope(Message& message, const VBE::Array& top) {
  const uint32_t count = top.Count();
  if (count == 0) return false;
  const VBE::Slice first = top.At(0);
  if (!first.IsUInt()) return false;
  // Set before the payload is decoded, so a message that fails in Decode already carries the
  // received op code.
  message.op = static_cast<uint16_t>(first.GetUInt());
  if (count != 2) return true;
  return message.Decode(top.At(1));
}

}  // namespace

void BaseIn::Encode(VBE::Writer& writer) const {
  writer.Reset();
  writer.Command('A');
  writer.WriteUInt(op);
  WritePayload(writer);
  writer.Command('C');
}

void BaseOut::Encode(VBE::Writer& writer) const {
  writer.Reset();
  writer.Command('A');
  writer.WriteUInt(op);
  writer.Command('C');
}

bool DecodeHeader(BaseOut& message, const VBE::Array& top) { return DecodeEnvelope(message, top); }
bool DecodeHeader(BaseIn& message, const VBE::Array& top) { return DecodeEnvelope(message, top); }

}  // namespace Velmar::Shoal
