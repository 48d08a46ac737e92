#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Velmar {

class IReader;

// Reads the little-endian values of the library, dictionary and instruction
// formats from a byte span it does not own. Every read checks what remains; a
// read that does not fit returns false and leaves the position where it was.
class ByteCursor {
 public:
  explicit ByteCursor(std::span<const uint8_t> bytes, size_t pos = 0)
      : bytes_(bytes), pos_(pos > bytes.size() ? bytes.size() : pos) {}

  size_t pos() const { return pos_; }
  size_t remaining() const { return bytes_.size() - pos_; }
  bool AtEnd() const { return pos_ >= bytes_.size(); }

  bool U8(uint8_t& v);
  bool I8(int8_t& v);
  bool U16(uint16_t& v);
  bool I16(int16_t& v);
  bool I32(int32_t& v);
  bool F32(float& v);
  // Reads n bytes into out (replacing its contents).
  bool Bytes(size_t n, std::string& out);
  bool Bytes(size_t n, std::vector<uint8_t>& out);
  // Reads a name: a u16 byte count and that many bytes.
  bool Name(std::string& out);

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_;
};

// Appenders of the same little-endian encodings.
void PutU8(std::vector<uint8_t>& out, uint8_t v);
void PutU16(std::vector<uint8_t>& out, uint16_t v);
void PutI16(std::vector<uint8_t>& out, int16_t v);
void PutI32(std::vector<uint8_t>& out, int32_t v);
void PutF32(std::vector<uint8_t>& out, float v);
// Appends a name; its byte count is the length truncated to 16 bits, and only
// that many bytes follow, so the record stays readable.
void PutName(std::vector<uint8_t>& out, std::string_view name);

// Reads exactly n bytes from the reader into out. The buffer grows as bytes
// arrive, so a corrupt length cannot make it allocate more than the source
// holds. Returns false on a short read.
bool ReadExact(IReader& reader, size_t n, std::vector<uint8_t>& out);
// Reads one little-endian i32 from the reader.
bool ReadI32(IReader& reader, int32_t& v);

}  // namespace Velmar
