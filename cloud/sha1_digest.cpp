/*
 * Feeds two byte ranges in turn to one OpenSSL digest context, which hashes their concatenation
 * without building it.
 */
#include "cloud/sha1_digest.h"

#include <openssl/evp.h>

#include <memory>

namespace Velmar::Shoal {

namespace {

struct DigestContextFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

std::string Sha1Digest(std::string_view first, std::string_view second) {
  std::unique_ptr<EVP_MD_CTX, DigestContextFree> ctx(EVP_MD_CTX_new());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The checks short-circuit in call order, so a failed allocation or step skips the rest and
  // gives the empty string.
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), first.data(), first.size()) != 1 ||
      EVP_DigestUpdate(ctx.get(), second.data(), second.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1 || length != kSha1Bytes) {
    return {};
  }
  return std::string(reinterpret_cast<const char*>(digest), length);
}

}  // namespace Velmar::Shoal
