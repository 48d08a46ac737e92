#include "screens/info/update_install.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/file_util.h"

extern const char* const kPelorinUpdatePublicKey;

namespace PPU {
namespace {

std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}


bool Sha256Matches(const std::string& body, const std::string& expectedHex) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!EVP_Digest(body.data(), body.size(), digest, &size, EVP_sha256(), nullptr)) return false;
  return UpperAscii(HexOf(digest, size)) == UpperAscii(expectedHex);
}

bool DecodeBase64(const std::string& text, std::string& out) {
  if (text.empty() || text.size() % 4 != 0) return false;
  out.assign(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return false;
  size_t padding = 0;
  if (text.back() == '=') ++padding;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
  out.resize(static_cast<size_t>(n) - padding);
  return true;
}

bool SignatureVerifies(const std::string& body, const std::string& signature, const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = bio ? PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(bio);
  if (!key) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx && EVP_PKEY_id(key) == EVP_PKEY_ED25519 &&
            EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                             reinterpret_cast<const unsigned char*>(body.data()), body.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok;
}

// Writes body to path with mode, flushed to the disk.
bool WriteSynced(const std::string& path, const std::string& body, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return false;
  const bool ok = Velmar::WriteAllBytes(fd, body.data(), body.size()) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

// Swaps the verified body in: a temporary file beside the program, the old
// program linked to "pelorin.old", then one rename so "pelorin" never goes
// missing.
bool SwapProgram(const std::string& folder, const std::string& body, std::string& why) {
  const std::string program = folder + "pelorin";
  const std::string old = folder + "pelorin.old";
  const std::string temp = folder + ".pelorin.new";
  struct stat info {};
  const mode_t mode = ::stat(program.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0755;
  ::unlink(temp.c_str());
  if (!WriteSynced(temp, body, mode)) {
    ::unlink(temp.c_str());
    why = "cannot write the new program beside the old one";
    return false;
  }
  ::unlink(old.c_str());
  if (::stat(program.c_str(), &info) == 0 && ::link(program.c_str(), old.c_str()) != 0) {
    ::unlink(temp.c_str());
    why = "cannot keep the old program";
    return false;
  }
  if (::rename(temp.c_str(), program.c_str()) != 0) {
    ::unlink(temp.c_str());
    why = "cannot put the new program in place";
    return false;
  }
  if (const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace

std::string HexOf(const unsigned char* data, size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < count; ++i) {
    hex += kDigits[data[i] >> 4];
    hex += kDigits[data[i] & 15];
  }
  return hex;
}

std::string& UpdatePublicKey() {
  static std::string key = kPelorinUpdatePublicKey;
  return key;
}

bool VerifyUpdate(const std::string& body, const std::string& documentJson, const std::string& publicKeyPem,
                  std::string& why) {
  const nlohmann::json doc = nlohmann::json::parse(documentJson, nullptr, false);
  const auto text = [&doc](const char* key) {
    const auto it = doc.is_object() ? doc.find(key) : doc.end();
    return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  std::string signature;
  if (!Sha256Matches(body, text("sha256")) || text("sha256").empty()) {
    why = "the download's SHA-256 differs from the version document";
    return false;
  }
  if (!DecodeBase64(text("sig"), signature) || !SignatureVerifies(body, signature, publicKeyPem)) {
    why = "the download's signature does not verify";
    return false;
  }
  return true;
}

bool InstallUpdate(const std::string& folder, int32_t status, int64_t contentLength, const std::string& body,
                   const std::string& documentJson, const std::string& publicKeyPem, std::string& why) {
  if (status != 200 || body.empty() || body.size() > kMaxUpdateBytes ||
      (contentLength >= 0 && static_cast<uint64_t>(contentLength) != body.size())) {
    why = "the download is not a complete answer";
    return false;
  }
  return VerifyUpdate(body, documentJson, publicKeyPem, why) && SwapProgram(folder, body, why);
}

}  // namespace PPU
