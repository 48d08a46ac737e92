#include "chart/cell_cipher_key.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <climits>

namespace Velmar {

namespace {

// Fetched once and kept for the process. Triple DES lives in OpenSSL 3's
// default provider; should a build move it to the legacy provider, that one is
// loaded beside the default and the fetch tried again.
EVP_CIPHER* CellCipher() {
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
  if (blocks == nullptr || blockCount > size_t(INT_MAX) / kBlockSize) return false;
  EVP_CIPHER* cipher = CellCipher();
  if (cipher == nullptr) return false;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return false;
  const int length = static_cast<int>(blockCount * kBlockSize);
  int written = 0;
  int tail = 0;
  bool ok = EVP_CipherInit_ex2(ctx, cipher, key_.data(), nullptr, encipher ? 1 : 0, nullptr) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 && EVP_CipherUpdate(ctx, blocks, &written, blocks, length) == 1 &&
            EVP_CipherFinal_ex(ctx, blocks + written, &tail) == 1;
  ok = ok && written + tail == length;
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

}  // namespace Velmar
