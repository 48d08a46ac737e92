/*
 * Keeps a heap array and its recorded size in step: a change of size frees the old array before
 * asking for the new one, so a failed allocation loses the old contents too.
 */
#include "core/fixed_buffer.h"

#include <cstring>
#include <limits>
#include <new>

namespace Velmar {

FixedBuffer::~FixedBuffer() { Free(); }

void FixedBuffer::Free() {
  delete[] data_;
  data_ = nullptr;
  size_ = 0;
}

bool FixedBuffer::Resize(int32_t n) {
  if (n == size_) return true;
  Free();
  if (n <= 0) return true;
  data_ = new (std::nothrow) uint8_t[static_cast<size_t>(n)];
  if (data_ == nullptr) return false;
  size_ = n;
  return true;
}

bool FixedBuffer::Assign(const void* bytes, int32_t n) {
  if (bytes == nullptr || n <= 0) {
    Free();
    return true;
  }
  if (!Resize(n)) return false;
  std::memcpy(data_, bytes, static_cast<size_t>(size_));
  return true;
}

std::shared_ptr<FixedBuffer> MakeFixedBuffer(const void* bytes, size_t n) {
  if (n > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return nullptr;
  std::shared_ptr<FixedBuffer> buffer;
  try {
    buffer = std::make_shared<FixedBuffer>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // A null pointer with n > 0 gives no buffer, whereas Assign alone would empty the buffer and
  // report success.
  if (n > 0 && (bytes == nullptr || !buffer->Assign(bytes, static_cast<int32_t>(n)))) return nullptr;
  return buffer;
}

}  // namespace Velmar
