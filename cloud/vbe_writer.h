#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "cloud/vbe_slice.h"

namespace Velmar::VBE {

// The encoder. Each open array collects its elements in a buffer of its own,
// so its length prefix is written once its content is known; emptied buffers
// are kept for reuse (at most kSparePoolSize). Usage: Reset, the value (for a
// record: Command('A'), its fields, Command('C')), then Finish or FinishSlice.
// Not locked: one thread uses a writer at a time.
class Writer {
 public:
  using Buffer = std::vector<uint8_t>;
  using BufferPtr = std::shared_ptr<Buffer>;
  static constexpr size_t kSparePoolSize = 8;

  Writer();

  // Empties the root buffer (keeping its capacity) and recycles every open
  // array's buffer.
  void Reset();
  // 'A' opens an array, 'C' closes the innermost one (nothing when none is
  // open), 'N' appends nil; any other character does nothing.
  void Command(char c);
  void WriteBool(bool b);
  void WriteInt(int64_t v);
  void WriteUInt(uint64_t u);
  void WriteText(const void* data, size_t length);
  void WriteText(std::string_view text) { WriteText(text.data(), text.size()); }
  void WriteBytes(const void* data, size_t length);

  // Returns the buffer that writes go to: the innermost open array's, or the
  // root when none is open.
  const BufferPtr& Target() const;
  // Keeps an emptied buffer for reuse while the pool has room.
  void Recycle(BufferPtr buffer);
  // Appends an integer of the given type (kInt or kUInt) in its shortest form.
  void PutInteger(uint64_t u, Type type);

  const BufferPtr& root() const { return root_; }
  size_t openCount() const { return open_.size(); }
  size_t spareCount() const { return pool_.size(); }

 private:
  void PutLengthHeader(Buffer& out, Type type, uint64_t length);
  void PutPayload(Type type, const void* data, size_t length);

  BufferPtr root_;
  std::vector<BufferPtr> open_;  // innermost last
  std::vector<BufferPtr> pool_;
};

// The one writer every encoder of the program uses, on the UI thread.
Writer& SharedWriter();

// Closes every open array, inner first, and returns the root buffer. The
// bytes stay the writer's and the next Reset clears them.
Writer::BufferPtr Finish(Writer& writer = SharedWriter());
// Finish, then a Slice over the root buffer's bytes.
Slice FinishSlice(Writer& writer = SharedWriter());

}  // namespace Velmar::VBE
