#include "net/raw_http.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>
#include <strings.h>

#include "core/clock.h"
#include "core/file_util.h"
#include "net/conn_pool.h"
#include "net/dns_cache.h"
#include "net/http_response_parser.h"
#include "net/reply_pace.h"
#include "net/ssl_session.h"

namespace Velmar {

namespace {

// At most this many bytes are sent and received per exchange step.
constexpr size_t kStepBytes = 1024;
// How long one wait for the socket lasts; cancellation is seen at this pace.
constexpr int kWaitStepMs = 10;
// Resends after a connection ended before any response byte arrived.
constexpr int kMaxResends = 1;

int64_t NowMs() { return GetClock().SteadyMs(); }

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

bool WouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

// Waits up to one step for the socket to become ready for `events`.
void WaitStep(int socket, short events) {
  pollfd pfd{socket, events, 0};
  ::poll(&pfd, 1, kWaitStepMs);
}

// A reused connection is alive when a non-blocking read finds nothing to read:
// data, an end of stream or an error all mean the server has dropped it.
bool ProbeAlive(int socket) {
  uint8_t scratch[kStepBytes];
  const ssize_t n = ::recv(socket, scratch, sizeof scratch, MSG_DONTWAIT);
  return n < 0 && WouldBlock(errno);
}

// Ends the calling worker's TLS-library thread state when an HTTPS request returns.
struct TlsThreadRelease {
  bool active;
  ~TlsThreadRelease() {
    if (active) SSLSession::ReleaseThreadState();
  }
};

}  // namespace

const char* HttpMethodWord(HttpMethod method) {
  switch (method) {
    case HttpMethod::kGet: return "GET";
    case HttpMethod::kPost: return "POST";
    case HttpMethod::kHead: return "HEAD";
    case HttpMethod::kPut: return "PUT";
    case HttpMethod::kDelete: return "DELETE";
    case HttpMethod::kOptions: return "OPTIONS";
    case HttpMethod::kPatch: return "PATCH";
  }
  return "";
}

std::string HostHeaderValue(const std::string& host, uint16_t port, bool tls) {
  std::string value = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (port != (tls ? 443 : 80)) value += ":" + std::to_string(port);
  return value;
}

std::string BodyLimitFailure(uint64_t maxBodyBytes) {
  return "reply of more than " + ByteCountText(maxBodyBytes) + " refused";
}

RawHttp::RawHttp(uint32_t timeoutS) : timeoutS_(timeoutS) {}

std::string RawHttp::BuildRequestText() const {
  std::string text;
  text.reserve(256 + requestBody.size());
  text += HttpMethodWord(method);
  text += ' ';
  text += path;
  text += " HTTP/1.1\r\n";
  bool hasHost = false;
  for (const auto& [name, value] : requestHeaders) {
    text += name;
    text += ": ";
    text += value;
    text += "\r\n";
    if (strcasecmp(name.c_str(), "Host") == 0) hasHost = true;
  }
  // HTTP/1.1 servers refuse a request without Host.
  if (!hasHost) {
    text += "Host: ";
    text += HostHeaderValue(host, port, tls);
    text += "\r\n";
  }
  if (requestHeaders.find("Connection") == requestHeaders.end()) {
    text += "Connection: keep-alive\r\n";
  }
  if (!requestBody.empty() && requestHeaders.find("Content-Length") == requestHeaders.end()) {
    text += "Content-Length: ";
    text += std::to_string(requestBody.size());
    text += "\r\n";
  }
  text += "\r\n";
  text.append(requestBody.begin(), requestBody.end());
  return text;
}

void RawHttp::Fail(std::string why) {
  failure = std::move(why);
  if (OnError) OnError(*this);
}

bool RawHttp::TimedOut(int64_t sinceMs) const {
  // At the very limit too: a reply silent for the whole window is silent,
  // whatever its pace over that window would say.
  return timeoutS_ != 0 && ServerNowMs() - sinceMs >= static_cast<int64_t>(timeoutS_) * 1000;
}

int64_t RawHttp::ServerNowMs() const { return NowMs() - heldMs_; }

uint64_t RawHttp::ReplyBytes(const HttpResponseParser& parser) const {
  const uint64_t announced = contentLength >= 0 ? static_cast<uint64_t>(contentLength) : 0;
  return std::max(announced, parser.BodyBytes());
}

bool RawHttp::DeadlinePassed(uint64_t replyBytes) const {
  const uint32_t allowedS = deadline.AllowedS(replyBytes);
  return allowedS != 0 && ServerNowMs() - startMs_ > static_cast<int64_t>(allowedS) * 1000;
}

bool RawHttp::StopConnecting() const { return Cancelled() || DeadlinePassed(0); }

std::string RawHttp::StopReason() const {
  if (Cancelled()) return "cancelled";
  return "no connection within " + std::to_string(deadline.AllowedS(0)) + " s";
}

std::string RawHttp::ReplyProgress(const HttpResponseParser& parser) const {
  if (!parser.HeadersComplete()) return " (headers not complete)";
  std::string got = std::to_string(parser.BodyBytes());
  if (contentLength >= 0) got += " of " + std::to_string(contentLength);
  return " (" + got + " bytes)";
}

std::string RawHttp::StallFailure(const HttpResponseParser& parser) const {
  const std::string within = " within " + std::to_string(deadline.AllowedS(ReplyBytes(parser))) + " s";
  if (!parser.ReceivedAny()) return "no reply" + within;
  return "reply not complete" + within + ReplyProgress(parser);
}

std::string RawHttp::PaceFailure(const HttpResponseParser& parser) const {
  return "reply slower than " + ByteCountText(kSlowLinkBytesPerS) + "/s for " + std::to_string(PaceWindowS()) + " s" +
         ReplyProgress(parser);
}

std::string RawHttp::SilenceFailure(const HttpResponseParser& parser) const {
  const std::string silence = "nothing received for " + std::to_string(timeoutS_) + " s";
  return parser.ReceivedAny() ? silence + ReplyProgress(parser) : silence;
}

uint32_t RawHttp::PaceWindowS() const { return deadline.baseS != 0 ? timeoutS_ : 0; }

bool RawHttp::WaitConnected(int socket) {
  const int64_t startMs = ServerNowMs();
  for (;;) {
    pollfd pfd{socket, POLLOUT, 0};
    const int r = ::poll(&pfd, 1, kWaitStepMs);
    if (r > 0) {
      // A refused connect shows as writable too: only SO_ERROR tells.
      int err = 0;
      socklen_t len = sizeof err;
      if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
        failure = std::string("cannot connect: ") + std::strerror(err != 0 ? err : errno);
        return false;
      }
      return (pfd.revents & POLLOUT) != 0 && (pfd.revents & (POLLERR | POLLHUP)) == 0;
    }
    if (r < 0 && errno != EINTR) {
      failure = std::string("cannot connect: ") + std::strerror(errno);
      return false;
    }
    if (Cancelled()) return false;
    if (DeadlinePassed(0)) {
      failure = StopReason();
      return false;
    }
    if (TimedOut(startMs)) {
      failure = "cannot connect: timed out";
      return false;
    }
  }
}

