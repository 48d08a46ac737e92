/*
 * Seals JSON with AES-256-GCM and turns it into base64 text, and opens such text again. Both
 * directions take the key from one Encoding, built on first use and unchanged afterwards. Encoding
 * writes through the process-wide base64 table, so InitStorageRequestEncoding must have run;
 * decoding uses the Encoding's own reverse table and does not need that step.
 */
#include "net/storage_request_body.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <memory>
#include <utility>

#include "core/mutex.h"
#include "net/base64_table.h"

namespace Velmar {

namespace {

constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;
constexpr size_t kKeyBytes = 32;
constexpr std::string_view kStandardAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The key and the alphabet are generated rather than stored, so neither sits in
// the executable as a plain constant; the service runs the same generator.
constexpr uint64_t kKeySeed = 0x5E1A0C3D9B27F481ull;
constexpr uint64_t kAlphabetSeed = 0x2C71E6A40F93B85Dull;

// Advances state on each call, so successive calls give the sequence's successive words; the
// unsigned arithmetic wraps by design.
uint64_t SplitMix64(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

struct Encoding {
  std::array<uint8_t, kKeyBytes> key{};
  std::string alphabet;
  Base64Table table;  // reverse map of the alphabet, for the service side
};

const Encoding& BuiltEncoding() {
  static const Encoding encoding = [] {
    Encoding e;
    uint64_t state = kKeySeed;
    for (size_t i = 0; i < kKeyBytes; i += 8) {
      const uint64_t word = SplitMix64(state);
      // Lowest byte first, whatever the machine's byte order: a word 0x0102030405060708 would give
      // 08, 07 and so on to 01.
      for (size_t b = 0; b < 8; ++b) e.key[i + b] = static_cast<uint8_t>(word >> (8 * b));
    }
    e.alphabet = std::string(kStandardAlphabet);
    state = kAlphabetSeed;
    // Shuffles by swaps alone, from index 63 down to 1, so each character stays in the alphabet
    // exactly once and the reverse table is unambiguous. The order of the draws is part of the
    // format: another order gives another alphabet.
    for (size_t i = e.alphabet.size() - 1; i > 0; --i) {
      std::swap(e.alphabet[i], e.alphabet[SplitMix64(state) % (i + 1)]);
    }
    e.table.Build(e.alphabet);
    return e;
  }();
  return encoding;
}

std::atomic<bool> g_ready{false};
Mutex g_initMutex;  // serialises building the encoding table

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

}  // namespace

void InitStorageRequestEncoding() {
  MutexLock lock(g_initMutex);
  Base64EncodingTable().Build(BuiltEncoding().alphabet);
  // Set after the table is built, so a thread that reads true also sees the finished table.
  g_ready.store(true);
}

bool EncodeStorageRequestBody(std::string_view json, std::vector<uint8_t>& body) {
  body.clear();
  if (!g_ready.load()) return false;
  // Keeps every later length within an int: at most 1073741823 sealed bytes, which become
  // 1431655764 base64 characters.
  if (json.size() > static_cast<size_t>(INT_MAX / 2) - kNonceBytes - kTagBytes) return false;
  const Encoding& e = BuiltEncoding();
  // GCM ciphertext is as long as its plaintext, so 10 bytes of JSON take 38: nonce at 0, text at
  // 12, tag at 22.
  std::vector<uint8_t> sealed(kNonceBytes + json.size() + kTagBytes);
  uint8_t* nonce = sealed.data();
  uint8_t* text = nonce + kNonceBytes;
  uint8_t* tag = text + json.size();
  // Drawn anew for each body, because GCM loses its protection when a nonce repeats under the same
  // key.
  if (RAND_bytes(nonce, static_cast<int>(kNonceBytes)) != 1) return false;
  CipherContext ctx(EVP_CIPHER_CTX_new());
  int n = 0;
  int tail = 0;
  // The tag exists only after the final step, hence the order. No nonce length is set, since 12
  // bytes is GCM's default.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, e.key.data(), nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), text, &n, reinterpret_cast<const uint8_t*>(json.data()),
                        static_cast<int>(json.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), text + n, &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes), tag) != 1) {
    return false;
  }
  std::string encoded;
  if (Base64EncodeText(sealed.data(), static_cast<int32_t>(sealed.size()), encoded) <= 0) return false;
  body.assign(encoded.begin(), encoded.end());
  return true;
}

bool DecodeStorageRequestBody(const uint8_t* data, size_t size, std::string& json) {
  json.clear();
  if (data == nullptr || size == 0 || size > static_cast<size_t>(INT_MAX)) return false;
  std::vector<uint8_t> sealed;
  // The length check keeps textSize from wrapping below zero.
  if (BuiltEncoding().table.DecodeBytes(sealed, reinterpret_cast<const char*>(data), static_cast<int32_t>(size)) <= 0 ||
      sealed.size() < kNonceBytes + kTagBytes) {
    return false;
  }
  const uint8_t* nonce = sealed.data();
  const uint8_t* text = nonce + kNonceBytes;
  const size_t textSize = sealed.size() - kNonceBytes - kTagBytes;
  std::array<uint8_t, kTagBytes> tag{};
  std::copy(text + textSize, text + textSize + kTagBytes, tag.begin());
  std::string plain(textSize, '\0');
  CipherContext ctx(EVP_CIPHER_CTX_new());
  int n = 0;
  int tail = 0;
  // The tag must be set before the final step, which compares it. Until that succeeds plain holds
  // unverified text, so json is assigned only afterwards.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, BuiltEncoding().key.data(), nonce) != 1 ||
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<uint8_t*>(plain.data()), &n, text, static_cast<int>(textSize)) !=
          1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<uint8_t*>(plain.data()) + n, &tail) != 1) {
    return false;
  }
  json = std::move(plain);
  return true;
}

}  // namespace Velmar
