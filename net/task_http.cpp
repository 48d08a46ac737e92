/*
 * Wires a task's run, cancel and cancel-check callbacks to one heap-allocated HTTP client; the raw
 * pointers they capture stay valid because the task holds both client and text.
 */
#include "net/task_http.h"

namespace Velmar {

namespace {
constexpr uint32_t kRequestTimeoutS = 30;
}  // namespace

TaskHttp::TaskHttp() : http_(std::make_unique<RawHttp>(kRequestTimeoutS)), response_(std::make_shared<std::string>()) {
  client = http_.get();
  RawHttp* h = http_.get();
  run = [h] { h->Perform(); };
  cancel = [h] { h->cancel.store(true); };
  isCancelled = [h] { return h->cancel.load(); };
  std::string* text = response_.get();
  http_->OnBody = [text](HttpCli& h, const uint8_t* data, uint32_t count) { KeepBodyPiece(*text, h, data, count); };
}

TaskHttp::~TaskHttp() = default;

}  // namespace Velmar
