#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/pending_file.h"

namespace PPU {

// The most a download of the new program may bring: a generous size for
// the program file. A longer reply is refused while it arrives.
inline constexpr uint64_t kMaxUpdateBytes = uint64_t{256} << 20;

// The PEM public key that signs update files; the compiled-in one unless a
// test replaces it.
std::string& UpdatePublicKey();

// Returns the bytes in lower-case hexadecimal, two digits a byte (as the
// version document's "sha256" writes a digest).
std::string HexOf(const unsigned char* data, size_t count);

// Returns true when body's SHA-256 and Ed25519 signature (base64) match the
// version document's "sha256" and "sig" under publicKeyPem; false with why
// otherwise.
bool VerifyUpdate(std::string_view body, const std::string& documentJson, const std::string& publicKeyPem,
                  std::string& why);

// The new program as it downloads: written as its bytes arrive to
// ".pelorin.new" beside the program (with the program's permission bits),
// never held in memory; checked once it has come; then put in place of
// "pelorin". Whatever fails, or is given up, leaves no temporary file
// behind. Begin, Take and End run on the downloading thread, Check there or
// later, PutInPlace on the thread that installs.
class UpdateDownload {
 public:
  // Opens the temporary file beside folder + "pelorin" (folder ends with
  // '/'); false with why.
  bool Begin(const std::string& folder, std::string& why);
  // Writes the next bytes; false once they cannot be written or would take
  // the download past kMaxUpdateBytes.
  bool Take(const uint8_t* data, size_t count);
  // The download has ended: the file is flushed to the disk and closed.
  void End();
  // Returns true when the download is a complete status-200 body of 1 to
  // kMaxUpdateBytes bytes (contentLength -1 when unknown) whose SHA-256 and
  // Ed25519 signature (base64) match the version document's "sha256" and
  // "sig" under publicKeyPem (read back through a mapping, never a copy);
  // false with why otherwise, the temporary file deleted.
  bool Check(int32_t status, int64_t contentLength, const std::string& documentJson, const std::string& publicKeyPem,
             std::string& why);
  // Puts a checked download in place of "pelorin": the old file stays as
  // "pelorin.old" and "pelorin" never goes missing. False with why
  // otherwise, the program file untouched and the temporary file deleted.
  bool PutInPlace(std::string& why);

  uint64_t bytes() const { return file_.bytesWritten(); }

 private:
  std::string folder_;
  Velmar::PendingFile file_;
  bool begun_ = false;
  bool ended_ = false;
  bool checked_ = false;
  bool tooLong_ = false;
};

// Installs body as a download of the new program would be (UpdateDownload:
// Begin in folder, Take, End, Check, PutInPlace). False with why otherwise,
// the program file untouched and nothing left beside it.
bool InstallUpdate(const std::string& folder, int32_t status, int64_t contentLength, const std::string& body,
                   const std::string& documentJson, const std::string& publicKeyPem, std::string& why);

}  // namespace PPU
