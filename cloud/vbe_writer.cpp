/*
 * Builds encoded values by appending to whichever buffer Target picks. Opening an array starts a
 * separate buffer and writes nothing to its parent; closing it appends the header with the byte
 * length, then the content, to the buffer one level out. The whole encoding therefore lies in the
 * root only once every array is closed, which Finish sees to. Buffers are reused, so a Slice from
 * FinishSlice holds only until the writer is next written to or reset.
 */
#include "cloud/vbe_writer.h"

#include "core/varint.h"

namespace Velmar::VBE {

namespace {

constexpr uint8_t Head(Type type, uint8_t info) { return static_cast<uint8_t>((type << 5) | info); }

}  // namespace

Writer::Writer() : root_(std::make_shared<Buffer>()) {}

void Writer::Reset() {
  root_->clear();
  while (!open_.empty()) {
    BufferPtr b = std::move(open_.back());
    open_.pop_back();
    Recycle(std::move(b));
  }
}

// The reference is to root_ or into open_, so it must not be kept across Command or Reset.
const Writer::BufferPtr& Writer::Target() const { return open_.empty() ? root_ : open_.back(); }

void Writer::Recycle(BufferPtr buffer) {
  if (!buffer || pool_.size() >= kSparePoolSize) return;
  buffer->clear();
  pool_.push_back(std::move(buffer));
}

void Writer::Command(char c) {
  switch (c) {
    case 'A':
      if (pool_.empty()) {
        open_.push_back(std::make_shared<Buffer>());
      } else {
        open_.push_back(std::move(pool_.back()));
        pool_.pop_back();
      }
      break;
    case 'C': {
      if (open_.empty()) return;
      BufferPtr inner = std::move(open_.back());
      open_.pop_back();
      // Asked for after the pop, so this is the parent and not the array being closed.
      Buffer& target = *Target();
      PutLengthHeader(target, kArray, inner->size());
      target.insert(target.end(), inner->begin(), inner->end());
      Recycle(std::move(inner));
      break;
    }
    case 'N': Target()->push_back(Head(kNil, 0)); break;
    default: break;
  }
}

// For 300, n becomes 2: the header carries info 1, then 0x2C 0x01 follow. Testing n < 8 first
// keeps the shift below 64 bits, where it would be undefined.
void Writer::PutInteger(uint64_t u, Type type) {
  Buffer& out = *Target();
  if (u < 24) {
    out.push_back(Head(type, static_cast<uint8_t>(u + kImmediateBase)));
    return;
  }
  uint8_t n = 1;
  while (n < 8 && (u >> (8 * n)) != 0) ++n;
  out.push_back(Head(type, static_cast<uint8_t>(n - 1)));
  for (uint8_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

// Length 30 takes one byte; 31 takes the marker and a varint, the smallest length MeasureLength
// accepts in that form.
void Writer::PutLengthHeader(Buffer& out, Type type, uint64_t length) {
  if (length < kLongLength) {
    out.push_back(Head(type, static_cast<uint8_t>(length)));
    return;
  }
  out.push_back(Head(type, kLongLength));
  WriteVarint(out, length);
}

void Writer::PutPayload(Type type, const void* data, size_t length) {
  Buffer& out = *Target();
  PutLengthHeader(out, type, length);
  // With length 0, data is not touched and may be null.
  if (length > 0) {
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + length);
  }
}

void Writer::WriteBool(bool b) { Target()->push_back(Head(kBool, b ? 1 : 0)); }
void Writer::WriteInt(int64_t v) { PutInteger(ZigzagEncode(v), kInt); }
void Writer::WriteUInt(uint64_t u) { PutInteger(u, kUInt); }
void Writer::WriteText(const void* data, size_t length) { PutPayload(kText, data, length); }
void Writer::WriteBytes(const void* data, size_t length) { PutPayload(kBytes, data, length); }

Writer& SharedWriter() {
  // Never destroyed, so an encoder running late in shutdown still finds it.
  static Writer* const writer = new Writer();
  return *writer;
}

Writer::BufferPtr Finish(Writer& writer) {
  while (writer.openCount() > 0) writer.Command('C');
  return writer.root();
}

Slice FinishSlice(Writer& writer) {
  const Writer::BufferPtr& root = Finish(writer);
  if (!root || root->empty()) return Slice();
  return Slice(root->data(), static_cast<uint32_t>(root->size()));
}

}  // namespace Velmar::VBE
