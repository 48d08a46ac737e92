#include "net/cloud_config.h"

#include <nlohmann/json.hpp>

#include "core/bounded_document.h"
#include "core/clock.h"
#include "core/kv_table.h"
#include "core/mutex.h"
#include "net/base64_table.h"
#include "net/cloud_config_task.h"
#include "core/log.h"
#include "net/entry_cipher.h"
#include "net/sized_string.h"
#include "net/source_watch.h"
#include "net/task_manager.h"

namespace Velmar {

namespace {

constexpr int64_t kRefreshPeriodMs = 180 * 1000;
constexpr int32_t kCloudConfigKind = 6;

// A storage endpoint and where it came from.
struct StorageEndpoint {
  std::string host;
  uint16_t port = kDefaultStoragePort;
  std::string origin = "the deployment";
};

// The storage endpoint and the exclusion list are written on the UI thread and
// read by storage workers and the render thread.
Mutex g_publishedMutex;
StorageEndpoint g_storage GUARDED_BY(g_publishedMutex);
// The deployment's, and whether a document's replaces it.
StorageEndpoint g_deploymentStorage GUARDED_BY(g_publishedMutex);
bool g_storageFromDocument GUARDED_BY(g_publishedMutex) = false;
// Counts the endpoints put in use, so that a request can tell whether the
// service it asked is still the one in use.
uint64_t g_storageSwitches GUARDED_BY(g_publishedMutex) = 0;
std::shared_ptr<const std::vector<GeoRectDeg>> g_offsetExclusions GUARDED_BY(g_publishedMutex) =
    std::make_shared<const std::vector<GeoRectDeg>>();

std::string EndpointText(const StorageEndpoint& e) { return HttpSourceName(e.host, e.port, false); }

bool SameAddress(const StorageEndpoint& a, const StorageEndpoint& b) { return a.host == b.host && a.port == b.port; }

// The endpoint in use with its origin. REQUIRES: g_publishedMutex held.
std::string DescribeLocked() REQUIRES(g_publishedMutex) {
  if (g_storage.host.empty()) return "not set (the files already stored serve offline)";
  if (!g_storageFromDocument) return EndpointText(g_storage) + " (" + g_storage.origin + ")";
  std::string text = EndpointText(g_storage) + " (named by " + g_storage.origin;
  // The deployment's address is in use when the document names it too.
  if (!g_deploymentStorage.host.empty() && !SameAddress(g_deploymentStorage, g_storage)) {
    text += "; " + g_deploymentStorage.origin + "'s " + EndpointText(g_deploymentStorage) + " is not used";
  }
  return text + ")";
}

// The storage service in use, as a refusal's outcome names it.
std::string StorageInUse() {
  MutexLock lock(g_publishedMutex);
  return g_storage.host.empty() ? "unset" : EndpointText(g_storage);
}

// Puts a document's storage endpoint in use and says the change.
void UseDocumentStorage(const ServerAddress& cloud, std::string_view origin) {
  std::string line;
  {
    MutexLock lock(g_publishedMutex);
    if (cloud.host == g_storage.host && cloud.port == g_storage.port) return;
    const std::string before = g_storage.host.empty() ? "none" : DescribeLocked();
    g_storage = StorageEndpoint{cloud.host, cloud.port, std::string(origin)};
    g_storageFromDocument = true;
    ++g_storageSwitches;
    line = "storage service: now " + DescribeLocked() + ", in place of " + before;
  }
  LogLine(line);
}

void PublishExclusions(std::vector<GeoRectDeg> list) {
  auto snapshot = std::make_shared<const std::vector<GeoRectDeg>>(std::move(list));
  MutexLock lock(g_publishedMutex);
  g_offsetExclusions = std::move(snapshot);
}

// Reads leading decimal digits (with an optional sign) as an array index;
// no digits read as 0.
int64_t ReadIndex(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value < (int64_t{1} << 40)) value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

// What names a service entry that cannot be used in the log, and why.
struct EntryFault {
  std::string subject;  // its host and port as the log may repeat them; empty: the entry is named instead
  std::string why;
};

constexpr std::string_view kPortRefusal = "the port is not a whole number within 1 to 65535";

// How a "port" member is named in the log: a number as the document wrote
// it, a text as PortForLog names it, in quotes, else what kind it is.
std::string PortShown(const nlohmann::json& port) {
  if (port.is_number()) return port.dump();
  if (port.is_string()) return "\"" + PortForLog(port.get_ref<const std::string&>()) + "\"";
  if (port.is_boolean() || port.is_null()) return port.dump();
  return port.is_object() ? "an object" : "a list";
}

// The port of an entry: a whole number within 1 to 65535. A number beyond
// it is refused, never cut down to its low 16 bits: that would name another
// server's port.
bool WholePort(const nlohmann::json& port, uint16_t& out) {
  uint64_t value = 0;
  if (port.is_number_unsigned()) {
    value = port.get<uint64_t>();
  } else if (port.is_number_integer()) {
    const int64_t signedValue = port.get<int64_t>();
    if (signedValue < 0) return false;
    value = static_cast<uint64_t>(signedValue);
  } else {
    return false;
  }
  if (value < 1 || value > 65535) return false;
  out = static_cast<uint16_t>(value);
  return true;
}

// ServiceConfig::FromJson, saying why an entry is refused.
bool ReadPlainEntry(const nlohmann::json& value, ServiceConfig& out, EntryFault& fault) {
  if (!value.is_object()) {
    fault.why = "the entry is not a JSON object";
    return false;
  }
  const auto h = value.find("host");
  if (h != value.end() && h->is_string()) out.host = h->get<std::string>();
  if (out.host.empty()) {
    fault.why = "no \"host\" text";
    return false;
  }
  const auto p = value.find("port");
  if (p == value.end()) {
    fault = EntryFault{QuotedForLog(out.host) + " (no port)", "no port"};
    return false;
  }
  if (!WholePort(*p, out.port)) {
    fault = EntryFault{QuotedForLog(out.host) + " (port " + PortShown(*p) + ")", std::string(kPortRefusal)};
    return false;
  }
  const auto t = value.find("tags");
  if (t != value.end() && t->is_object()) {
    for (auto it = t->begin(); it != t->end(); ++it) {
      if (it->is_string()) out.tags[it.key()] = it->get<std::string>();
    }
  }
  return true;
}

// CloudConfig::ReadService, saying why an entry is refused.
bool ReadEntry(const nlohmann::json& value, ServiceConfig& out, std::string_view key, EntryFault& fault) {
  out.Clear();
  bool read = false;
  if (key.empty()) {
    read = ReadPlainEntry(value, out, fault);
  } else if (!value.is_string()) {
    fault.why = "the enciphered entry is not a text";
  } else {
    const std::string& text = value.get_ref<const std::string&>();
    static const Base64Table standard;
    std::vector<uint8_t> sealed;
    std::string plain;
    nlohmann::json entry;
    std::string unread;
    if (text.size() > INT32_MAX || standard.DecodeBytes(sealed, text.data(), static_cast<int32_t>(text.size())) <= 0) {
      fault.why = "the enciphered entry is not base64";
    } else if (!DecipherEntry(key, sealed.data(), sealed.size(), plain)) {
      fault.why = "the enciphered entry does not decipher with the access text";
    } else if (ReadBoundedJson(plain, entry, unread) != DocumentRead::kRead) {
      fault.why = "the deciphered entry is not JSON";
    } else {
      read = ReadPlainEntry(entry, out, fault);
    }
  }
  if (!read) out.Clear();
  return read;
}

void AppendU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

bool ReadU16Text(const uint8_t* data, size_t size, size_t& pos, std::string& out) {
  if (size - pos < 2) return false;
  const size_t n = static_cast<size_t>(data[pos]) | (static_cast<size_t>(data[pos + 1]) << 8);
  pos += 2;
  if (n > size - pos) return false;
  out.assign(reinterpret_cast<const char*>(data + pos), n);
  pos += n;
  return true;
}

}  // namespace

void ServiceConfig::Clear() {
  host.clear();
  port = 0;
  tags.clear();
}

bool ServiceConfig::FromJson(const nlohmann::json& value) {
  EntryFault fault;
  return ReadPlainEntry(value, *this, fault);
}

CloudConfig& CloudConfig::Instance() {
  static CloudConfig* config = new CloudConfig();  // lives until exit
  return *config;
}

CloudConfig::CloudConfig() = default;
CloudConfig::~CloudConfig() = default;

bool CloudConfig::HasDocument() const { return document_ != nullptr; }

bool CloudConfig::Parse(std::string_view etag, std::string_view lastModified, std::string_view document,
                        std::string* why) {
  return Take(etag, lastModified, document, "the configuration document", why);
}

bool CloudConfig::Take(std::string_view etag, std::string_view lastModified, std::string_view document,
                       std::string_view origin, std::string* why) {
  // A reply that is not a JSON object must not throw away the good document
  // in use: it is only replaced once the new one has parsed.
  nlohmann::json parsed;
  std::string refusal;
  const bool beyondBounds = ReadBoundedJson(document, parsed, refusal) == DocumentRead::kRefused;
  if (!parsed.is_object()) {
    if (why != nullptr) *why = beyondBounds ? refusal : "not a JSON object";
    return false;
  }
  // A document taken again as it was has had its refusals said.
  if (!document_ || *document_ != parsed) said_.clear();
  document_ = std::make_unique<nlohmann::json>(std::move(parsed));
  etag_.assign(etag);
  lastModified_.assign(lastModified);

  ServerAddress cloud;
  if (ReadServiceAddress("cloud", {}, "storage service", origin, "the storage service stays " + StorageInUse(),
                         cloud)) {
    UseDocumentStorage(cloud, origin);
  }
  nlohmann::json outOfChina;
  if (Lookup({"outofchina"}, outOfChina)) ParseOffsetExclusions(outOfChina);
  return true;
}

bool CloudConfig::GetService(std::string_view name, ServiceConfig& out, std::string_view key) const {
  out.Clear();
  if (!document_ || !document_->is_object()) return false;
  auto member = document_->find(std::string(name));
  if (member == document_->end()) return false;
  return ReadService(*member, out, key);
}

bool CloudConfig::GetServiceAddress(std::string_view name, std::string_view key, std::string_view service,
                                    std::string_view outcome, ServerAddress& out) const {
  return ReadServiceAddress(name, key, service, "the configuration document", outcome, out);
}

bool CloudConfig::ReadServiceAddress(std::string_view name, std::string_view key, std::string_view service,
                                     std::string_view origin, std::string_view outcome, ServerAddress& out) const {
  out = ServerAddress{};
  if (!document_ || !document_->is_object()) return false;
  const auto member = document_->find(std::string(name));
  if (member == document_->end()) return false;
  ServiceConfig entry;
  EntryFault fault;
  if (ReadEntry(*member, entry, key, fault)) {
    if (ServerAddress::FromHost(entry.host, entry.port, out, fault.why)) return true;
    fault.subject = QuotedForLog(entry.host) + " (port " + std::to_string(entry.port) + ")";
  }
  const std::string subject = fault.subject.empty() ? "(entry \"" + std::string(name) + "\")" : fault.subject;
  // Said once per document, whatever the origin or the outcome of the time.
  if (!said_.insert(std::string(name) + '\n' + std::string(service) + '\n' + subject + '\n' + fault.why).second) {
    return false;
  }
  LogLine(std::string(service) + " " + subject + " named by " + std::string(origin) + " refused: " + fault.why + "; " +
          std::string(outcome));
  return false;
}

bool CloudConfig::ReadService(const nlohmann::json& value, ServiceConfig& out, std::string_view key) {
  EntryFault fault;
  return ReadEntry(value, out, key, fault);
}

bool CloudConfig::Lookup(const std::vector<std::string>& path, nlohmann::json& out) const {
  out = document_ ? *document_ : nlohmann::json();
  for (const std::string& element : path) {
    bool ok = false;
    if (!element.empty()) {
      if (out.is_object()) {
        auto member = out.find(element);
        if (member != out.end()) {
          nlohmann::json next = *member;
          out = std::move(next);
          ok = true;
        }
      } else if (out.is_array()) {
        const int64_t index = ReadIndex(element);
        if (index >= 0 && static_cast<uint64_t>(index) < out.size()) {
          nlohmann::json next = out[static_cast<size_t>(index)];
          out = std::move(next);
          ok = true;
        }
      }
    }
    if (!ok) {
      out = nullptr;
      return false;
    }
  }
  return true;
}

std::vector<uint8_t> CloudConfig::BuildRecord(std::string_view etag, std::string_view lastModified,
                                              std::string_view document) {
  std::vector<uint8_t> record;
  const auto etagBytes = static_cast<uint16_t>(etag.size() & 0xFFFF);
  const auto dateBytes = static_cast<uint16_t>(lastModified.size() & 0xFFFF);
  record.reserve(8u + etagBytes + dateBytes + document.size());
  AppendU16(record, etagBytes);
  record.insert(record.end(), etag.begin(), etag.begin() + etagBytes);
  AppendU16(record, dateBytes);
  record.insert(record.end(), lastModified.begin(), lastModified.begin() + dateBytes);
  AppendSizedString(record, document);
  return record;
}

bool CloudConfig::ReadRecord(const uint8_t* data, size_t size, std::string& etag, std::string& lastModified,
                             std::string& document) {
  etag.clear();
  lastModified.clear();
  document.clear();
  if (data == nullptr || size < 2) return false;
  size_t pos = 0;
  if (!ReadU16Text(data, size, pos, etag)) return false;
  if (!ReadU16Text(data, size, pos, lastModified)) return false;
  return ReadSizedString(data, pos, size, document);
}

bool CloudConfig::LoadStored(KvTable& store) {
  // The document as fetched, behind its two headers of at most 64 KiB each.
  constexpr size_t kMaxRecordBytes = kMaxCloudConfigBytes + 2 * (2 + 0xFFFF) + 8;
  std::vector<uint8_t> record;
  const int32_t read = store.GetBinary(kCloudConfigKey, record, kMaxRecordBytes);
  std::string damage;
  std::string etag, lastModified, document;
  if (read == KvTable::kValueTooLarge) {
    damage = "it is larger than any configuration";
  } else if (read <= 0) {
    return false;
  } else if (!ReadRecord(record.data(), record.size(), etag, lastModified, document)) {
    damage = "it is cut short";
  } else if (!Take(etag, lastModified, document, "the configuration document stored by an earlier run")) {
    damage = "its document is no JSON object";
  } else {
    return true;
  }
  // Set aside, so that it is not read again; the configuration is fetched anew.
  store.SetValueAside(kCloudConfigKey, "the stored cloud configuration", damage);
  return false;
}

void CloudConfig::RefreshIfDue(TaskManager& manager, std::string_view host, uint16_t port) {
  if (host.empty()) return;  // no server set: no name is even looked up
  const int64_t nowMs = GetClock().SteadyMs();
  if (posted_ && nowMs - lastPostMs_ < kRefreshPeriodMs) return;
  if (manager.HasTask(kCloudConfigKind, 0)) return;
  if (manager.Post(std::make_unique<CloudConfigTask>(*this, std::string(host), port))) {
    posted_ = true;
    lastPostMs_ = nowMs;
  }
}

std::string StorageHost() {
  MutexLock lock(g_publishedMutex);
  return g_storage.host;
}

uint16_t StoragePort() {
  MutexLock lock(g_publishedMutex);
  return g_storage.port;
}

void SetStorageEndpoint(std::string host, uint16_t port, std::string origin) {
  MutexLock lock(g_publishedMutex);
  g_storage = StorageEndpoint{std::move(host), port, std::move(origin)};
  g_deploymentStorage = g_storage;
  g_storageFromDocument = false;
  ++g_storageSwitches;
}

StorageServiceInUse CurrentStorageService() {
  MutexLock lock(g_publishedMutex);
  return StorageServiceInUse{g_storage.host, g_storage.port, g_storageSwitches};
}

std::string DescribeStorageService() {
  MutexLock lock(g_publishedMutex);
  return DescribeLocked();
}

std::shared_ptr<const std::vector<GeoRectDeg>> OffsetExclusions() {
  MutexLock lock(g_publishedMutex);
  return g_offsetExclusions;
}

bool InOffsetExclusion(double lonDeg, double latDeg) {
  const auto list = OffsetExclusions();
  for (const GeoRectDeg& r : *list) {
    if (r.west <= lonDeg && lonDeg <= r.east && r.south <= latDeg && latDeg <= r.north) return true;
  }
  return false;
}

void ParseOffsetExclusions(const nlohmann::json& value) {
  std::vector<GeoRectDeg> list;
  auto exclude = value.is_object() ? value.find("exclude") : value.end();
  if (exclude != value.end() && exclude->is_array()) {
    for (const auto& item : *exclude) {
      bool usable = item.is_array() && item.size() == 4;
      for (size_t i = 0; usable && i < 4; ++i) usable = item[i].is_number();
      if (!usable) {
        list.clear();
        break;
      }
      list.push_back(
          GeoRectDeg{item[0].get<double>(), item[1].get<double>(), item[2].get<double>(), item[3].get<double>()});
    }
  }
  PublishExclusions(std::move(list));
}

}  // namespace Velmar
