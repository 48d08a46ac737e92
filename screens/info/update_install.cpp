/*
 * Replaces the installed program with a downloaded one, but only after the bytes read back from
 * disk match the digest and signature in a JSON version document. UpdateDownload carries the
 * state: Begin opens a temporary file, Take appends to it, End finishes it, Check reads it back
 * and passes it to VerifyUpdate, and PutInPlace swaps it in. Flags keep that order, so PutInPlace
 * refuses unless the last Check passed. InstallUpdate runs the same chain for a body already in
 * memory.
 */
#include "screens/info/update_install.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>

#include "core/bounded_document.h"
#include "core/disk_wait_watch.h"
#include "core/file_util.h"
#include "net/mapped_file.h"

extern const char* const kPelorinUpdatePublicKey;

namespace PPU {
namespace {

std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// SHA-256 gives 32 bytes and so 64 hex digits, which means an expected text of another length, the
// empty one included, does not match.
bool Sha256Matches(std::string_view body, const std::string& expectedHex) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!EVP_Digest(body.data(), body.size(), digest, &size, EVP_sha256(), nullptr)) return false;
  return UpperAscii(HexOf(digest, size)) == UpperAscii(expectedHex);
}

bool DecodeBase64(const std::string& text, std::string& out) {
  if (text.empty() || text.size() % 4 != 0) return false;
  // Four characters carry three bytes, and EVP_DecodeBlock counts each '=' as a zero byte, so the
  // padding is cut off afterwards. A 64-byte Ed25519 signature is 88 characters ending in "==": 88
  // / 4 * 3 = 66 bytes, less 2 is 64.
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

bool SignatureVerifies(std::string_view body, const std::string& signature, const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = bio ? PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(bio);
  if (!key) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Ed25519 hashes the message itself, hence the null digest and one call over the whole body. The
  // key type is tested first, so a PEM of another key kind is refused.
  bool ok = ctx && EVP_PKEY_id(key) == EVP_PKEY_ED25519 &&
            EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                             reinterpret_cast<const unsigned char*>(body.data()), body.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok;
}

// These names are appended straight to the folder, which must end with '/'. One folder for all
// three lets the hard link in PutInPlace work, since a link cannot cross file systems.
constexpr const char* kTempName = ".pelorin.new";
constexpr const char* kProgramName = "pelorin";
constexpr const char* kOldName = "pelorin.old";

// Flushes the folder's entries to the disk, so that the rename lasts.
void SyncFolder(const std::string& folder) {
  if (const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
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

bool VerifyUpdate(std::string_view body, const std::string& documentJson, const std::string& publicKeyPem,
                  std::string& why) {
  nlohmann::json doc;
  std::string unread;
  Velmar::ReadBoundedJson(documentJson, doc, unread);  // discarded unless read: no member found
  // A missing or non-string member reads as empty text, which fails the digest comparison and
  // DecodeBase64 alike, so an unreadable document ends in a refusal.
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

bool UpdateDownload::Begin(const std::string& folder, std::string& why) {
  folder_ = folder;
  begun_ = false;
  ended_ = false;
  checked_ = false;
  tooLong_ = false;
  struct stat info {};
  const std::string program = folder + kProgramName;
  // The new file takes over the permission bits of the program it replaces, such as 0750 from a
  // mode of 0100750; 0755 serves when there is none yet.
  const mode_t mode = ::stat(program.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0755;
  std::string systemWords;
  if (!file_.Open(folder + kTempName, systemWords) || !file_.SetMode(mode)) {
    if (systemWords.empty()) systemWords = std::strerror(errno);
    file_.Discard();
    why = "cannot write the new program beside the old one (" + systemWords + ")";
    return false;
  }
  begun_ = true;
  return true;
}

bool UpdateDownload::Take(const uint8_t* data, size_t count) {
  if (!begun_ || ended_ || tooLong_) return false;
  // Compared with the room left, so that no sum can overflow. With 255 MiB written, a chunk of 1
  // MiB is still taken; one byte more refuses the whole chunk and each later one.
  if (count > kMaxUpdateBytes - file_.bytesWritten()) {
    tooLong_ = true;
    return false;
  }
  // A write that waits for the disk is said as such; the client leaves its
  // time out of the update server's pace.
  const Velmar::DiskWaitWatch::Writing writing(
      "update download", file_.path(),
      "the update server's reply waits on the link and is read on once the disk answers");
  return file_.Write(data, count);
}

void UpdateDownload::End() {
  if (!begun_ || ended_) return;
  ended_ = true;
  const Velmar::DiskWaitWatch::Writing flushing("update download", file_.path(),
                                                "the new program is checked once the disk answers");
  file_.Finish();
}

bool UpdateDownload::Check(int32_t status, int64_t contentLength, const std::string& documentJson,
                           const std::string& publicKeyPem, std::string& why) {
  checked_ = false;
  if (!begun_) {
    why = "cannot write the new program beside the old one";
    return false;
  }
  End();
  const uint64_t size = file_.bytesWritten();
  // An over-long reply skips this branch and is reported below as an incomplete answer, not as a
  // write error.
  if (file_.failed() && !tooLong_) {
    file_.Discard();
    why = "cannot write the new program beside the old one";
    return false;
  }
  // A negative contentLength means unknown and skips the comparison; 1000 announced with 999
  // written is refused.
  if (status != 200 || size == 0 || tooLong_ || (contentLength >= 0 && static_cast<uint64_t>(contentLength) != size)) {
    file_.Discard();
    why = "the download is not a complete answer";
    return false;
  }
  // Read back through a mapping: the program is never held in memory whole.
  Velmar::MappedFile mapped;
  if (!mapped.Open(file_.path()) || !mapped.Map() || mapped.viewSize() != size) {
    file_.Discard();
    why = "cannot read the new program back";
    return false;
  }
  const std::string_view body(reinterpret_cast<const char*>(mapped.data()), mapped.viewSize());
  if (!VerifyUpdate(body, documentJson, publicKeyPem, why)) {
    file_.Discard();
    return false;
  }
  checked_ = true;
  return true;
}

bool UpdateDownload::PutInPlace(std::string& why) {
  if (!checked_) {
    file_.Discard();
    why = "the download was not checked";
    return false;
  }
  // One passed Check allows one installation; a second call needs a new one.
  checked_ = false;
  const std::string program = folder_ + kProgramName;
  const std::string old = folder_ + kOldName;
  struct stat info {};
  ::unlink(old.c_str());
  // The hard link gives the old program a second name before the move takes over the first, so the
  // program's name stays present throughout. When there is no program yet, stat fails and the link
  // is left out.
  if (::stat(program.c_str(), &info) == 0 && ::link(program.c_str(), old.c_str()) != 0) {
    file_.Discard();
    why = "cannot keep the old program";
    return false;
  }
  if (!file_.MoveTo(program)) {
    file_.Discard();
    why = "cannot put the new program in place";
    return false;
  }
  SyncFolder(folder_);
  return true;
}

bool InstallUpdate(const std::string& folder, int32_t status, int64_t contentLength, const std::string& body,
                   const std::string& documentJson, const std::string& publicKeyPem, std::string& why) {
  UpdateDownload download;
  if (!download.Begin(folder, why)) return false;
  // Take's result is not needed for an over-long body: tooLong_ stays set, and Check refuses it.
  download.Take(reinterpret_cast<const uint8_t*>(body.data()), body.size());
  download.End();
  return download.Check(status, contentLength, documentJson, publicKeyPem, why) && download.PutInPlace(why);
}

}  // namespace PPU
