#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Velmar {

// A base64 alphabet and its reverse map, for the unpadded base64 that the cloud
// requests use. The standard alphabet by default; the storage requests rebuild
// the process-wide encoding table with an alphabet of their own at start-up.
class Base64Table {
 public:
  // The table of the standard alphabet "A-Za-z0-9+/".
  Base64Table();

  // Returns false when the alphabet holds fewer than 64 characters or repeats
  // one (the table is then left partly filled). Characters after the 64th are
  // ignored.
  bool Build(std::string_view alphabet);

  // Decodes count characters into out, which must hold the decoded size.
  // Returns the byte count, 0 on failure (null pointers, count <= 0, a
  // remainder of one character, a character outside the alphabet, "=" too).
  int32_t Decode(const char* text, int32_t count, uint8_t* out) const;

  // Sizes out to the decoded size and decodes into it. Returns the byte count;
  // on failure out is emptied and 0 returned.
  int32_t DecodeBytes(std::vector<uint8_t>& out, const char* text, int32_t count) const;

  // Encodes count bytes into out (4 * (count / 3) plus 0, 2 or 3 characters,
  // no padding). Returns the character count; 0 for null data or count <= 0.
  int32_t Encode(const uint8_t* data, int32_t count, char* out) const;

  // Returns the number of characters Encode writes for count bytes.
  static int32_t EncodedSize(int32_t count);

 private:
  std::array<char, 64> alphabet_{};
  std::array<uint8_t, 256> reverse_{};
};

// The process-wide encoding table used by Base64Encode and Base64EncodeText.
// REQUIRES: rebuilt only at start-up, before any background task runs.
Base64Table& Base64EncodingTable();

// Encodes with the process-wide table; returns the character count.
int32_t Base64Encode(const uint8_t* data, int32_t count, char* out);

// Encodes with the process-wide table into out (sized to fit; left empty when
// nothing was encoded). Returns the character count.
int32_t Base64EncodeText(const uint8_t* data, int32_t count, std::string& out);

}  // namespace Velmar
