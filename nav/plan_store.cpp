#include "nav/plan_store.h"

#include <atomic>
#include <utility>

#include "core/mutex.h"
#include "net/source_watch.h"
#include "net/biz_client.h"
#include "net/workspace.h"

namespace Velmar {

namespace {

constexpr char kPlanPassword[] = "qormvt8457";
constexpr int32_t kWorkspaceReady = 2;

Mutex g_planMutex;
PlanDocument g_document GUARDED_BY(g_planMutex);
bool g_documentRead GUARDED_BY(g_planMutex) = true;  // the last message read as a document
std::string g_space GUARDED_BY(g_planMutex);
PlanServer g_planServer GUARDED_BY(g_planMutex);
PlanServer g_clientServer GUARDED_BY(g_planMutex);  // where the client connects
std::atomic<uint64_t> g_changes{0};

// Replaced only on the UI thread; the network thread reaches the document
// through OnPlanMessage, never through this pointer.
std::shared_ptr<BizClient> g_client;

// Both connections of the client go to the one server: the watch tells
// each change of it once. The server counts as connected once it answers
// right, so that a server that takes connections but answers nothing, or
// only errors, is never said to be connected.
void WatchLinks(BizClient& client) {
  SourceWatch& watch = PlanServerWatch();
  const auto follow = [&watch](const std::string& host, uint16_t port) { watch.Follow(TcpSourceName(host, port)); };
  client.linkEvents.attempt = [&watch] { watch.Attempt(); };
  client.linkEvents.answered = [&watch, follow](const std::string& host, uint16_t port) {
    follow(host, port);
    watch.Connected();
  };
  client.linkEvents.unreachable = [&watch, follow](const std::string& host, uint16_t port, const std::string& why) {
    follow(host, port);
    watch.Unreachable(why);
  };
  client.linkEvents.lost = [&watch, follow](const std::string& host, uint16_t port, const std::string& why) {
    follow(host, port);
    watch.Lost(why);
  };
  client.linkEvents.refused = [&watch, follow](const std::string& host, uint16_t port, const std::string& why) {
    follow(host, port);
    watch.Refused(why);
  };
}

}  // namespace

SourceWatch& PlanServerWatch() {
  // Never destroyed: the network thread may still tell it something at exit.
  static SourceWatch& watch = *new SourceWatch("plan server", false);
  return watch;
}

void SetPlanServer(const PlanServer& server) {
  MutexLock lock(g_planMutex);
  g_planServer = server;
}

void DropBizClient() {
  // Dropping the last owner stops the client's connections first.
  std::shared_ptr<BizClient> old = std::move(g_client);
  if (old) old->StopRedis();
  old.reset();
  // The program closed the connections: nothing more to say of them.
  PlanServerWatch().Stop();
  MutexLock lock(g_planMutex);
  g_document.Clear();
  g_documentRead = true;
  g_space.clear();
}

void UpdateBizClientFor(int32_t workspaceState, const std::string& spaceName) {
  if (workspaceState != kWorkspaceReady) {
    DropBizClient();
    return;
  }
  PlanServer server;
  {
    MutexLock lock(g_planMutex);
    server = g_planServer;
    if (g_client && g_space == spaceName && g_clientServer == server) return;
  }
  DropBizClient();
  if (spaceName.empty() || server.host.empty()) return;
  auto client = std::make_shared<BizClient>();
  // Installed before the connections start, so the first document is not
  // missed.
  client->value = [](std::string_view text) { return OnPlanMessage(text); };
  PlanServerWatch().Start(TcpSourceName(server.host, server.port));
  WatchLinks(*client);
  client->StartRedis(server.host, kPlanPassword, {spaceName}, server.port);
  g_client = std::move(client);
  MutexLock lock(g_planMutex);
  g_space = spaceName;
  g_clientServer = server;
}

void UpdateBizClient() {
  Workspace& w = Workspace::Instance();
  UpdateBizClientFor(w.state(), w.spaceName());
}

std::string OnPlanMessage(std::string_view text) {
  PlanDocument doc;
  std::string why;
  const PlanRead read = ReadPlanDocument(text, doc, why);
  if (read == PlanRead::kNotJson) return "a bulk string that is not JSON";
  if (read == PlanRead::kRefused) return why;
  {
    MutexLock lock(g_planMutex);
    g_document = std::move(doc);
    g_documentRead = read == PlanRead::kRead;
  }
  ++g_changes;
  return read == PlanRead::kRead ? std::string() : "JSON that is not a plan document";
}

PlanDocument GetSpaceDocument() {
  MutexLock lock(g_planMutex);
  return g_document;
}

std::string SubscribedSpace() {
  MutexLock lock(g_planMutex);
  return g_space;
}

std::shared_ptr<BizClient> CurrentBizClient() { return g_client; }

uint64_t PlanDocumentChanges() { return g_changes.load(); }

std::string SpaceDocumentLine() {
  MutexLock lock(g_planMutex);
  return PlanDocumentJson(g_document, g_documentRead);
}

}  // namespace Velmar