const char* RawHttp::UnsafeRequestPart() const {
  if (HasLineBreak(path) || HasLineBreak(host)) return "a line break in the host or path";
  for (const auto& [name, value] : requestHeaders) {
    if (HasLineBreak(name) || HasLineBreak(value)) return "a line break in a request header";
  }
  return nullptr;
}

RawHttp::Acquired RawHttp::AcquireConnection(int& socket, std::shared_ptr<SSLSession>& session, bool& ipv6,
                                             std::string& why) {
  bool isNew = false;
  const auto stop = [this] { return StopConnecting(); };
  socket = ConnPool::Instance().Acquire(host, port, session, ipv6, isNew, stop);
  if (socket < 0) {
    NetAddress address;
    why = DnsCache::Instance().ResolveWait(host, address, stop) ? "cannot connect" : "unknown host";
    if (StopConnecting()) why = StopReason();
    return Acquired::kFailed;
  }
  if (!isNew) {
    // A parked connection that speaks the other protocol (TLS or plain) is
    // of no use to this request.
    if (!ProbeAlive(socket) || tls != (session != nullptr)) {
      ::close(socket);
      why = "cancelled";
      return Acquired::kStale;
    }
  } else if (!WaitConnected(socket)) {
    ::close(socket);
    why = failure.empty() ? "cancelled" : failure;
    return Acquired::kFailed;
  }
  if (tls && !session) {
    session = SSLSession::Create(host);
    if (!session) {
      ::close(socket);
      why = "cannot set up TLS for the host";
      return Acquired::kFailed;
    }
  }
  return Acquired::kReady;
}

void RawHttp::Complete(PooledSocket& conn, const HttpResponseParser& parser) {
  if (conn.session) {
    conn.session->plaintextSink = nullptr;
    if (!conn.session->outCipher.empty() || !conn.session->outPlain.empty() || !conn.session->inCipher.empty()) {
      conn.CloseSocket();
      conn.session.reset();
      Fail("stray TLS bytes after the response");
      return;
    }
  }
  // A connection the server closes, or one with stray bytes, is not kept.
  if (!parser.ConnectionReusable()) {
    conn.CloseSocket();
    conn.session.reset();
  }
  if (OnComplete) OnComplete(*this);
  // conn parks a reusable connection when the caller releases it.
}

