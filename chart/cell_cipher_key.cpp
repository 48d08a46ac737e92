/*
 * Turns key text into 24 key bytes and runs triple DES in place over whole 8-byte blocks through
 * OpenSSL. ReadCellKeyFile hands a file's bytes to ParseCellKeyText, and both cipher directions
 * meet in Run. Run makes a context of its own for each call and shares just the fetched cipher, so
 * calls on different buffers do not disturb each other.
 */
#include "chart/cell_cipher_key.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <climits>
#include <vector>

#include "core/file_bounds.h"
#include "core/file_util.h"

namespace Velmar {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Fetched once and kept for the process. Triple DES lives in OpenSSL 3's
// default provider; should a build move it to the legacy provider, that one is
// loaded beside the default and the fetch tried again.
EVP_CIPHER* CellCipher() {
  // Initialised once even when threads arrive together. A failed fetch is kept as well: Run then
  // returns false for the rest of the process.
  static EVP_CIPHER* cipher = [] {
    EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, "DES-EDE3-ECB", nullptr);
    if (c == nullptr && OSSL_PROVIDER_try_load(nullptr, "legacy", 1) != nullptr) {
      c = EVP_CIPHER_fetch(nullptr, "DES-EDE3-ECB", nullptr);
    }
    return c;
  }();
  return cipher;
}

}  // namespace

bool CellCipherKey::Decipher(uint8_t* blocks, size_t blockCount) const { return Run(blocks, blockCount, false); }
bool CellCipherKey::Encipher(uint8_t* blocks, size_t blockCount) const { return Run(blocks, blockCount, true); }

bool CellCipherKey::Run(uint8_t* blocks, size_t blockCount, bool encipher) const {
  if (blockCount == 0) return true;
  // OpenSSL takes the length as an int; dividing the limit instead of multiplying the count keeps
  // the check itself from overflowing.
  if (blocks == nullptr || blockCount > size_t(INT_MAX) / kBlockSize) return false;
  EVP_CIPHER* cipher = CellCipher();
  if (cipher == nullptr) return false;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return false;
  const int length = static_cast<int>(blockCount * kBlockSize);
  int written = 0;
  int tail = 0;
  // ECB takes no IV, hence the null. Padding must be off: otherwise enciphering would add a block
  // past the end of the buffer, and deciphering would take the last block for padding.
  bool ok = EVP_CipherInit_ex2(ctx, cipher, key_.data(), nullptr, encipher ? 1 : 0, nullptr) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 && EVP_CipherUpdate(ctx, blocks, &written, blocks, length) == 1 &&
            EVP_CipherFinal_ex(ctx, blocks + written, &tail) == 1;
  ok = ok && written + tail == length;
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

bool ParseCellKeyText(std::string_view text, std::array<uint8_t, CellCipherKey::kKeySize>& key, std::string& why) {
  while (!text.empty() && Blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && Blank(text.back())) text.remove_suffix(1);
  // Digits are checked before their number, so a blank inside the text is reported as a wrong
  // character. key stays untouched until the whole text has passed.
  for (const char c : text) {
    if (HexValue(c) < 0) {
      why = "the key is not hexadecimal digits (48 of them)";
      return false;
    }
  }
  if (text.size() != 2 * key.size()) {
    why = "the key has " + std::to_string(text.size()) + " hexadecimal digits, not " + std::to_string(2 * key.size());
    return false;
  }
  for (size_t i = 0; i < key.size(); ++i) {
    // Two digits make a byte, the high one first: "A3" gives 10 * 16 + 3 = 163.
    key[i] = static_cast<uint8_t>(HexValue(text[2 * i]) * 16 + HexValue(text[2 * i + 1]));
  }
  return true;
}

bool ReadCellKeyFile(const std::string& path, std::array<uint8_t, CellCipherKey::kKeySize>& key, std::string& why) {
  std::vector<uint8_t> bytes;
  std::string reason;
  // A key file is a line of text; anything much longer is no key file.
  const FileReadResult read = ReadFileBytes(path, kMaxCellKeyFileBytes, bytes, reason);
  if (read == FileReadResult::kUnreadable) {
    why = "cannot read it: " + reason;
    return false;
  }
  if (read == FileReadResult::kTooLarge) {
    reason = "it is longer than a key file (" + std::to_string(kMaxCellKeyFileBytes) + " bytes at most)";
  } else if (ParseCellKeyText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), key,
                              reason)) {
    return true;
  }
  why = reason;
  return false;
}

}  // namespace Velmar
