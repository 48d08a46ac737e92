// Feeds bytes to the enciphered entries of the cloud configuration. The first
// byte picks the path: the rest is taken as enciphered bytes (and as the
// base64 text of an entry) that must be refused unless they decipher, or as
// the plain JSON of an entry that is enciphered, read back under the right
// access text exactly as the plain entry reads, and refused under another one
// or with one byte altered.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "net/base64_table.h"
#include "net/cloud_config.h"
#include "net/entry_cipher.h"

namespace {

constexpr const char* kAccessText = "fuzz access text";

// PBKDF2 runs once per process; each entry's key is that key mixed with the
// access text and the salt, so that another text or salt still gives another
// key, at the cost of a hash instead of ten thousand.
uint8_t g_baseKey[Velmar::kEntryKeyBytes];

bool MixedKey(std::string_view accessText, const uint8_t* salt, uint8_t* key) {
  uint64_t h = 14695981039346656037ull;  // FNV-1a
  const auto mix = [&h](uint8_t b) { h = (h ^ b) * 1099511628211ull; };
  for (const char c : accessText) mix(static_cast<uint8_t>(c));
  for (size_t i = 0; i < Velmar::kEntrySaltBytes; ++i) mix(salt[i]);
  for (size_t i = 0; i < Velmar::kEntryKeyBytes; ++i) {
    mix(static_cast<uint8_t>(i));
    key[i] = g_baseKey[i] ^ static_cast<uint8_t>(h >> 56);
  }
  return true;
}

void DeriveOnce() {
  static const bool ready = [] {
    const uint8_t salt[Velmar::kEntrySaltBytes] = {};
    if (!Velmar::DeriveEntryKey(kAccessText, salt, g_baseKey)) __builtin_trap();
    Velmar::SetEntryKeyDeriver(&MixedKey);
    return true;
  }();
  (void)ready;
}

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
  DeriveOnce();
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    HostileSealedBytes(data + 1, size - 1);
  } else {
    HostilePlainEntry(data + 1, size - 1);
  }
  return 0;
}