void RawHttp::Perform() {
  heldMs_ = 0;
  startMs_ = NowMs();
  status = -1;
  contentLength = -1;
  failure.clear();
  replied = false;
  stalled = false;
  if (responseHeaders != nullptr) responseHeaders->clear();
  // The cancel flag is left as it is: a task cancelled before its worker got
  // here must not run its request.
  const TlsThreadRelease release{tls};

  if (const char* unsafe = UnsafeRequestPart()) {
    Fail(unsafe);
    return;
  }
  const std::string request = BuildRequestText();
  HttpResponseParser parser(*this);

  if (Cancelled()) {
    Fail("cancelled");
    return;
  }
  int resendsLeft = kMaxResends;
  for (;;) {
    int socket = -1;
    std::shared_ptr<SSLSession> session;
    bool ipv6 = false;
    std::string why;
    const Acquired acquired = AcquireConnection(socket, session, ipv6, why);
    if (acquired == Acquired::kStale && !Cancelled()) continue;
    if (acquired != Acquired::kReady) {
      Fail(why);
      return;
    }
    PooledSocket conn(host, port, socket, ipv6, session);
    if (Cancelled()) {
      Fail("cancelled");  // the idle connection is parked as it is
      return;
    }
    parser.Reset();
    const Outcome outcome = RunExchange(conn, request, parser);
    if (outcome == Outcome::kComplete) {
      Complete(conn, parser);
      return;
    }
    const std::string tlsFailure = conn.session ? conn.session->VerifyFailure() : std::string();
    conn.CloseSocket();
    conn.session.reset();
    if (Cancelled()) {
      Fail("cancelled");
      return;
    }
    if (outcome == Outcome::kTimedOut) {
      // A reply that had begun and then fell silent stalls, with or without
      // a deadline: it says how far it got, as a stall at the deadline or
      // below the pace does. A server silent from the start was never heard.
      stalled = parser.ReceivedAny();
      Fail(SilenceFailure(parser));
      return;
    }
    if (outcome == Outcome::kStalled || outcome == Outcome::kTooSlow) {
      stalled = true;
      Fail(outcome == Outcome::kStalled ? StallFailure(parser) : PaceFailure(parser));
      return;
    }
    replied = parser.ReceivedAny();
    if (outcome == Outcome::kFailed) {
      if (parser.BodyTooLong()) {
        Fail(BodyLimitFailure(maxBodyBytes));
      } else if (parser.LengthMissing()) {
        Fail("reply without a length");
      } else if (!tlsFailure.empty()) {
        Fail("certificate not trusted: " + tlsFailure);
      } else {
        Fail(replied ? "reply is not well-formed HTTP" : "connection failed");
      }
      return;
    }
    // The connection ended mid-exchange. When the server answered nothing (a
    // kept-alive connection it had just dropped), the request goes out once
    // more on a fresh connection with a fresh parser; a partial response is
    // not resent, since its callbacks have already seen part of it.
    if (resendsLeft > 0 && !parser.ReceivedAny()) {
      --resendsLeft;
      continue;
    }
    Fail("connection closed before the response was complete");
    return;
  }
}

// One request and response over a connected socket, plain or TLS: the send
// window of at most one step, how much of a plain request went into it, and
// how the stream stands.
struct RawHttp::Exchange {
  Exchange(int s, SSLSession* tls, const std::string& text, HttpResponseParser& p, uint32_t paceWindowS,
           int64_t& heldMsTotal)
      : socket(s), session(tls), request(text), parser(p), pace(paceWindowS), heldMs(heldMsTotal) {
    window.reserve(kStepBytes);
  }

  // The program's clock less the time the caller held the exchange.
  int64_t ServerNowMs() const { return NowMs() - heldMs; }

  // Hands response bytes (plain, or the plaintext of TLS records) to the
  // parser and counts them for the reply's pace. The time the caller's body
  // callback takes (a write that waits for a frozen disk) is the caller's,
  // not the server's: no limit counts it.
  void Feed(const uint8_t* data, size_t count) {
    pace.Add(count, ServerNowMs());
    const int64_t beganMs = NowMs();
    if (!parser.Feed(data, count)) parseFailed = true;
    heldMs += NowMs() - beganMs;
  }

  // Runs the TLS pump and tops the send window up to one step.
  bool FillWindow() {
    const size_t room = kStepBytes - window.size();
    if (session != nullptr) {
      const SSLSession::PumpResult r = session->Pump();
      if (r == SSLSession::PumpResult::kFailed) return false;
      if (r == SSLSession::PumpResult::kPeerClosed) tlsClosed = true;
      const size_t take = std::min(room, session->outCipher.size());
      window.insert(window.end(), session->outCipher.begin(), session->outCipher.begin() + take);
      session->outCipher.erase(session->outCipher.begin(), session->outCipher.begin() + take);
    } else {
      const size_t take = std::min(room, request.size() - requestOffset);
      window.insert(window.end(), request.begin() + requestOffset, request.begin() + requestOffset + take);
      requestOffset += take;
    }
    return true;
  }

