#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace Velmar {

// Makes room in a byte container (std::string, std::vector<uint8_t>) for
// needBytes in all, growing it as a vector does, by doubling, but never
// past boundBytes (0: no bound): a container filled up to its bound holds
// the bound, not up to twice it. Once another doubling would pass the bound
// it grows to the bound at once, so that no large copy is made twice. A
// need beyond the bound gets just that.
template <class Bytes>
void ReserveBounded(Bytes& bytes, size_t needBytes, size_t boundBytes) {
  if (needBytes <= bytes.capacity()) return;
  size_t room = std::max(needBytes, bytes.capacity() * 2);
  if (boundBytes != 0) room = std::max(needBytes, room > boundBytes / 2 ? boundBytes : room);
  // A fresh container of exactly that room: a string's own reserve would
  // double its room again.
  Bytes fresh;
  fresh.reserve(room);
  fresh.insert(fresh.end(), bytes.begin(), bytes.end());
  bytes.swap(fresh);
}

// Appends count bytes, making room as ReserveBounded does.
template <class Bytes>
void AppendBounded(Bytes& bytes, const uint8_t* data, size_t count, size_t boundBytes) {
  if (data == nullptr || count == 0) return;
  ReserveBounded(bytes, bytes.size() + count, boundBytes);
  using Char = typename Bytes::value_type;
  const auto* first = reinterpret_cast<const Char*>(data);
  bytes.insert(bytes.end(), first, first + count);
}

}  // namespace Velmar
