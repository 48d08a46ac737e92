#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Velmar {

// The cipher of enciphered cloud-configuration entries: AES-256-GCM with the
// key derived from the caller's access text by PBKDF2-HMAC-SHA256 over a random
// salt. Layout of the enciphered bytes: salt (16), nonce (12), ciphertext,
// authentication tag (16).

// Enciphers plain under the access text into out. Returns false when the
// cipher library fails or the access text is empty.
bool EncipherEntry(std::string_view accessText, std::string_view plain, std::vector<uint8_t>& out);

// The sizes of the salt and the key in bytes.
inline constexpr size_t kEntrySaltBytes = 16;
inline constexpr size_t kEntryKeyBytes = 32;

// Derives the key of an access text and a salt (kEntrySaltBytes) into key
// (kEntryKeyBytes) by PBKDF2; false when the access text is empty or the
// library fails.
bool DeriveEntryKey(std::string_view accessText, const uint8_t* salt, uint8_t* key);

// Replaces the key derivation that EncipherEntry and DecipherEntry use (null
// restores DeriveEntryKey). A fuzzer, which deciphers thousands of entries a
// second, puts a cheap one in; nothing else should.
using EntryKeyDeriver = bool (*)(std::string_view accessText, const uint8_t* salt, uint8_t* key);
void SetEntryKeyDeriver(EntryKeyDeriver deriver);

// Deciphers bytes made by EncipherEntry. Returns false (out empty) when the
// bytes are too short, were altered, or the access text is not the one used.
bool DecipherEntry(std::string_view accessText, const uint8_t* data, size_t size, std::string& out);

}  // namespace Velmar
