#pragma once

// Reads the fields a fuzz target draws from the front of its input, giving
// zeros once the input runs out.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace Velmar::fuzzing {

struct Bytes {
  const uint8_t* p;
  size_t n;

  template <typename T>
  T Take() {
    T v{};
    const size_t k = n < sizeof(T) ? n : sizeof(T);
    if (k > 0) std::memcpy(&v, p, k);
    p += k;
    n -= k;
    return v;
  }
  // A text of at most `most` bytes, its length taken first.
  std::string Text(size_t most) {
    const size_t k = std::min<size_t>(Take<uint8_t>() % (most + 1), n);
    std::string s(k > 0 ? reinterpret_cast<const char*>(p) : "", k);
    p += k;
    n -= k;
    return s;
  }
  // The same into a fixed field of `capacity` bytes, ended by a NUL.
  void Text(char* out, size_t capacity) {
    const std::string s = Text(capacity - 1);
    std::memcpy(out, s.data(), s.size());
    out[s.size()] = '\0';
  }
};

}  // namespace Velmar::fuzzing
