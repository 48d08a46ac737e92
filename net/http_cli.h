#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/bounded_append.h"

namespace Velmar {

// The request method of an HTTP client. A value outside this list sends an
// empty method word.
enum class HttpMethod : uint8_t {
  kGet = 0,
  kPost = 1,
  kHead = 2,
  kPut = 3,
  kDelete = 4,
  kOptions = 5,
  kPatch = 6,
};

// Returns the method word ("GET", ...), empty for an unknown value.
const char* HttpMethodWord(HttpMethod method);

// The slowest a ship's link still moves: a reply is given one second for
// every this many bytes it announces or brings, and a reply under way must
// keep this pace.
inline constexpr uint64_t kSlowLinkBytesPerS = 1024;

// How long a request may take as a whole, from Perform to the last byte of
// its reply (name lookup, connect, request and reply): baseS, one second
// more for every kSlowLinkBytesPerS bytes of the reply (its announced
// length, or what has come of one that announces none), never more than
// longestS. A reply that keeps trickling slower than that stalls. A request
// with a deadline is held to the link's pace as well: once its reply has
// begun, every span of its idle time-out must bring kSlowLinkBytesPerS
// bytes a second or end it (ReplyPace), so a trickle stalls long before its
// deadline. Each kind of request has its own, fitted to what it fetches.
struct HttpDeadline {
  uint32_t baseS = 0;  // 0: no deadline
  uint32_t longestS = 0;

  // Returns the seconds allowed for a reply of replyBytes; 0 for none.
  constexpr uint32_t AllowedS(uint64_t replyBytes) const {
    if (baseS == 0) return 0;
    const uint64_t allowed = baseS + replyBytes / kSlowLinkBytesPerS;
    const uint64_t longest = longestS < baseS ? baseS : longestS;
    return static_cast<uint32_t>(allowed < longest ? allowed : longest);
  }
};

// One HTTP request and what its response delivered. The caller fills the
// request fields and callbacks, then calls Perform once on a worker thread; the
// outcome arrives through the callbacks (on that thread) and the status fields.
// Only the cancel flag may be touched from another thread while Perform runs.
class HttpCli {
 public:
  using Event = std::function<void(HttpCli&)>;
  using BodyPiece = std::function<void(HttpCli&, const uint8_t* data, uint32_t count)>;
  using HeaderMap = std::multimap<std::string, std::string>;

  virtual ~HttpCli() = default;

  // Blocks until the request has completed, failed or been cancelled. Exactly
  // one of OnComplete and OnError is called (when set) before it returns.
  virtual void Perform() = 0;

  // Called when the response headers are complete.
  Event OnHeaders;
  // Called for each piece of body (chunked bodies de-chunked, gzip-encoded
  // ones inflated; a damaged or cut-short gzip body fails the request); never
  // with a count of 0.
  BodyPiece OnBody;
  // Called once when the request fails or is cancelled.
  Event OnError;
  // Called once when the whole response has arrived.
  Event OnComplete;

  bool tls = false;
  HttpMethod method = HttpMethod::kGet;
  std::string host = "127.0.0.1";
  // Sent as it is: path and query.
  std::string path = "/";
  uint16_t port = 80;
  // Names compared exactly, case included.
  std::unordered_map<std::string, std::string> requestHeaders;
  std::vector<uint8_t> requestBody;

  // -1 until a response's headers have been parsed.
  int32_t status = -1;
  // Why the request failed, in a few words ("connection refused", "unknown
  // host", ...), set before OnError; empty otherwise.
  std::string failure;
  // Low 32 bits of the response's Content-Length; -1 when it has none. For
  // a gzip-encoded body, once complete, the length of the inflated body, so
  // that a caller comparing it with what arrived sees the bytes it was given.
  int32_t contentLength = -1;
  // Caller-owned; when set, response headers are collected into it (names as
  // received, duplicates kept). Null means they are not collected.
  HeaderMap* responseHeaders = nullptr;
  // The most body bytes the request takes, counted as OnBody is given them
  // (inflated); 0 for no bound. A response that announces a longer body, or
  // brings one, fails while it arrives: OnBody never sees a byte beyond the
  // bound, the connection is closed and failure says so.
  uint64_t maxBodyBytes = 0;
  // Set when only a whole body of known length is of use: a 200 response
  // that announces no Content-Length (chunked, or ended by the close) is
  // refused at its headers, before a byte of its body is taken, and failure
  // says "reply without a length".
  bool lengthRequired = false;
  // The request's whole deadline; none by default.
  HttpDeadline deadline;
  // Set with failure when the server had sent bytes of a reply before the
  // request failed (one that is no HTTP, or cut short): it answers wrongly,
  // rather than cannot be reached.
  bool replied = false;
  // Set with failure when the deadline passed while the server held the
  // connection (a reply that never comes or is not complete in time), when
  // the reply fell below the link's pace ("reply slower than 1 KiB/s for
  // 15 s (41 of 60000 bytes)"), or when a reply that had begun fell silent
  // ("nothing received for 30 s (1018 of 4000 bytes)"): it stalls, rather
  // than cannot be reached. Every client says it the same way
  // (SayRequestFailed, RequestFailureText).
  bool stalled = false;
  // Set from any thread to abandon the request.
  std::atomic<bool> cancel{false};
  // The cancel flag of the request or task this request is made for, when
  // it makes several one after another; set, it abandons this one too.
  const std::atomic<bool>* parentCancel = nullptr;

  // True once the request is to be abandoned (its flag or its parent's).
  bool Cancelled() const { return cancel.load() || (parentCancel != nullptr && parentCancel->load()); }
};

// Appends a piece of a reply's body to what the caller keeps of it (a
// std::string or std::vector<uint8_t>): room for the announced length is
// made once, within the request's bound, and the kept bytes never grow past
// the bound by doubling. Every caller that keeps a body in memory keeps it
// this way.
template <class Bytes>
void KeepBodyPiece(Bytes& kept, const HttpCli& http, const uint8_t* data, uint32_t count) {
  const auto bound = static_cast<size_t>(http.maxBodyBytes);
  if (kept.empty() && http.contentLength > 0) {
    const auto announced = static_cast<size_t>(http.contentLength);
    ReserveBounded(kept, bound != 0 ? std::min(announced, bound) : announced, bound);
  }
  AppendBounded(kept, data, count, bound);
}

}  // namespace Velmar
