#include "nav/ship_db_sync.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <span>
#include <utility>

#include "core/mutex.h"
#include "core/store_health.h"
#include "nav/cache_db.h"
#include "nav/ship_block.h"
#include "net/raw_http.h"
#include "net/task_http.h"
#include "net/task_manager.h"

namespace Velmar {

namespace {

constexpr uint32_t kRequestTimeoutS = 30;

Mutex g_serverMutex;
ShipsServer g_server GUARDED_BY(g_serverMutex);

// Filled by LoadVersions before the run's task is posted, read by that task
// only; the mutex keeps a second run (tests, tools) apart.
Mutex g_versionsMutex;
std::map<int64_t, int64_t> g_versions GUARDED_BY(g_versionsMutex);  // block number -> version

std::atomic<uint64_t> g_blocksRequested{0};

Mutex g_failureMutex;
std::string g_failure GUARDED_BY(g_failureMutex);

void SetFailure(const std::string& what) {
  MutexLock lock(g_failureMutex);
  g_failure = what;
}

}  // namespace

ShipsServer GetShipsServer() {
  MutexLock lock(g_serverMutex);
  return g_server;
}

void SetShipsServer(const ShipsServer& server) {
  MutexLock lock(g_serverMutex);
  g_server = server.host.empty() ? ShipsServer{} : server;
}

void ShipDbSync::LoadVersions() {
  std::map<int64_t, int64_t> versions;
  const std::string path = ShipsDbPath(true);
  // Once a run: a damaged database would fail every block stored into it.
  SetAsideIfDamaged(path, "the ships database");
  CacheDb db;
  if (db.Open(path, true)) {
    // By block number: rows stored out of order must not hand one block
    // another's version.
    for (const auto& [block, version] : db.BlockVersions()) versions.emplace(block, version);
    db.Close();
  }
  MutexLock lock(g_versionsMutex);
  g_versions = std::move(versions);
}

int64_t ShipDbSync::LocalVersion(uint32_t block) {
  MutexLock lock(g_versionsMutex);
  const auto it = g_versions.find(block);
  return it == g_versions.end() ? -1 : it->second;
}

void ShipDbSync::Start() {
  const ShipsServer server = GetShipsServer();
  if (server.host.empty()) {
    SetFailure("no ships data server is set");
    return;
  }
  SetFailure("");
  LoadVersions();
  auto task = std::make_unique<TaskHttp>();
  TaskHttp* raw = task.get();
  RawHttp& http = task->http();
  http.host = server.host;
  http.port = server.port;
  http.path = "/getblocklist";
  http.requestHeaders["Host"] = server.host;
  const std::shared_ptr<std::string> body = task->response();
  http.OnComplete = [raw, body](HttpCli& h) { OnBlockList(h, *body, [raw] { return raw->IsCancelled(); }); };
  http.OnError = [](HttpCli& h) { SetFailure("block list: " + h.failure); };
  TaskManager::Instance().Post(std::move(task));
}

void ShipDbSync::OnBlockList(const HttpCli& http, const std::string& body, const std::function<bool()>& cancelled) {
  if (http.status < 0) return;
  const nlohmann::json list = nlohmann::json::parse(body, nullptr, false);
  if (!list.is_object()) return;
  const auto blocks = list.find("blockVersions");
  if (blocks == list.end() || !blocks->is_array()) return;
  const size_t count = blocks->size();
  for (size_t i = 0; i < count && i <= UINT32_MAX; ++i) {
    if (cancelled && cancelled()) return;
    const auto block = static_cast<uint32_t>(i);
    DownloadBlock(block, LocalVersion(block));
  }
}

void ShipDbSync::DownloadBlock(uint32_t block, int64_t version) {
  const ShipsServer server = GetShipsServer();
  RawHttp http(kRequestTimeoutS);
  http.host = server.host;
  http.port = server.port;
  http.path = "/getblock?b=" + std::to_string(block) + "&v=" + std::to_string(version);
  http.requestHeaders["Host"] = server.host;
  std::string body;
  http.OnBody = [&body](HttpCli&, const uint8_t* data, uint32_t count) {
    body.append(reinterpret_cast<const char*>(data), count);
  };
  bool completed = false;
  http.OnComplete = [&completed](HttpCli&) { completed = true; };
  http.OnError = [block](HttpCli& h) { SetFailure("block " + std::to_string(block) + ": " + h.failure); };
  ++g_blocksRequested;
  http.Perform();
  if (completed && !body.empty()) OnBlockData(body, block);
}

bool ShipDbSync::OnBlockData(const std::string& body, uint32_t block) {
  ShipBlockData data;
  const auto* bytes = reinterpret_cast<const uint8_t*>(body.data());
  if (!InflateShipBlock(std::span<const uint8_t>(bytes, body.size()), data)) return false;
  CacheDb db;
  if (!db.Open(ShipsDbPath(true), true)) return false;
  const bool saved = db.SaveShips(data, block);
  db.Close();
  return saved;
}

uint64_t ShipDbSync::BlocksRequested() { return g_blocksRequested.load(); }

std::string ShipDbSync::LastFailure() {
  MutexLock lock(g_failureMutex);
  return g_failure;
}

}  // namespace Velmar
