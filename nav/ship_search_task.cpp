/*
 * Finds a vessel's name and call sign for an MMSI, asking the local ships database before the
 * ships data server. Run does the work of a posted task: a database hit ends it, otherwise it
 * sends one HTTP request whose callbacks gather the body and hand it to OnReply. Both sources end
 * in StoreShipNames, which writes the registry target under the registry mutex. The cancel flag
 * lives in the HTTP client, so cancelling the task and cancelling its request are the same act.
 */
#include "nav/ship_search_task.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <memory>

#include "core/bounded_document.h"
#include "core/text_util.h"
#include "nav/cache_db.h"
#include "nav/ship_db_sync.h"
#include "net/source_watch.h"
#include "nav/target_registry.h"
#include "net/raw_http.h"
#include "net/task_manager.h"

namespace Velmar {

namespace {

constexpr uint32_t kRequestTimeoutS = 30;
constexpr size_t kNameElement = 6;
constexpr size_t kCallSignElement = 7;
constexpr size_t kMmsiElement = 1;

std::atomic<uint64_t> g_requests{0};

// Copies text into a field of `size` bytes with its terminating zero.
void CopyField(char* field, size_t size, std::string_view text) {
  // One byte stays reserved for the terminator, so a field of 8 bytes takes at most 7 bytes of
  // text. Zeroing the whole tail removes what a longer earlier text left behind.
  const size_t n = Utf8PrefixBytes(text, size - 1);
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, size - n);
}

// Reads the MMSI, name and call sign of one reply entry; false when the entry
// is not of that shape.
bool ReadEntry(const nlohmann::json& entry, uint32_t& mmsi, std::string& name, std::string& callSign) {
  // Eight elements are the minimum, since the highest index read below is 7. The caller has
  // already made sure that entry is an array.
  if (entry.size() <= kCallSignElement) return false;
  const nlohmann::json& m = entry[kMmsiElement];
  const nlohmann::json& n = entry[kNameElement];
  const nlohmann::json& c = entry[kCallSignElement];
  // The range is checked in 64 bits before the cast, so 4294967296 is refused instead of wrapping
  // to MMSI 0.
  if (!m.is_number_integer() || m.get<int64_t>() < 0 || m.get<int64_t>() > int64_t{UINT32_MAX} || !n.is_string() ||
      !c.is_string()) {
    return false;
  }
  mmsi = static_cast<uint32_t>(m.get<int64_t>());
  name = n.get<std::string>();
  callSign = c.get<std::string>();
  return true;
}

}  // namespace

bool StoreShipNames(uint32_t mmsi, std::string_view name, std::string_view callSign) {
  TargetRegistry& reg = g_targetRegistry;
  MutexLock lock(reg.mutex);
  Target* t = reg.GetOrCreate(mmsi);
  if (t == nullptr) return false;
  // A copy is taken because the next step overwrites t->name, while RenameTarget needs both the
  // old and the new name.
  const std::string oldName = t->name;
  CopyField(t->name, sizeof t->name, name);
  CopyField(t->callSign, sizeof t->callSign, callSign);
  if (oldName != t->name) reg.RenameTarget(oldName, t->name, mmsi);
  return true;
}

ShipSearchTask::ShipSearchTask(uint32_t mmsi) : mmsi_(mmsi), http_(std::make_unique<RawHttp>(kRequestTimeoutS)) {}

ShipSearchTask::~ShipSearchTask() = default;

void ShipSearchTask::Cancel() { http_->cancel.store(true); }

bool ShipSearchTask::IsCancelled() const { return http_->cancel.load(); }

void ShipSearchTask::Start(uint32_t mmsi) {
  TaskManager& tasks = TaskManager::Instance();
  // The key must be cast exactly as Kind() casts it. An MMSI above INT32_MAX turns negative, but
  // equally in both places, so the duplicate is still found.
  if (tasks.HasTask(static_cast<int32_t>(mmsi))) return;
  tasks.Post(std::make_unique<ShipSearchTask>(mmsi));
}

void ShipSearchTask::Run() {
  if (mmsi_ == kNoMmsi) return;
  {
    // The inner block closes the database before the possibly slow server request begins. A ship
    // that is not found, or cannot be stored, falls through to the server.
    CacheDb db;
    std::string name;
    std::string callSign;
    if (db.Open(ShipsDbPath(false), false) && db.FindShip(mmsi_, name, callSign) &&
        StoreShipNames(mmsi_, name, callSign)) {
      return;
    }
  }
  const ShipsServer server = GetShipsServer();
  if (IsCancelled() || server.host.empty()) return;
  RawHttp& http = *http_;
  AddressShipsServer(http, server, "/query?t=1&k=" + std::to_string(mmsi_) + "&c=3", kMaxSearchReplyBytes,
                     kSearchDeadline);
  SourceWatch& watch = ShipsServerWatch();
  FollowRequest(watch, http);
  // Only an answer of its announced length is read: one that announces
  // none is refused before its body is kept.
  http.lengthRequired = true;
  // The callbacks below hold references to this local, so they must not run after Run has
  // returned.
  std::string body;
  http.OnBody = [&body](HttpCli& h, const uint8_t* data, uint32_t count) { KeepBodyPiece(body, h, data, count); };
  http.OnComplete = [this, &body, &watch](HttpCli& h) {
    const std::string why = OnReply(h.status, h.contentLength, body);
    SayAnswered(watch, why.empty() ? why : "ship search: " + why);
    if (!why.empty()) {
      failure_ = "ships data server " + HttpSourceName(h.host, h.port, h.tls) + " answers wrongly: ship search: " + why;
    }
  };
  http.OnError = [this, &watch](HttpCli& h) {
    SayRequestFailed(watch, h, "ship search");
    failure_ = h.Cancelled() ? "ship search: cancelled" : "ships data server " + RequestFailureText(h, "ship search");
  };
  failure_.clear();
  ++g_requests;
  http.Perform();
}

std::string ShipSearchTask::OnReply(int32_t status, int32_t contentLength, const std::string& body) {
  if (status != 200) return "HTTP status " + std::to_string(status);
  if (contentLength < 0) return "a reply without its length";
  // The negative case is gone by now, so the cast cannot turn -1 into a huge length. With 120
  // bytes announced and 100 kept, the reason reads "a reply cut short (100 of 120 bytes)".
  if (body.size() != static_cast<size_t>(contentLength)) {
    return "a reply cut short (" + std::to_string(body.size()) + " of " + std::to_string(contentLength) + " bytes)";
  }
  nlohmann::json reply;
  std::string why;
  if (ReadBoundedJson(body, reply, why) == DocumentRead::kRefused) return "no search answer (" + why + ")";
  if (!reply.is_array()) return "no search answer (not a JSON array)";
  // Elements that are not arrays are passed over, but an array of the wrong shape refuses the
  // reply. An empty list returns an empty reason: the server answered and knows no such vessel.
  for (const nlohmann::json& entry : reply) {
    if (!entry.is_array()) continue;
    uint32_t mmsi = 0;
    std::string name;
    std::string callSign;
    if (!ReadEntry(entry, mmsi, name, callSign)) return "an entry that is no ship record";
    if (StoreShipNames(mmsi, name, callSign)) return {};
  }
  return {};
}

uint64_t ShipSearchTask::RequestsSent() { return g_requests.load(); }

}  // namespace Velmar
