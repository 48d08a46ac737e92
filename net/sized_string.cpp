/*
 * Writes and parses texts that carry their byte count in front, and checks names for storage
 * spaces. The readers test every count against the bytes left before touching them;
 * TakeSizedString builds on ReadSizedString, and IsValidSpaceName on SpaceNameRefusal.
 */
#include "net/sized_string.h"

#include "core/text_util.h"

namespace Velmar {

namespace {
constexpr int32_t kMaxSpaceNameChars = 256;
}  // namespace

uint32_t AppendSizedString(std::vector<uint8_t>& out, std::string_view text) {
  const auto n = static_cast<uint32_t>(text.size());
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(n >> shift));
  out.insert(out.end(), text.begin(), text.end());
  return 4 + n;
}

bool ReadSizedString(const uint8_t* data, size_t& pos, size_t size, std::string& out) {
  // pos > size is tested first: size - pos is unsigned and would wrap to a huge number.
  if (data == nullptr || pos > size || size - pos < 4) return false;
  const size_t start = pos;
  // Bytes 05 01 00 00 give 5 + 256 = 261.
  const uint32_t n = static_cast<uint32_t>(data[pos]) | (static_cast<uint32_t>(data[pos + 1]) << 8) |
                     (static_cast<uint32_t>(data[pos + 2]) << 16) | (static_cast<uint32_t>(data[pos + 3]) << 24);
  pos += 4;
  if (n == 0) {
    out.clear();
    return true;
  }
  // Comparing with the bytes left avoids pos + n, which could overflow where size_t has 32 bits.
  if (n > size - pos) {
    pos = start;
    return false;
  }
  out.assign(reinterpret_cast<const char*>(data + pos), n);
  pos += n;
  return true;
}

const uint8_t* TakeSizedString(const uint8_t* data, size_t length, std::string& text, size_t& remaining) {
  text.clear();
  remaining = 0;
  if (data == nullptr || length == 0) return nullptr;
  size_t pos = 0;
  if (!ReadSizedString(data, pos, length, text)) return nullptr;
  // With length 6 and a count of 2, pos ends at 6: the result is null, yet text holds both bytes.
  if (pos >= length) return nullptr;
  remaining = length - pos;
  return data + pos;
}

std::string_view SpaceNameRefusal(std::string_view name) {
  if (name.empty()) return "the name is empty";
  if (name.front() == '.') return "the name starts with \".\" (a hidden or relative name)";
  const auto* p = reinterpret_cast<const uint8_t*>(name.data());
  size_t left = name.size();
  int32_t chars = 0;
  while (left > 0) {
    const int32_t avail = left > INT32_MAX ? INT32_MAX : static_cast<int32_t>(left);
    const int32_t n = Utf8SequenceLength(p, avail);
    if (n <= 0) break;
    // The 256th character still passes; the 257th is refused.
    if (++chars > kMaxSpaceNameChars) return "the name holds more than 256 characters";
    p += n;
    left -= static_cast<size_t>(n);
  }
  return chars >= 1 ? std::string_view() : "the name does not start with a UTF-8 character";
}

bool IsValidSpaceName(std::string_view name) { return SpaceNameRefusal(name).empty(); }

}  // namespace Velmar
