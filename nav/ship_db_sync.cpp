#include "nav/ship_db_sync.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <span>
#include <utility>

#include "core/bounded_document.h"
#include "core/mutex.h"
#include "core/store_health.h"
#include "nav/cache_db.h"
#include "nav/ship_block.h"
#include "net/source_watch.h"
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

// The run's failure in the words the log gives it, so that a tool's last
// words say what the server did: "ships data server http://host:port
// stalls: block list: …", "… answers wrongly: …", "… cannot be reached: …".
void SetRequestFailure(const HttpCli& h, const std::string& asked) {
  SetFailure(h.Cancelled() ? asked + ": cancelled" : "ships data server " + RequestFailureText(h, asked));
}
void SetRefusal(const HttpCli& h, const std::string& why) {
  SetFailure("ships data server " + HttpSourceName(h.host, h.port, h.tls) + " answers wrongly: " + why);
}

// Why a block list body is refused; empty when it is one, with blocks
// receiving the list.
std::string BlockListRefusal(const HttpCli& http, const std::string& body, nlohmann::json& blocks) {
  nlohmann::json list;
  std::string why;
  if (ReadBoundedJson(body, list, why) == DocumentRead::kRefused) {
    why = "no block list (" + why + ")";
  } else if (!list.is_object()) {
    why = "no block list (not a JSON object)";
  } else if (const auto it = list.find("blockVersions"); it == list.end() || !it->is_array()) {
    why = "no block list (no \"blockVersions\" array)";
  } else {
    blocks = std::move(*it);
    return {};
  }
  // The status says more than the body of an error page.
  return http.status != 200 ? StatusRefusal("block list", http.status) : "block list: " + why;
}

}  // namespace

void AddressShipsServer(RawHttp& http, const ShipsServer& server, const std::string& path, uint64_t maxBodyBytes,
                        const HttpDeadline& deadline) {
  http.host = server.host;
  http.port = server.port;
  http.path = path;
  http.requestHeaders["Host"] = HostHeaderValue(server.host, server.port, false);
  http.maxBodyBytes = maxBodyBytes;
  http.deadline = deadline;
}

SourceWatch& ShipsServerWatch() {
  // Never destroyed: a task worker may still tell it something at exit.
  static SourceWatch& watch = *new SourceWatch("ships data server", false, SourceWatch::Kind::kRequests);
  return watch;
}

ShipsServer GetShipsServer() {
  MutexLock lock(g_serverMutex);
  return g_server;
}

void SetShipsServer(const ShipsServer& server) {
  MutexLock lock(g_serverMutex);
  g_server = server.host.empty() ? ShipsServer{} : server;
}

bool ShipDbSync::LoadVersions() {
  std::map<int64_t, int64_t> versions;
  const std::string path = ShipsDbPath(true);
  // Once a run: a damaged database would fail every block stored into it.
  CacheDb db;
  const bool usable = SetAsideIfDamaged(path, "the ships database") && db.Open(path, true);
  if (usable) {
    // By block number: rows stored out of order must not hand one block
    // another's version.
    for (const auto& [block, version] : db.BlockVersions()) versions.emplace(block, version);
    db.Close();
  }
  MutexLock lock(g_versionsMutex);
  g_versions = std::move(versions);
  return usable;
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
  // Every block would fail to be stored, each with its own line.
  if (!LoadVersions()) {
    SetFailure("the ships database " + ShipsDbPath(false) + " cannot be used");
    return;
  }
  auto task = std::make_unique<TaskHttp>();
  RawHttp& http = task->http();
  AddressShipsServer(http, server, "/getblocklist", kMaxBlockListBytes, kBlockListDeadline);
  FollowRequest(ShipsServerWatch(), http);
  const std::shared_ptr<std::string> body = task->response();
  http.OnComplete = [body](HttpCli& h) { OnBlockList(h, *body); };
  http.OnError = [](HttpCli& h) {
    SetRequestFailure(h, "block list");
    SayRequestFailed(ShipsServerWatch(), h, "block list");
  };
  TaskManager::Instance().Post(std::move(task));
}

void ShipDbSync::OnBlockList(const HttpCli& http, const std::string& body) {
  if (http.status < 0) return;
  nlohmann::json blocks;
  if (const std::string why = BlockListRefusal(http, body, blocks); !why.empty()) {
    SetRefusal(http, why);
    ShipsServerWatch().Refused(why);
    return;
  }
  ShipsServerWatch().Connected();
  const size_t count = blocks.size();
  for (size_t i = 0; i < count && i <= UINT32_MAX; ++i) {
    if (http.Cancelled()) return;
    const auto block = static_cast<uint32_t>(i);
    DownloadBlock(block, LocalVersion(block), &http.cancel);
  }
}

void ShipDbSync::DownloadBlock(uint32_t block, int64_t version, const std::atomic<bool>* runCancel) {
  const ShipsServer server = GetShipsServer();
  RawHttp http(kRequestTimeoutS);
  AddressShipsServer(http, server, "/getblock?b=" + std::to_string(block) + "&v=" + std::to_string(version),
                     kMaxBlockReplyBytes, kBlockDeadline);
  http.parentCancel = runCancel;
  SourceWatch& watch = ShipsServerWatch();
  FollowRequest(watch, http);
  std::string body;
  http.OnBody = [&body](HttpCli& h, const uint8_t* data, uint32_t count) { KeepBodyPiece(body, h, data, count); };
  bool completed = false;
  http.OnComplete = [&completed](HttpCli&) { completed = true; };
  http.OnError = [block, &watch](HttpCli& h) {
    SetRequestFailure(h, "block " + std::to_string(block));
    SayRequestFailed(watch, h, "block");
  };
  ++g_blocksRequested;
  http.Perform();
  if (!completed) return;
  // An empty 200 reply is the server's word that the block is unchanged.
  bool decoded = body.empty() && http.status == 200;
  if (!body.empty()) OnBlockData(body, block, &decoded, runCancel);
  if (runCancel != nullptr && runCancel->load()) return;  // given up, not refused
  if (decoded) {
    watch.Connected();
    return;
  }
  const std::string why = http.status != 200 ? StatusRefusal("block", http.status) : "block: no ships block";
  SetRefusal(http, "block " + std::to_string(block) + ": " + why);
  watch.Refused(why);
}

bool ShipDbSync::OnBlockData(const std::string& body, uint32_t block, bool* decoded, const std::atomic<bool>* cancel) {
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(body.data()), body.size());
  const auto going = [cancel] { return cancel == nullptr || !cancel->load(); };
  // Read twice, a record at a time, so that no block is ever held whole:
  // once to know it is a block (nothing is kept), then to store it.
  int64_t version = 0;
  const bool isBlock = ReadShipBlock(bytes, ShipBlockSink{[&version](int64_t v) {
                                                            version = v;
                                                            return true;
                                                          },
                                                          [&going](ShipBlock&&) { return going(); }});
  if (decoded != nullptr) *decoded = isBlock;
  if (!isBlock) return false;
  CacheDb db;
  if (!db.Open(ShipsDbPath(true), true)) return false;
  const bool saved = db.SaveShips(version, block, [&](const CacheDb::ShipWriter& write) {
    return ReadShipBlock(bytes, ShipBlockSink{nullptr, [&](ShipBlock&& ship) { return going() && write(ship); }});
  });
  db.Close();
  return saved;
}

uint64_t ShipDbSync::BlocksRequested() { return g_blocksRequested.load(); }

std::string ShipDbSync::LastFailure() {
  MutexLock lock(g_failureMutex);
  return g_failure;
}

}  // namespace Velmar
