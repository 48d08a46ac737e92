#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Velmar {

// The key context of enciphered cells: a DES-EDE3 key (three 8-byte DES keys)
// used in ECB mode on the cells' 8-byte blocks. The catalogue hands it to
// VECFile::Open; the cell writer enciphers with it. Holds only its key, so one
// context can serve every thread.
class CellCipherKey {
 public:
  static constexpr size_t kKeySize = 24;
  static constexpr size_t kBlockSize = 8;

  explicit CellCipherKey(const std::array<uint8_t, kKeySize>& key) : key_(key) {}

  // Deciphers (or enciphers) blockCount consecutive 8-byte blocks in place.
  // Returns false when the cipher is not available; the bytes are then
  // unspecified.
  bool Decipher(uint8_t* blocks, size_t blockCount) const;
  bool Encipher(uint8_t* blocks, size_t blockCount) const;

 private:
  bool Run(uint8_t* blocks, size_t blockCount, bool encipher) const;

  std::array<uint8_t, kKeySize> key_;
};

// Reads a cell key written as text: 48 hexadecimal digits, blanks and line
// ends around them allowed. False, with why in words, for anything else.
bool ParseCellKeyText(std::string_view text, std::array<uint8_t, CellCipherKey::kKeySize>& key, std::string& why);
// Reads the cell key from a file that holds it as that text. False, with why
// in words, when it cannot be read (a pipe or a device in its place is
// refused at once, never waited on), is longer than kMaxCellKeyFileBytes or
// holds no key; the why does not repeat the path, which the caller names as
// it may show it.
bool ReadCellKeyFile(const std::string& path, std::array<uint8_t, CellCipherKey::kKeySize>& key, std::string& why);

}  // namespace Velmar
