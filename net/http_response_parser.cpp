#include "net/http_response_parser.h"

#include <http_parser.h>

#include <climits>
#include <string>

#include "net/http_cli.h"

namespace Velmar {

namespace {
enum HeaderPhase { kNoHeader = 0, kInName = 1, kInValue = 2 };
}  // namespace

struct HttpResponseParser::State {
  explicit State(HttpCli& c) : client(c) {
    settings.on_header_field = &OnHeaderField;
    settings.on_header_value = &OnHeaderValue;
    settings.on_headers_complete = &OnHeadersComplete;
    settings.on_body = &OnBody;
    settings.on_message_complete = &OnMessageComplete;
  }

  void Reset() {
    http_parser_init(&parser, HTTP_RESPONSE);
    parser.data = this;
    phase = kNoHeader;
    pendingName.clear();
    pendingValue.clear();
    complete = false;
    receivedAny = false;
    keepAlive = false;
    strayBytes = false;
  }

  static State& Of(http_parser* p) { return *static_cast<State*>(p->data); }

  void FlushPendingHeader() {
    client.responseHeaders->emplace(std::move(pendingName), std::move(pendingValue));
    pendingName.clear();
    pendingValue.clear();
  }

  static int OnHeaderField(http_parser* p, const char* at, size_t length) {
    State& s = Of(p);
    if (s.client.responseHeaders == nullptr) return 0;
    if (s.phase != kInName) {
      if (s.phase == kInValue) s.FlushPendingHeader();
      s.phase = kInName;
      s.pendingName.clear();
      s.pendingValue.clear();
    }
    s.pendingName.append(at, length);
    return 0;
  }

  static int OnHeaderValue(http_parser* p, const char* at, size_t length) {
    State& s = Of(p);
    if (s.client.responseHeaders == nullptr || s.phase == kNoHeader) return 0;
    s.phase = kInValue;
    s.pendingValue.append(at, length);
    return 0;
  }

  static int OnHeadersComplete(http_parser* p) {
    State& s = Of(p);
    if (s.client.responseHeaders != nullptr) {
      if (!s.pendingName.empty() || !s.pendingValue.empty()) s.FlushPendingHeader();
      s.phase = kNoHeader;
    }
    if (p->status_code != 0) s.client.status = static_cast<int32_t>(p->status_code);
    if ((p->flags & F_CONTENTLENGTH) != 0 && p->content_length != ULLONG_MAX) {
      s.client.contentLength = static_cast<int32_t>(static_cast<uint32_t>(p->content_length));
    }
    if (s.client.OnHeaders) s.client.OnHeaders(s.client);
    // A HEAD response has no body whatever its headers announce: tell the
    // parser so, and the response is complete here.
    if (s.client.method == HttpMethod::kHead) {
      s.complete = true;
      return 1;
    }
    return 0;
  }

  static int OnBody(http_parser* p, const char* at, size_t length) {
    State& s = Of(p);
    if (!s.client.OnBody || length == 0) return 0;
    // http-parser hands at most what one execute call was given, which our
    // callers keep far below 4 GiB; split anyway rather than truncate.
    while (length > 0) {
      const uint32_t piece = length > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(length);
      s.client.OnBody(s.client, reinterpret_cast<const uint8_t*>(at), piece);
      at += piece;
      length -= piece;
    }
    return 0;
  }

  static int OnMessageComplete(http_parser* p) {
    State& s = Of(p);
    s.complete = true;
    s.keepAlive = http_should_keep_alive(p) != 0;
    // Stop here: whatever follows belongs to no request of ours.
    http_parser_pause(p, 1);
    return 0;
  }

  HttpCli& client;
  http_parser parser{};
  http_parser_settings settings{};
  int phase = kNoHeader;
  std::string pendingName;
  std::string pendingValue;
  bool complete = false;
  bool receivedAny = false;
  bool keepAlive = false;
  bool strayBytes = false;
};

HttpResponseParser::HttpResponseParser(HttpCli& client) : state_(std::make_unique<State>(client)) {
  state_->Reset();
}

HttpResponseParser::~HttpResponseParser() = default;

void HttpResponseParser::Reset() { state_->Reset(); }

bool HttpResponseParser::Feed(const uint8_t* data, size_t count) {
  State& s = *state_;
  if (count == 0) return true;
  s.receivedAny = true;
  if (s.complete) {
    s.strayBytes = true;
    return true;
  }
  const size_t used =
      http_parser_execute(&s.parser, &s.settings, reinterpret_cast<const char*>(data), count);
  if (s.complete) {
    if (used < count) s.strayBytes = true;
    return true;
  }
  return used == count && HTTP_PARSER_ERRNO(&s.parser) == HPE_OK && s.parser.upgrade == 0;
}

bool HttpResponseParser::FinishStream() {
  State& s = *state_;
  if (s.complete) return true;
  http_parser_execute(&s.parser, &s.settings, nullptr, 0);
  if (s.complete) {
    // A body that ended with the close leaves nothing to reuse.
    s.keepAlive = false;
    return true;
  }
  return HTTP_PARSER_ERRNO(&s.parser) == HPE_OK;
}

bool HttpResponseParser::Complete() const { return state_->complete; }

bool HttpResponseParser::ReceivedAny() const { return state_->receivedAny; }

bool HttpResponseParser::ConnectionReusable() const {
  return state_->complete && state_->keepAlive && !state_->strayBytes;
}

}  // namespace Velmar
