#pragma once

#include <cstdint>
#include <string>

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
bool VerifyUpdate(const std::string& body, const std::string& documentJson, const std::string& publicKeyPem,
                  std::string& why);

// Puts body in place of folder + "pelorin" when it is a complete status-200
// body of at most kMaxUpdateBytes (contentLength -1 when unknown) whose SHA-256 and
// Ed25519 signature (base64) match the version document's "sha256" and "sig"
// under publicKeyPem. The old file stays as "pelorin.old" and "pelorin" never
// goes missing. False with why otherwise, the program file untouched.
bool InstallUpdate(const std::string& folder, int32_t status, int64_t contentLength, const std::string& body,
                   const std::string& documentJson, const std::string& publicKeyPem, std::string& why);

}  // namespace PPU
