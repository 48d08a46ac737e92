#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace Velmar {

// Every JSON document and MessagePack body a peer sends is read here. A
// parsed document takes some 30 to 80 bytes of memory per value, so that a
// few megabytes of "[[],[],…]" or of brackets nested millions deep would
// take hundreds of megabytes. A first pass over the bytes, which builds
// nothing, counts the nesting and the values; a document beyond its bounds
// is refused there, and only one within them is built.

// The deepest nesting of arrays and objects a document may have; every real
// document is a few levels deep.
inline constexpr size_t kMaxDocumentDepth = 64;
// The values (and member names) any document may make, however short: a
// space's plan document of some ten thousand ship plans.
inline constexpr uint64_t kDocumentBaseNodes = 262144;
// Beyond those, one more for every so many bytes of the document: a 20 MiB
// document may make 917 504, which keep the program under 300 MiB.
inline constexpr uint64_t kDocumentBytesPerNode = 32;

// Returns the most values and member names a document of `bytes` may make.
uint64_t MaxDocumentNodes(uint64_t bytes);

// How a document read.
enum class DocumentRead {
  kRead,       // out holds it
  kMalformed,  // no JSON text (or MessagePack body) at all
  kRefused,    // well-formed but beyond the bounds above
};

// Reads one JSON text (blanks around it allowed, nothing else). Anything but
// kRead leaves out discarded, with why in words for the log: "not JSON", or
// "JSON nested more than 64 levels deep", or "JSON of more than N values for
// its M bytes".
DocumentRead ReadBoundedJson(std::string_view text, nlohmann::json& out, std::string& why);

// The same for one MessagePack body, all of its bytes.
DocumentRead ReadBoundedMsgpack(std::span<const uint8_t> bytes, nlohmann::json& out, std::string& why);

// From this many bytes on, a document's memory is given back once it is
// freed (GiveBackDocumentMemory).
inline constexpr uint64_t kGivenBackDocumentBytes = uint64_t{512} << 10;

// Call once a document of `bytes` read above has been freed: when it was
// large, the memory it left free goes back to the system. The allocator
// would otherwise keep the pages of its many small blocks for itself until
// the end (some 120 MiB after a dense 20 MB plan document).
void GiveBackDocumentMemory(uint64_t bytes);

}  // namespace Velmar
