#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "net/async_task.h"
#include "net/raw_http.h"

namespace Velmar {

class CloudConfig;
class SourceWatch;

// The longest configuration document taken: a few kilobytes of service
// entries; a longer reply is refused while it arrives.
inline constexpr uint64_t kMaxCloudConfigBytes = uint64_t{1} << 20;
// How long the request may take as a whole on a slow link (HttpDeadline):
// 45 s, longer for a longer document, at most 5 minutes.
inline constexpr HttpDeadline kCloudConfigDeadline{45, 5 * 60};

// Says in the log how the configuration server fares ("configuration server
// http://host:port answers", "cannot be reached: why", "answers wrongly:
// why"), once per change.
SourceWatch& CloudConfigWatch();

// Fetches the configuration document (plain HTTP GET of "/cloudconfig.json")
// with the conditional headers of the document in use, and on a complete 200
// reply takes it, stores its record in the settings store and emits the
// configuration's changed signal. What the server did is told to
// CloudConfigWatch. Kind 6, no limit.
class CloudConfigTask : public AsyncTask {
 public:
  static constexpr int32_t kKind = 6;

  // REQUIRES: made on the UI thread (it copies the entity tag and date of the
  // document in use); config outlives the task.
  CloudConfigTask(CloudConfig& config, std::string host, uint16_t port);

  int32_t Kind() const override { return kKind; }
  uint32_t MaxConcurrent() const override { return 0; }
  void Cancel() override { http_.cancel.store(true); }
  bool IsCancelled() const override { return http_.cancel.load(); }
  void Run() override;
  void Complete() override;

 private:
  CloudConfig& config_;
  RawHttp http_;
  const std::string sentEtag_;
  const std::string sentLastModified_;
  HttpCli::HeaderMap responseHeaders_;
  // Written by Run, read by Complete once Run has returned.
  bool done_ = false;
  std::string etag_;
  std::string lastModified_;
  std::string body_;
};

}  // namespace Velmar
