#include "view/web_map_task.h"

#include <random>
#include <string>

#include "core/time_util.h"
#include "net/raw_http.h"
#include "net/source_watch.h"
#include "view/web_map.h"

namespace Velmar {
namespace {

constexpr uint32_t kRequestTimeoutS = 15;

const std::string& PickSubdomain(const std::vector<std::string>& subdomains) {
  thread_local std::minstd_rand engine{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, subdomains.size() - 1);
  return subdomains[pick(engine)];
}

}  // namespace

SourceWatch& TileServerWatch() {
  // Never destroyed: a completion may still tell it something at exit.
  static SourceWatch& watch = *new SourceWatch("tile server", false, SourceWatch::Kind::kRequests);
  return watch;
}

WebMapTask::WebMapTask(std::shared_ptr<WebMap> map, TileKey key) : map_(std::move(map)), key_(key) {
  if (map_) tag = map_->id;
}

WebMapTask::~WebMapTask() = default;

int32_t WebMapTask::Kind() const { return kWebMapTaskKind; }

uint32_t WebMapTask::MaxConcurrent() const { return uint32_t(WebMapManager::Instance().maxDownloads); }

bool WebMapTask::SameAs(const AsyncTask* other) const {
  if (!map_ || other == nullptr || other->Kind() != Kind()) return false;
  const auto* task = static_cast<const WebMapTask*>(other);
  return task->map_ == map_ && task->key_ == key_;
}

void WebMapTask::Cancel() {
  cancelled_.store(true);
  MutexLock lock(clientMutex_);
  if (client_) client_->cancel.store(true);
}

bool WebMapTask::PrepareClient() {
  const WebMapDef& def = map_->def;
  if (def.host.empty() || def.pathTemplate.empty()) return false;
  auto client = std::make_unique<RawHttp>(kRequestTimeoutS);
  client->host = def.subdomains.empty() ? def.host : PickSubdomain(def.subdomains) + "." + def.host;
  client->port = def.port;
  client->tls = def.useTls;
  client->requestHeaders = def.headers;
  TileRecord stored;
  if (map_->GetTile(key_, stored)) {
    if (!stored.etag.empty()) client->requestHeaders["If-None-Match"] = stored.etag;
    if (stored.lastModified >= 0) {
      client->requestHeaders["If-Modified-Since"] = FormatTime(stored.lastModified, "%a, %d %b %Y %H:%M:%S GMT", false);
    }
  }
  if (client->requestHeaders.count("Host") == 0) {
    client->requestHeaders["Host"] = HostHeaderValue(client->host, client->port, client->tls);
  }
  client->responseHeaders = &responseHeaders_;
  client->maxBodyBytes = kMaxTileBytes;
  client->deadline = kTileDeadline;
  client->OnBody = [this](HttpCli&, const uint8_t* data, uint32_t count) {
    if (data != nullptr && count != 0) body_.insert(body_.end(), data, data + count);
  };
  client->OnComplete = [this](HttpCli&) { done_ = true; };
  MutexLock lock(clientMutex_);
  client_ = std::move(client);
  return true;
}

void WebMapTask::Run() {
  done_ = false;
  body_.clear();
  responseHeaders_.clear();
  if (!map_ || !PrepareClient()) {
    // Nothing to ask: the task ends as cancelled, without completion.
    cancelled_.store(true);
    return;
  }
  RawHttp* client = nullptr;
  {
    MutexLock lock(clientMutex_);
    if (!ExpandTilePath(map_->def.pathTemplate, key_, client_->path)) return;
    // A cancel that came before the client existed stops the request here.
    if (cancelled_.load()) client_->cancel.store(true);
    client = client_.get();
  }
  if (client->cancel.load()) return;
  client->Perform();
}

void WebMapTask::StoreAnswer() {
  int32_t status = -1;
  {
    MutexLock lock(clientMutex_);
    status = client_->status;
  }
  const int64_t now = NowSeconds();
  if (status == 200 && !body_.empty()) {
    TileRecord record;
    record.FromResponse(responseHeaders_, now);
    if (map_->def.blankEtags.count(record.etag) != 0) {
      map_->PutTile(key_, record, false);
      return;
    }
    record.data = std::move(body_);
    map_->PutTile(key_, record, true);
  } else if (status == 304) {
    TileRecord record;
    if (!map_->GetTile(key_, record)) return;
    record.FromResponse(responseHeaders_, now);
    map_->PutTile(key_, record, false);
  }
}

void WebMapTask::SayOutcome() {
  SourceWatch& watch = TileServerWatch();
  MutexLock lock(clientMutex_);
  // No client, or one whose path could not be made: nothing was asked.
  if (!client_ || (!done_ && client_->failure.empty())) return;
  watch.Follow(HttpSourceName(map_->def.host, map_->def.port, map_->def.useTls));
  if (!done_) {
    SayRequestFailed(watch, *client_, "tile");
    return;
  }
  const int32_t status = client_->status;
  SayAnswered(watch, status == 200 || status == 304 ? std::string() : StatusRefusal("tile", status));
}

void WebMapTask::Complete() {
  if (!map_) return;
  SayOutcome();
  bool haveClient = false;
  {
    MutexLock lock(clientMutex_);
    haveClient = client_ != nullptr;
  }
  if (done_ && haveClient) {
    StoreAnswer();
  } else {
    WebMapManager::Instance().retryPending = true;
  }
  map_->ForgetWaiting(key_);
}

}  // namespace Velmar
