#include "view/web_map_task.h"

#include <algorithm>
#include <random>
#include <string>

#include "core/clock.h"
#include "core/file_util.h"
#include "core/text_util.h"
#include "core/time_util.h"
#include "net/raw_http.h"
#include "net/source_watch.h"
#include "platform/picture_decoder.h"
#include "view/web_map.h"

namespace Velmar {
namespace {

constexpr uint32_t kRequestTimeoutS = 15;

const std::string& PickSubdomain(const std::vector<std::string>& subdomains) {
  thread_local std::minstd_rand engine{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, subdomains.size() - 1);
  return subdomains[pick(engine)];
}

// The reply's media type for the log ("text/html"), without parameters.
std::string MediaTypeOf(const HttpCli::HeaderMap& headers) {
  constexpr size_t kMostShown = 64;
  for (const auto& [rawName, value] : headers) {
    std::string name = rawName;
    ToLowerInPlace(name);
    if (name != "content-type") continue;
    std::string type = value.substr(0, std::min(value.find(';'), kMostShown));
    while (!type.empty() && type.back() == ' ') type.pop_back();
    return type.empty() ? "no media type" : type;
  }
  return "no media type";
}

bool IsTilePicture(const std::vector<uint8_t>& body) {
  DecodedPicture picture;
  return DecodePicture(body.data(), body.size(), picture, kMaxTileSidePx);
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
  client->OnBody = [this](HttpCli& h, const uint8_t* data, uint32_t count) { KeepBodyPiece(body_, h, data, count); };
  client->OnComplete = [this](HttpCli&) { done_ = true; };
  MutexLock lock(clientMutex_);
  client_ = std::move(client);
  return true;
}

void WebMapTask::Run() {
  done_ = false;
  answer_ = Answer::kNone;
  refusal_.clear();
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
    if (!ExpandTilePath(map_->def.pathTemplate, key_, client_->path)) {
      // Nothing can be asked of a map whose template is wrong (said when it
      // was registered); asking again would not mend it.
      cancelled_.store(true);
      return;
    }
    // A cancel that came before the client existed stops the request here.
    if (cancelled_.load()) client_->cancel.store(true);
    client = client_.get();
  }
  if (client->cancel.load()) return;
  askedAtMs_ = GetClock().SteadyMs();
  client->Perform();
  if (done_) Judge(client->status);
}

void WebMapTask::Judge(int32_t status) {
  if (status == 304) {
    answer_ = Answer::kNotModified;
    return;
  }
  if (status != 200) {
    // A redirect is not followed: the tiles come from the server the
    // deployment names, or not at all.
    answer_ = Answer::kRefused;
    refusal_ = StatusRefusal("tile", status);
    return;
  }
  TileRecord record;
  record.FromResponse(responseHeaders_, NowSeconds());
  if (map_->def.blankEtags.count(record.etag) != 0) {
    answer_ = Answer::kBlank;
  } else if (IsTilePicture(body_)) {
    answer_ = Answer::kPicture;
  } else {
    // A page of the wrong kind (a portal's or a proxy's) is stored nowhere.
    answer_ = Answer::kRefused;
    refusal_ = "tile: not a tile picture (" + MediaTypeOf(responseHeaders_) + ", " + ByteCountText(body_.size()) + ")";
  }
}

bool WebMapTask::StoreAnswer() {
  const int64_t now = NowSeconds();
  TileRecord record;
  switch (answer_) {
    case Answer::kPicture:
      record.FromResponse(responseHeaders_, now);
      record.data = std::move(body_);
      map_->PutTile(key_, record, true);
      return true;
    case Answer::kBlank:
      record.FromResponse(responseHeaders_, now);
      map_->PutTile(key_, record, false);
      return true;
    case Answer::kNotModified:
      // The record may have gone meanwhile (removed as damaged).
      if (!map_->GetTile(key_, record)) return false;
      record.FromResponse(responseHeaders_, now);
      map_->PutTile(key_, record, false);
      return true;
    case Answer::kNone:
    case Answer::kRefused: break;
  }
  return true;
}

void WebMapTask::SayOutcome() {
  SourceWatch& watch = TileServerWatch();
  // A request the server's bad moment held (a reply trickling since before
  // it answered well again) ends after that answer: its failure is old news,
  // and said then it would tell of a server that fails anew.
  const bool outdated = map_->AnsweredSince(askedAtMs_);
  MutexLock lock(clientMutex_);
  // No client, or one whose path could not be made: nothing was asked.
  if (!client_ || (!done_ && client_->failure.empty())) return;
  watch.Follow(HttpSourceName(map_->def.host, map_->def.port, map_->def.useTls));
  if (!done_) {
    if (!outdated) SayRequestFailed(watch, *client_, "tile");
    return;
  }
  if (refusal_.empty() || !outdated) SayAnswered(watch, refusal_);
}

void WebMapTask::Complete() {
  if (!map_) return;
  SayOutcome();
  if (answer_ == Answer::kNone || answer_ == Answer::kRefused) {
    map_->TileFailed(key_, askedAtMs_);
  } else {
    map_->TileAnswered(key_, !StoreAnswer());
  }
  map_->ForgetWaiting(key_);
}

}  // namespace Velmar
