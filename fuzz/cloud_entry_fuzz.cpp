// Feeds bytes to the enciphered entries of the cloud configuration. The first
// byte picks the path: the rest is taken as enciphered bytes (and as the
// base64 text of an entry) that must be refused unless they decipher, or as
// the plain JSON of an entry that is enciphered, read back under the right
// access text exactly as the plain entry reads, and refused under another one
// or with one byte altered.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "net/base64_table.h"
#include "net/cloud_config.h"
#include "net/entry_cipher.h"

namespace {

constexpr const char* kAccessText = "fuzz access text";

bool SameEntry(const Velmar::ServiceConfig& a, const Velmar::ServiceConfig& b) {
  return a.host == b.host && a.port == b.port && a.tags == b.tags;
}

std::string Base64(const std::vector<uint8_t>& bytes) {
  static const Velmar::Base64Table standard;
  std::string text(static_cast<size_t>(Velmar::Base64Table::EncodedSize(static_cast<int32_t>(bytes.size()))), '\0');
  text.resize(static_cast<size_t>(standard.Encode(bytes.data(), static_cast<int32_t>(bytes.size()), text.data())));
  return text;
}

void HostileSealedBytes(const uint8_t* data, size_t size) {
  std::string plain;
  if (!Velmar::DecipherEntry(kAccessText, data, size, plain) && !plain.empty()) __builtin_trap();
  Velmar::ServiceConfig entry;
  const nlohmann::json text = std::string(reinterpret_cast<const char*>(data), size);
  if (!Velmar::CloudConfig::ReadService(text, entry, kAccessText) && !entry.host.empty()) __builtin_trap();
}

void HostilePlainEntry(const uint8_t* data, size_t size) {
  const std::string plain(reinterpret_cast<const char*>(data), size);
  std::vector<uint8_t> sealed;
  if (!Velmar::EncipherEntry(kAccessText, plain, sealed)) return;
  const nlohmann::json value = Base64(sealed);

  Velmar::ServiceConfig direct;
  const nlohmann::json parsed = nlohmann::json::parse(plain, nullptr, false);
  const bool directOk = !parsed.is_discarded() && direct.FromJson(parsed);
  Velmar::ServiceConfig deciphered;
  const bool decipheredOk = Velmar::CloudConfig::ReadService(value, deciphered, kAccessText);
  if (decipheredOk != directOk || (directOk && !SameEntry(direct, deciphered))) __builtin_trap();

  Velmar::ServiceConfig refused;
  if (Velmar::CloudConfig::ReadService(value, refused, "another access text")) __builtin_trap();
  sealed[sealed.size() / 2] ^= 0x01;
  std::string altered;
  if (Velmar::DecipherEntry(kAccessText, sealed.data(), sealed.size(), altered)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    HostileSealedBytes(data + 1, size - 1);
  } else {
    HostilePlainEntry(data + 1, size - 1);
  }
  return 0;
}
