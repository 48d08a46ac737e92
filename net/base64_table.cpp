/*
 * Converts between bytes and unpadded base64 by table lookup. Build fills a forward map of 64
 * characters and a reverse map of 256 entries together; Encode reads the first and Decode the
 * second, so both follow one alphabet. The free functions go through one shared table, so
 * rebuilding it changes what they write, while tables constructed elsewhere keep their own
 * alphabet.
 */
#include "net/base64_table.h"

#include <cstdint>

namespace Velmar {

namespace {
constexpr std::string_view kStandardAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kNotInAlphabet = 255;
// Larger inputs would give a character count beyond the 32-bit result.
constexpr int32_t kMaxEncodeBytes = (INT32_MAX / 4) * 3 - 3;
}  // namespace

Base64Table::Base64Table() { Build(kStandardAlphabet); }

bool Base64Table::Build(std::string_view alphabet) {
  if (alphabet.size() < 64) return false;
  reverse_.fill(kNotInAlphabet);
  for (int i = 0; i < 64; ++i) {
    // Through uint8_t, since char may be signed and a character above 127 would then give a
    // negative index.
    const auto c = static_cast<uint8_t>(alphabet[i]);
    alphabet_[i] = alphabet[i];
    // An entry that no longer holds the marker means a repeated character, which could not be
    // decoded to one value.
    if (reverse_[c] != kNotInAlphabet) return false;
    reverse_[c] = static_cast<uint8_t>(i);
  }
  return true;
}

int32_t Base64Table::Decode(const char* text, int32_t count, uint8_t* out) const {
  if (out == nullptr || text == nullptr || count <= 0) return 0;
  const int32_t remainder = count % 4;
  // One leftover character carries 6 bits, too few for a byte.
  if (remainder == 1) return 0;
  auto value = [this](char c, uint32_t& v) {
    v = reverse_[static_cast<uint8_t>(c)];
    return v != kNotInAlphabet;
  };
  int32_t written = 0;
  const int32_t full = count - remainder;
  for (int32_t i = 0; i < full; i += 4) {
    uint32_t s0, s1, s2, s3;
    if (!value(text[i], s0) || !value(text[i + 1], s1) || !value(text[i + 2], s2) || !value(text[i + 3], s3)) {
      return 0;
    }
    // Four 6-bit values make three bytes; the casts drop the high bits that already went into the
    // byte before.
    out[written++] = static_cast<uint8_t>((s0 << 2) | (s1 >> 4));
    out[written++] = static_cast<uint8_t>((s1 << 4) | (s2 >> 2));
    out[written++] = static_cast<uint8_t>((s2 << 6) | s3);
  }
  // Two leftover characters give one byte and three give two; spare low bits are ignored. In the
  // standard alphabet "TQ" is 19 and 16, so (19 << 2) | (16 >> 4) = 77.
  if (remainder >= 2) {
    uint32_t s0, s1, s2 = 0;
    if (!value(text[full], s0) || !value(text[full + 1], s1)) return 0;
    if (remainder == 3 && !value(text[full + 2], s2)) return 0;
    out[written++] = static_cast<uint8_t>((s0 << 2) | (s1 >> 4));
    if (remainder == 3) out[written++] = static_cast<uint8_t>((s1 << 4) | (s2 >> 2));
  }
  return written;
}

int32_t Base64Table::DecodeBytes(std::vector<uint8_t>& out, const char* text, int32_t count) const {
  const int32_t remainder = count > 0 ? count % 4 : 0;
  int32_t size = count > 0 ? 3 * (count / 4) : 0;
  if (remainder == 2) size += 1;
  if (remainder == 3) size += 2;
  if (remainder == 1 || size == 0) {
    out.clear();
    return 0;
  }
  // Sized first because Decode is not told the capacity; a bad character met midway makes it
  // return 0, and the bytes already written are cleared below.
  out.resize(static_cast<size_t>(size));
  const int32_t n = Decode(text, count, out.data());
  if (n <= 0) {
    out.clear();
    return 0;
  }
  return n;
}

int32_t Base64Table::EncodedSize(int32_t count) {
  if (count <= 0 || count > kMaxEncodeBytes) return 0;
  const int32_t rest = count % 3;
  // A rest of 1 or 2 bytes takes one character more than it has bytes: 5 bytes give 4 + 3 = 7.
  return 4 * (count / 3) + (rest == 0 ? 0 : rest + 1);
}

int32_t Base64Table::Encode(const uint8_t* data, int32_t count, char* out) const {
  if (data == nullptr || out == nullptr || count <= 0 || count > kMaxEncodeBytes) return 0;
  int32_t w = 0;
  int32_t i = 0;
  for (; i + 3 <= count; i += 3) {
    const uint32_t b0 = data[i], b1 = data[i + 1], b2 = data[i + 2];
    out[w++] = alphabet_[b0 >> 2];
    out[w++] = alphabet_[((b0 & 3) << 4) | (b1 >> 4)];
    out[w++] = alphabet_[((b1 & 15) << 2) | (b2 >> 6)];
    out[w++] = alphabet_[b2 & 63];
  }
  const int32_t rest = count - i;
  // The missing bits are zeros: byte 77 gives 77 >> 2 = 19 and (77 & 3) << 4 = 16, the reverse of
  // the case in Decode.
  if (rest == 1) {
    const uint32_t b0 = data[i];
    out[w++] = alphabet_[b0 >> 2];
    out[w++] = alphabet_[(b0 & 3) << 4];
  } else if (rest == 2) {
    const uint32_t b0 = data[i], b1 = data[i + 1];
    out[w++] = alphabet_[b0 >> 2];
    out[w++] = alphabet_[((b0 & 3) << 4) | (b1 >> 4)];
    out[w++] = alphabet_[(b1 & 15) << 2];
  }
  return w;
}

Base64Table& Base64EncodingTable() {
  static Base64Table table;
  return table;
}

int32_t Base64Encode(const uint8_t* data, int32_t count, char* out) {
  return Base64EncodingTable().Encode(data, count, out);
}

int32_t Base64EncodeText(const uint8_t* data, int32_t count, std::string& out) {
  // Null data counts as size 0, so out is emptied instead of sized.
  const int32_t size = (data == nullptr) ? 0 : Base64Table::EncodedSize(count);
  if (size <= 0) {
    out.clear();
    return 0;
  }
  out.resize(static_cast<size_t>(size));
  const int32_t n = Base64Encode(data, count, out.data());
  if (n <= 0) out.clear();
  return n;
}

}  // namespace Velmar
