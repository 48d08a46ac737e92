#include "net/cloud_config_task.h"

#include "core/kv_table.h"
#include "net/cloud_config.h"
#include "net/source_watch.h"

namespace Velmar {

namespace {

constexpr uint32_t kRequestTimeoutS = 30;
constexpr const char* kAsked = "configuration document";

// Why a complete reply is not a document to take; empty when it is one.
std::string ReplyRefusal(const HttpCli& h, size_t bodyBytes) {
  if (h.status != 200) return StatusRefusal(kAsked, h.status);
  if (h.contentLength < 0) return std::string(kAsked) + ": reply without a length";
  if (static_cast<uint64_t>(h.contentLength) != bodyBytes) {
    return std::string(kAsked) + ": " + std::to_string(bodyBytes) + " bytes where " + std::to_string(h.contentLength) +
           " were announced";
  }
  return {};
}

}  // namespace

SourceWatch& CloudConfigWatch() {
  // Never destroyed: a task worker may still tell it something at exit.
  static SourceWatch& watch = *new SourceWatch("configuration server", false, SourceWatch::Kind::kRequests);
  return watch;
}

CloudConfigTask::CloudConfigTask(CloudConfig& config, std::string host, uint16_t port)
    : config_(config), http_(kRequestTimeoutS), sentEtag_(config.etag()), sentLastModified_(config.lastModified()) {
  http_.host = std::move(host);
  http_.port = port;
}

void CloudConfigTask::Run() {
  done_ = false;
  etag_.clear();
  lastModified_.clear();
  body_.clear();
  http_.path = std::string(kCloudConfigPath);
  http_.requestHeaders["Host"] = HostHeaderValue(http_.host, http_.port, http_.tls);
  if (!sentEtag_.empty()) http_.requestHeaders["If-None-Match"] = sentEtag_;
  if (!sentLastModified_.empty()) http_.requestHeaders["If-Modified-Since"] = sentLastModified_;
  http_.responseHeaders = &responseHeaders_;
  http_.maxBodyBytes = kMaxCloudConfigBytes;
  http_.deadline = kCloudConfigDeadline;
  // Only a whole document of its announced length is taken: one that
  // announces none is refused before its body is kept.
  http_.lengthRequired = true;
  http_.OnBody = [this](HttpCli& h, const uint8_t* data, uint32_t count) { KeepBodyPiece(body_, h, data, count); };
  FollowRequest(CloudConfigWatch(), http_);
  http_.OnError = [](HttpCli& h) { SayRequestFailed(CloudConfigWatch(), h, kAsked); };
  http_.OnComplete = [this](HttpCli& h) {
    // Only a whole document counts: a 304 (the document in use is current),
    // another status, a reply without a length or one of the wrong length
    // changes nothing.
    if (h.status == 304) {
      CloudConfigWatch().Connected();
      return;
    }
    if (const std::string why = ReplyRefusal(h, body_.size()); !why.empty()) {
      CloudConfigWatch().Refused(why);
      return;
    }
    done_ = true;
    // Names are matched exactly, as the server spells them.
    if (auto e = responseHeaders_.find("ETag"); e != responseHeaders_.end()) etag_ = e->second;
    if (auto m = responseHeaders_.find("Last-Modified"); m != responseHeaders_.end()) {
      lastModified_ = m->second;
    }
  };
  http_.Perform();
}

void CloudConfigTask::Complete() {
  if (!done_) return;
  if (std::string why; !config_.Parse(etag_, lastModified_, body_, &why)) {
    CloudConfigWatch().Refused(std::string(kAsked) + ": " + why);
    return;
  }
  CloudConfigWatch().Connected();
  const std::vector<uint8_t> record = CloudConfig::BuildRecord(etag_, lastModified_, body_);
  SettingsStore().SetBinary(kCloudConfigKey, record.data(), record.size());  // a failed write is not reported
  config_.changed.Emit();
}

}  // namespace Velmar
