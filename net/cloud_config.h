#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/server_address.h"
#include "net/signal.h"

namespace Velmar {

class KvTable;
class TaskManager;

// The configuration document's path and its server's default port; the
// server itself is the deployment's (none: the document is never asked for).
inline constexpr std::string_view kCloudConfigPath = "/cloudconfig.json";
inline constexpr uint16_t kDefaultCloudConfigPort = 80;
// The settings-store key of the stored configuration record.
inline constexpr std::string_view kCloudConfigKey = "VELMAR.CLOUDCONFIG";
// The storage service's default port. Its host is the deployment's until a
// document names one; without either the service is never asked.
inline constexpr uint16_t kDefaultStoragePort = 8089;

// One service entry of the configuration document.
struct ServiceConfig {
  std::string host;
  uint16_t port = 0;
  // Read from the document; nothing in the program looks at them.
  std::unordered_map<std::string, std::string> tags;

  void Clear();
  // Fills the entry from a JSON object: a string "host" (not empty), a
  // "port" that is a whole number within 1 to 65535 (never a fraction, a
  // text, or a number beyond that range cut down to another port) and the
  // string members of an object "tags". Returns false when host or port is
  // missing or unusable.
  bool FromJson(const nlohmann::json& value);
};

// A rectangle in degrees inside which the web-map coordinate shift is not
// applied: west <= longitude <= east and south <= latitude <= north.
struct GeoRectDeg {
  double west = 0;
  double south = 0;
  double east = 0;
  double north = 0;
};

// The cloud configuration: the JSON document that tells the program where its
// services are, with the entity tag and date it was served with. One process-
// wide instance. Parse, GetService, Lookup and the changed signal are used on
// the UI thread; the storage endpoint and the exclusion list it publishes may be
// read from any thread.
class CloudConfig {
 public:
  static CloudConfig& Instance();

  // Takes a new document. Returns false, keeping the document, entity tag and
  // date in use, when the text is not a JSON object or is JSON beyond the
  // bounds of a document from outside (core/bounded_document.h); why, when
  // given, then says which. On success also copies a valid "cloud" entry
  // into the storage endpoint (a change of storage service is said in the
  // log with where it came from, before anything is asked of the new one;
  // an entry that cannot be used, its port out of range or its host not
  // plain, is refused as GetServiceAddress says and changes nothing) and
  // rebuilds the exclusion list from an
  // "outofchina" member. Emits nothing.
  bool Parse(std::string_view etag, std::string_view lastModified, std::string_view document,
             std::string* why = nullptr);

  // Reads the document's member `name` as a service entry; key is empty for
  // plain entries and the access text for enciphered ones. Returns false (out
  // emptied) when the member is missing or unusable. The host is as the
  // document wrote it: what connects to or names the service reads it
  // through GetServiceAddress.
  bool GetService(std::string_view name, ServiceConfig& out, std::string_view key) const;

  // Reads the member as GetService does and holds its host to the rule of
  // the deployment's addresses (ServerAddress::FromHost). Returns false,
  // saying nothing, when the member is missing. Returns false with one log
  // line when the member is there but cannot be used: that service (its
  // name in words, "target server") named by the configuration document is
  // refused, naming the host as QuotedForLog does (no user part, path or
  // query of it) and the port as the document wrote it ("(port 73625)",
  // "(port \"6801\")"), or the entry ("(entry \"lbs\")") when no host
  // can be read from it (an enciphered entry whose base64, cipher or JSON
  // cannot be read), and why, then "; " and outcome (what stays in use).
  // Each refusal is said once per document: a document taken again as it
  // was, fetched or stored, says nothing more.
  bool GetServiceAddress(std::string_view name, std::string_view key, std::string_view service,
                         std::string_view outcome, ServerAddress& out) const;

  // Follows member names and array indexes (decimal, leading digits) from the
  // root; an empty path gives the whole document. Returns false with out null
  // when a step fails.
  bool Lookup(const std::vector<std::string>& path, nlohmann::json& out) const;

  // Reads a service entry from a JSON value: as it is for an empty key, else a
  // base64 string (standard alphabet, no padding) of an enciphered JSON entry.
  // False (out emptied) when it cannot be read or used.
  static bool ReadService(const nlohmann::json& value, ServiceConfig& out, std::string_view key);