  // The stream has ended: a body delimited by the close completes here.
  Outcome StreamEnded() {
    parser.FinishStream();
    return parser.Complete() ? Outcome::kComplete : Outcome::kStreamEnded;
  }

  const int socket;
  SSLSession* const session;
  const std::string& request;
  HttpResponseParser& parser;
  ReplyPace pace;
  int64_t& heldMs;
  bool parseFailed = false;
  bool tlsClosed = false;
  size_t requestOffset = 0;
  std::vector<uint8_t> window;
  int64_t lastProgressMs = ServerNowMs();
};

std::optional<RawHttp::Outcome> RawHttp::SendStep(Exchange& x, bool& waited) {
  waited = false;
  if (x.window.empty()) return std::nullopt;
  const ssize_t n = ::send(x.socket, x.window.data(), x.window.size(), MSG_NOSIGNAL);
  if (n > 0) {
    x.window.erase(x.window.begin(), x.window.begin() + n);
    x.lastProgressMs = x.ServerNowMs();
  } else if (n == 0) {
    return Outcome::kFailed;
  } else if (WouldBlock(errno)) {
    WaitStep(x.socket, POLLIN | POLLOUT);
    waited = true;
  } else if (errno == EPIPE || errno == ECONNRESET) {
    return Outcome::kStreamEnded;
  } else if (errno != EINTR) {
    return Outcome::kFailed;
  }
  return std::nullopt;
}

std::optional<RawHttp::Outcome> RawHttp::ReceiveStep(Exchange& x, bool waited, bool& retry) {
  retry = false;
  uint8_t received[kStepBytes];
  const ssize_t n = ::recv(x.socket, received, sizeof received, 0);
  if (n > 0) {
    if (x.session != nullptr) {
      x.session->inCipher.insert(x.session->inCipher.end(), received, received + n);
      const SSLSession::PumpResult r = x.session->Pump();
      if (r == SSLSession::PumpResult::kFailed) return Outcome::kFailed;
      if (r == SSLSession::PumpResult::kPeerClosed) x.tlsClosed = true;
    } else {
      x.Feed(received, static_cast<size_t>(n));
    }
    x.lastProgressMs = x.ServerNowMs();
  } else if (n < 0 && WouldBlock(errno)) {
    if (!x.FillWindow()) return Outcome::kFailed;
    if (x.window.empty() && !waited && !x.parser.Complete() && !x.tlsClosed) WaitStep(x.socket, POLLIN);
  } else if (n < 0 && errno == EINTR) {
    retry = true;
  } else if (n == 0) {
    // Over TLS only the server's close_notify ends a body cleanly; a bare
    // end of the TCP stream may be a cut.
    if (x.session != nullptr) return x.parser.Complete() ? Outcome::kComplete : Outcome::kStreamEnded;
    return x.StreamEnded();
  } else {
    return x.parser.Complete() ? Outcome::kComplete : Outcome::kStreamEnded;
  }
  return std::nullopt;
}

RawHttp::Outcome RawHttp::RunExchange(PooledSocket& conn, const std::string& request, HttpResponseParser& parser) {
  Exchange x(conn.socket, conn.session.get(), request, parser, PaceWindowS(), heldMs_);
  if (x.session != nullptr) {
    x.session->outPlain.assign(request.begin(), request.end());
    x.session->plaintextSink = [&x](const uint8_t* data, size_t count) { x.Feed(data, count); };
  }
  for (;;) {
    if (!x.FillWindow()) return Outcome::kFailed;
    if (parser.Complete()) return Outcome::kComplete;
    if (x.tlsClosed) return x.StreamEnded();
    bool waited = false;
    if (std::optional<Outcome> end = SendStep(x, waited)) return *end;
    bool retry = false;
    if (std::optional<Outcome> end = ReceiveStep(x, waited, retry)) return *end;
    if (retry) continue;
    if (parser.Complete()) return Outcome::kComplete;
    if (x.tlsClosed) return x.StreamEnded();
    if (x.parseFailed || Cancelled()) return Outcome::kFailed;
    if (TimedOut(x.lastProgressMs)) return Outcome::kTimedOut;
    if (DeadlinePassed(ReplyBytes(parser))) return Outcome::kStalled;
    if (x.pace.Behind(x.ServerNowMs())) return Outcome::kTooSlow;
  }
}

}  // namespace Velmar
