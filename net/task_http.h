#pragma once

#include <memory>
#include <string>

#include "net/async_task.h"
#include "net/raw_http.h"

namespace Velmar {

// A task that performs one HTTP request (kind 0, no limit). It owns its client,
// made with a 30 s time-out; every body piece is appended to the shared response
// text (KeepBodyPiece: within the client's bound). The creator sets the
// client's host, port, path and OnComplete, and reads the text when the
// request has completed.
class TaskHttp : public TaskBase {
 public:
  TaskHttp();
  ~TaskHttp() override;

  RawHttp& http() { return *http_; }
  const std::shared_ptr<std::string>& response() const { return response_; }

 private:
  std::unique_ptr<RawHttp> http_;
  std::shared_ptr<std::string> response_;
};

}  // namespace Velmar
