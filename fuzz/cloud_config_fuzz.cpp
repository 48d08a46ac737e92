// Feeds arbitrary bytes to the cloud configuration: as a document (with its
// service entries, exclusion list and lookups), as a stored record, and as
// base64 text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "net/base64_table.h"
#include "net/cloud_config.h"
#include "net/sized_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  static Velmar::CloudConfig* config = new Velmar::CloudConfig();
  if (config->Parse("\"tag\"", "date", text)) {
    Velmar::ServiceConfig entry;
    config->GetService("cloud", entry, "");
    config->GetService("lbs", entry, "fuzz access text");
    Velmar::ServerAddress address;
    config->GetServiceAddress("lbs", "fuzz access text", "target server", "nothing changes", address);
    nlohmann::json out;
    config->Lookup({"outofchina", "exclude", "0", "1"}, out);
    config->Lookup({"a", "-1"}, out);
    Velmar::InOffsetExclusion(74.0, 21.0);
  }

  std::string etag, lastModified, document;
  if (Velmar::CloudConfig::ReadRecord(data, size, etag, lastModified, document)) {
    config->Parse(etag, lastModified, document);
    const std::vector<uint8_t> again = Velmar::CloudConfig::BuildRecord(etag, lastModified, document);
    if (again.size() > size) __builtin_trap();  // a record never grows on the way back
  }

  std::vector<uint8_t> decoded;
  const Velmar::Base64Table table;
  if (size < (1u << 20)) {
    table.DecodeBytes(decoded, text.data(), static_cast<int32_t>(text.size()));
  }
  std::string remaining;
  size_t rest = 0;
  Velmar::TakeSizedString(data, size, remaining, rest);
  Velmar::IsValidSpaceName(text);
  return 0;
}
