#include "net/http_response_parser.h"

#include <http_parser.h>
#include <strings.h>

#include <climits>
#include <string>
#include <string_view>

#include "net/http_cli.h"
#include "net/inflate.h"

namespace Velmar {

namespace {
enum HeaderPhase { kNoHeader = 0, kInName = 1, kInValue = 2 };

// "gzip" (or "x-gzip"), any case, spaces around it ignored.
bool IsGzipCoding(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return (v.size() == 4 && strncasecmp(v.data(), "gzip", 4) == 0) ||
         (v.size() == 6 && strncasecmp(v.data(), "x-gzip", 6) == 0);
}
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
    headersComplete = false;
    keepAlive = false;
    strayBytes = false;
    gzipCoded = false;
    bodyBytes = 0;
    bodyTooLong = false;
    lengthMissing = false;
    gzip.End();
  }

  // Counts a piece of body against the client's bound; false, marking the
  // response refused, when the piece would take it past.
  bool TakeBody(uint64_t count) {
    const uint64_t bound = client.maxBodyBytes;
    if (bound != 0 && (bodyBytes > bound || count > bound - bodyBytes)) {
      bodyTooLong = true;
      return false;
    }
    bodyBytes += count;
    return true;
  }

  static State& Of(http_parser* p) { return *static_cast<State*>(p->data); }

  void FlushPendingHeader() {
    if (strcasecmp(pendingName.c_str(), "Content-Encoding") == 0) gzipCoded = IsGzipCoding(pendingValue);
    if (client.responseHeaders != nullptr) {
      client.responseHeaders->emplace(std::move(pendingName), std::move(pendingValue));
    }
    pendingName.clear();
    pendingValue.clear();
  }

  static int OnHeaderField(http_parser* p, const char* at, size_t length) {
    State& s = Of(p);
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
    if (s.phase == kNoHeader) return 0;
    s.phase = kInValue;
    s.pendingValue.append(at, length);
    return 0;
  }

  static int OnHeadersComplete(http_parser* p) {
    State& s = Of(p);
    if (!s.pendingName.empty() || !s.pendingValue.empty()) s.FlushPendingHeader();
    s.phase = kNoHeader;
    s.headersComplete = true;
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
    // A caller that reads only a whole body of known length has no use for
    // one that announces none: it is refused before a byte of it is taken.
    const bool announced = (p->flags & F_CONTENTLENGTH) != 0 && p->content_length != ULLONG_MAX;
    if (s.client.lengthRequired && p->status_code == 200 && !announced) {
      s.lengthMissing = true;
      return -1;
    }
    // A body announced beyond the bound is refused before a byte of it is
    // taken (a gzip-coded one is counted as it inflates). A 304 or 204 may
    // announce the length of a body it does not carry.
    const bool bodyless = p->status_code == 304 || p->status_code == 204 || p->status_code / 100 == 1;
    if (!s.gzipCoded && !bodyless && announced && !s.TakeBody(p->content_length)) {
      return -1;
    }
    s.bodyBytes = 0;
    if (s.gzipCoded && !s.gzip.Begin()) return -1;
    return 0;
  }

  static int OnBody(http_parser* p, const char* at, size_t length) {
    State& s = Of(p);
    if (length == 0) return 0;
    if (s.gzip.active()) {
      HttpCli& client = s.client;
      bool within = true;
      const bool ok = s.gzip.Feed(reinterpret_cast<const uint8_t*>(at), length, [&](const uint8_t* d, size_t n) {
        within = s.TakeBody(n);
        if (within && client.OnBody) client.OnBody(client, d, static_cast<uint32_t>(n));
        return within;
      });
      // Bytes after the end of the stream are no part of the body.
      return ok && within && s.gzip.trailingBytes() == 0 ? 0 : -1;
    }
    if (!s.TakeBody(length)) return -1;
    if (!s.client.OnBody) return 0;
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
    if (s.gzip.active()) {
      // A body cut short inside the stream is no response; an empty one
      // (204, 304) carries nothing to inflate.
      if (s.gzip.fed() && !s.gzip.ended()) return -1;
      if (s.client.contentLength >= 0)
        s.client.contentLength = static_cast<int32_t>(static_cast<uint32_t>(s.gzip.total()));
      s.gzip.End();
    }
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
  bool headersComplete = false;
  bool keepAlive = false;
  bool strayBytes = false;
  bool gzipCoded = false;  // the response's Content-Encoding is gzip
  uint64_t bodyBytes = 0;  // body bytes taken so far (inflated)
  bool bodyTooLong = false;
  bool lengthMissing = false;
  StreamInflater gzip{StreamInflater::Wrapper::kGzip};
};

HttpResponseParser::HttpResponseParser(HttpCli& client) : state_(std::make_unique<State>(client)) { state_->Reset(); }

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
  const size_t used = http_parser_execute(&s.parser, &s.settings, reinterpret_cast<const char*>(data), count);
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

bool HttpResponseParser::HeadersComplete() const { return state_->headersComplete; }

uint64_t HttpResponseParser::BodyBytes() const { return state_->bodyBytes; }

bool HttpResponseParser::BodyTooLong() const { return state_->bodyTooLong; }

bool HttpResponseParser::LengthMissing() const { return state_->lengthMissing; }

bool HttpResponseParser::ConnectionReusable() const {
  return state_->complete && state_->keepAlive && !state_->strayBytes;
}

}  // namespace Velmar
