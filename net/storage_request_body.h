#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Velmar {

// The enciphering of storage-service request bodies. The JSON text is sealed
// with AES-256-GCM under a key shared with the service (nonce 12 bytes,
// ciphertext, tag 16 bytes) and the sealed bytes are sent as unpadded base64
// text in the storage alphabet, through the process-wide encoding table.

// Builds the request key and rebuilds the process-wide base64 encoding table
// with the storage alphabet. Idempotent.
// REQUIRES: called by the engine start-up before any background task runs.
void InitStorageRequestEncoding();

// Seals the JSON text into body (the base64 text's bytes). Returns false, body
// empty, before the start-up step or when the cipher library fails.
bool EncodeStorageRequestBody(std::string_view json, std::vector<uint8_t>& body);

// Opens a body made by EncodeStorageRequestBody (the service side of the
// exchange). Returns false, json empty, for text outside the storage alphabet,
// bytes too short for nonce and tag, or a body that was altered.
bool DecodeStorageRequestBody(const uint8_t* data, size_t size, std::string& json);

}  // namespace Velmar