  const std::string& etag() const { return etag_; }
  const std::string& lastModified() const { return lastModified_; }
  bool HasDocument() const;

  // Returns the stored record: 16-bit ETag length and text, 16-bit
  // Last-Modified length and text, 32-bit document length and text, all
  // little-endian. Header texts longer than 65535 bytes keep their low 16 bits
  // of length.
  static std::vector<uint8_t> BuildRecord(std::string_view etag, std::string_view lastModified,
                                          std::string_view document);
  // Splits a stored record; false when it is shorter than its lengths say.
  static bool ReadRecord(const uint8_t* data, size_t size, std::string& etag, std::string& lastModified,
                         std::string& document);

  // Reads the record stored under kCloudConfigKey and parses it (start-up).
  // Emits nothing. Returns true when a document was taken. A record that is
  // cut short, does not parse or is larger than any configuration is set
  // aside (KvTable::SetValueAside, a log line names it).
  bool LoadStored(KvTable& store);

  // Posts a refresh task to the manager when none of its kind is pending or
  // running and at least 180 s have passed since the last post (the first call
  // posts at once). Called by the engine tick about once a second. host and
  // port name the configuration server; an empty host posts nothing.
  void RefreshIfDue(TaskManager& manager, std::string_view host, uint16_t port);

  // Emitted when a downloaded document has been taken and stored.
  Signal<> changed;

  CloudConfig(const CloudConfig&) = delete;
  CloudConfig& operator=(const CloudConfig&) = delete;

  // A configuration of its own (the program uses Instance()).
  CloudConfig();
  ~CloudConfig();

 private:
  // GetServiceAddress, with where the document came from for the log.
  bool ReadServiceAddress(std::string_view name, std::string_view key, std::string_view service,
                          std::string_view origin, std::string_view outcome, ServerAddress& out) const;
  // Parse, with what the document is for the storage endpoint's origin.
  bool Take(std::string_view etag, std::string_view lastModified, std::string_view document, std::string_view origin,
            std::string* why = nullptr);

  std::string etag_;
  std::string lastModified_;
  std::unique_ptr<nlohmann::json> document_;  // null until a document is taken; else an object
  // The refusals said of the document in use (GetServiceAddress), so that a
  // document taken again as it was says none of them again.
  mutable std::set<std::string> said_;
  bool posted_ = false;
  int64_t lastPostMs_ = 0;
};

// Returns the storage service's endpoint: the deployment's (an empty host
// when it has none) until a configuration document names one. Safe from any
// thread.
std::string StorageHost();
uint16_t StoragePort();
// The storage service in use, read as one: its endpoint and the count of
// endpoints put in use before it (SetStorageEndpoint, a document naming
// another), which tells a request made of a replaced service from one made
// of the service in use, whatever their addresses.
struct StorageServiceInUse {
  std::string host;  // empty: no service set
  uint16_t port = kDefaultStoragePort;
  uint64_t switches = 0;
};
// Returns the storage service in use. Safe from any thread.
StorageServiceInUse CurrentStorageService();
// Sets the deployment's storage endpoint, in use from now on; origin names
// where it came from ("PELORIN_STORAGE_HOST") for the start-up report and
// the log. A configuration document that names another takes its place
// (Parse).
void SetStorageEndpoint(std::string host, uint16_t port, std::string origin = "the deployment");
// Returns the storage service in use and where it came from, as the start-up
// report and the log say it: "http://10.0.0.4:8089 (PELORIN_STORAGE_HOST)",
// "http://10.0.0.9:8089 (named by the configuration document;
// PELORIN_STORAGE_HOST's http://10.0.0.4:8089 is not used)" (only while the
// two differ), or "not set (the files already stored serve offline)". Safe
// from any thread.
std::string DescribeStorageService();

// Returns the current exclusion list (a snapshot; safe from any thread).
std::shared_ptr<const std::vector<GeoRectDeg>> OffsetExclusions();
// Returns true when the position lies inside one of the exclusion rectangles.
bool InOffsetExclusion(double lonDeg, double latDeg);
// Rebuilds the exclusion list from value's "exclude" list of [west, south, east,
// north] items; the list ends empty when it is missing or any item is not four
// numbers.
void ParseOffsetExclusions(const nlohmann::json& value);

}  // namespace Velmar
