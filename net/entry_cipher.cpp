/*
 * Enciphers and deciphers single entries with a key derived from an access text. Each enciphered
 * entry carries its own salt and nonce, so the access text is all that deciphering needs besides
 * the bytes. Both directions get their key through DeriveKey, which uses the replaceable deriver
 * when one is set. Results are built in local buffers and handed over only on success, so out is
 * empty after a failure.
 */
#include "net/entry_cipher.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <memory>

namespace Velmar {

namespace {

constexpr size_t kSaltBytes = kEntrySaltBytes;
// The length OpenSSL takes for GCM by default, which is why no call sets it; another value would
// need one.
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;
constexpr size_t kKeyBytes = kEntryKeyBytes;
// Part of the format in effect: it is not stored with the entry, so entries made with another
// count no longer decipher.
constexpr int kKdfIterations = 10000;

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// Atomic because it may be replaced while other threads derive keys. An entry deciphers only with
// a derivation that gives the same key as the one that enciphered it.
std::atomic<EntryKeyDeriver> g_deriver{nullptr};

bool DeriveKey(std::string_view accessText, const uint8_t* salt, std::array<uint8_t, kKeyBytes>& key) {
  // Checked here as well as in DeriveEntryKey, so that a replacement deriver is held to the same
  // limits.
  if (accessText.empty() || accessText.size() > INT_MAX) return false;
  if (const EntryKeyDeriver deriver = g_deriver.load()) return deriver(accessText, salt, key.data());
  return DeriveEntryKey(accessText, salt, key.data());
}

}  // namespace

bool DeriveEntryKey(std::string_view accessText, const uint8_t* salt, uint8_t* key) {
  if (accessText.empty() || accessText.size() > INT_MAX) return false;
  return PKCS5_PBKDF2_HMAC(accessText.data(), static_cast<int>(accessText.size()), salt, static_cast<int>(kSaltBytes),
                           kKdfIterations, EVP_sha256(), static_cast<int>(kKeyBytes), key) == 1;
}

void SetEntryKeyDeriver(EntryKeyDeriver deriver) { g_deriver.store(deriver); }

bool EncipherEntry(std::string_view accessText, std::string_view plain, std::vector<uint8_t>& out) {
  out.clear();
  // Keeps the whole entry within INT_MAX, the limit DecipherEntry accepts and the int lengths of
  // the library need.
  if (plain.size() > INT_MAX - kSaltBytes - kNonceBytes - kTagBytes) return false;
  // For 5 bytes of plain text this is 16 + 12 + 5 + 16 = 49 bytes: nonce at 16, ciphertext at 28,
  // tag at 33.
  std::vector<uint8_t> bytes(kSaltBytes + kNonceBytes + plain.size() + kTagBytes);
  uint8_t* salt = bytes.data();
  uint8_t* nonce = salt + kSaltBytes;
  uint8_t* body = nonce + kNonceBytes;
  uint8_t* tag = body + plain.size();
  // Drawn anew for each entry: GCM loses its protection when a nonce is used twice with one key.
  if (RAND_bytes(salt, kSaltBytes) != 1 || RAND_bytes(nonce, kNonceBytes) != 1) return false;
  std::array<uint8_t, kKeyBytes> key{};
  if (!DeriveKey(accessText, salt, key)) return false;
  CipherContext ctx(EVP_CIPHER_CTX_new());
  int n = 0;
  int tail = 0;
  // GCM adds no padding, so the ciphertext exactly fills the space before the tag. The tag can be
  // fetched only after the final step.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), body, &n, reinterpret_cast<const uint8_t*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), body + n, &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes), tag) != 1) {
    return false;
  }
  out = std::move(bytes);
  return true;
}

bool DecipherEntry(std::string_view accessText, const uint8_t* data, size_t size, std::string& out) {
  out.clear();
  // The least size, 44 bytes, is an entry with empty plain text; anything shorter would make
  // bodySize wrap round.
  if (data == nullptr || size < kSaltBytes + kNonceBytes + kTagBytes || size > INT_MAX) return false;
  const uint8_t* salt = data;
  const uint8_t* nonce = salt + kSaltBytes;
  const uint8_t* body = nonce + kNonceBytes;
  const size_t bodySize = size - kSaltBytes - kNonceBytes - kTagBytes;
  const uint8_t* tag = body + bodySize;
  std::array<uint8_t, kKeyBytes> key{};
  if (!DeriveKey(accessText, salt, key)) return false;
  std::string plain(bodySize, '\0');
  CipherContext ctx(EVP_CIPHER_CTX_new());
  int n = 0;
  int tail = 0;
  std::array<uint8_t, kTagBytes> expected{};
  // Copied because the control call takes a pointer to non-const data.
  std::copy(tag, tag + kTagBytes, expected.begin());
  // The tag must be set before the final step, which compares it. Until that succeeds the
  // deciphered bytes are unverified, so they stay in plain.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1 ||
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<uint8_t*>(plain.data()), &n, body, static_cast<int>(bodySize)) !=
          1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), expected.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<uint8_t*>(plain.data()) + n, &tail) != 1) {
    return false;  // wrong access text or altered bytes: the tag does not match
  }
  out = std::move(plain);
  return true;
}

}  // namespace Velmar
