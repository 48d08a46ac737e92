#include "net/raw_http.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <strings.h>

#include "core/clock.h"
#include "net/connection_pool.h"
#include "net/http_response_parser.h"
#include "net/name_cache.h"
#include "net/tls_session.h"

namespace Velmar {

namespace {

// At most this many bytes are sent and received per exchange step.
constexpr size_t kStepBytes = 1024;
// How long one wait for the socket lasts; cancellation is seen at this pace.
constexpr int kWaitStepMs = 10;
// Resends after a connection ended before any response byte arrived.
constexpr int kMaxResends = 1;

int64_t NowMs() { return GetClock().SteadyMs(); }

bool HasLineBreak(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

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
    text += host;
    if (port != (tls ? 443 : 80)) {
      text += ':';
      text += std::to_string(port);
    }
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
  return timeoutS_ != 0 && NowMs() - sinceMs > static_cast<int64_t>(timeoutS_) * 1000;
}

bool RawHttp::WaitConnected(int socket) {
  const int64_t startMs = NowMs();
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
    if (cancel.load()) return false;
    if (TimedOut(startMs)) {
      failure = "cannot connect: timed out";
      return false;
    }
  }
}

void RawHttp::Perform() {
  status = -1;
  contentLength = -1;
  failure.clear();
  if (responseHeaders != nullptr) responseHeaders->clear();
  // The cancel flag is left as it is: a task cancelled before its worker got
  // here must not run its request.
  const TlsThreadRelease release{tls};

  if (HasLineBreak(path) || HasLineBreak(host)) {
    Fail("a line break in the host or path");
    return;
  }
  for (const auto& [name, value] : requestHeaders) {
    if (HasLineBreak(name) || HasLineBreak(value)) {
      Fail("a line break in a request header");
      return;
    }
  }
  const std::string request = BuildRequestText();
  HttpResponseParser parser(*this);

  if (cancel.load()) {
    Fail("cancelled");
    return;
  }
  int resendsLeft = kMaxResends;
  ConnPool& pool = ConnPool::Instance();
  for (;;) {
    std::shared_ptr<SSLSession> session;
    bool ipv6 = false;
    bool isNew = false;
    const int socket = pool.Acquire(host, port, session, ipv6, isNew);
    if (socket < 0) {
      NetAddress address;
      Fail(DnsCache::Instance().ResolveWait(host, address) ? "cannot connect" : "unknown host");
      return;
    }
    if (!isNew) {
      // A parked connection that speaks the other protocol (TLS or plain) is
      // of no use to this request.
      if (!ProbeAlive(socket) || tls != (session != nullptr)) {
        ::close(socket);
        if (cancel.load()) {
          Fail("cancelled");
          return;
        }
        continue;
      }
    } else if (!WaitConnected(socket)) {
      ::close(socket);
      Fail(failure.empty() ? "cancelled" : failure);
      return;
    }
    if (tls && !session) {
      session = SSLSession::Create(host);
      if (!session) {
        ::close(socket);
        Fail("cannot set up TLS for the host");
        return;
      }
    }
    PooledSocket conn(host, port, socket, ipv6, session);
    if (cancel.load()) {
      Fail("cancelled");  // the idle connection is parked as it is
      return;
    }
    parser.Reset();
    const Outcome outcome = RunExchange(conn, request, parser);
    if (outcome == Outcome::kComplete) {
      if (conn.session) {
        conn.session->plaintextSink = nullptr;
        if (!conn.session->outCipher.empty() || !conn.session->outPlain.empty() ||
            !conn.session->inCipher.empty()) {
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
      return;  // conn parks a reusable connection
    }
    const std::string tlsFailure = conn.session ? conn.session->VerifyFailure() : std::string();
    conn.CloseSocket();
    conn.session.reset();
    if (cancel.load()) {
      Fail("cancelled");
      return;
    }
    if (outcome == Outcome::kFailed) {
      Fail(!tlsFailure.empty() ? "certificate not trusted: " + tlsFailure
                               : std::string("connection failed or response malformed"));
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

RawHttp::Outcome RawHttp::RunExchange(PooledSocket& conn, const std::string& request,
                                      HttpResponseParser& parser) {
  const int socket = conn.socket;
  SSLSession* session = conn.session.get();
  bool parseFailed = false;
  bool tlsClosed = false;
  size_t requestOffset = 0;
  std::vector<uint8_t> window;
  window.reserve(kStepBytes);

  if (session != nullptr) {
    session->outPlain.assign(request.begin(), request.end());
    session->plaintextSink = [&parser, &parseFailed](const uint8_t* data, size_t count) {
      if (!parser.Feed(data, count)) parseFailed = true;
    };
  }

  // Runs the TLS pump and tops the send window up to one step.
  auto fillWindow = [&]() -> bool {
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
      window.insert(window.end(), request.begin() + requestOffset,
                    request.begin() + requestOffset + take);
      requestOffset += take;
    }
    return true;
  };

  // The stream has ended: a body delimited by the close completes here.
  auto streamEnded = [&]() -> Outcome {
    parser.FinishStream();
    return parser.Complete() ? Outcome::kComplete : Outcome::kStreamEnded;
  };

  int64_t lastProgressMs = NowMs();
  uint8_t received[kStepBytes];
  for (;;) {
    if (!fillWindow()) return Outcome::kFailed;
    if (parser.Complete()) return Outcome::kComplete;
    if (tlsClosed) return streamEnded();

    bool waited = false;
    if (!window.empty()) {
      const ssize_t n = ::send(socket, window.data(), window.size(), MSG_NOSIGNAL);
      if (n > 0) {
        window.erase(window.begin(), window.begin() + n);
        lastProgressMs = NowMs();
      } else if (n == 0) {
        return Outcome::kFailed;
      } else if (WouldBlock(errno)) {
        WaitStep(socket, POLLIN | POLLOUT);
        waited = true;
      } else if (errno == EPIPE || errno == ECONNRESET) {
        return Outcome::kStreamEnded;
      } else if (errno != EINTR) {
        return Outcome::kFailed;
      }
    }

    const ssize_t n = ::recv(socket, received, sizeof received, 0);
    if (n > 0) {
      if (session != nullptr) {
        session->inCipher.insert(session->inCipher.end(), received, received + n);
        const SSLSession::PumpResult r = session->Pump();
        if (r == SSLSession::PumpResult::kFailed) return Outcome::kFailed;
        if (r == SSLSession::PumpResult::kPeerClosed) tlsClosed = true;
      } else if (!parser.Feed(received, static_cast<size_t>(n))) {
        parseFailed = true;
      }
      lastProgressMs = NowMs();
    } else if (n < 0 && WouldBlock(errno)) {
      if (!fillWindow()) return Outcome::kFailed;
      if (window.empty() && !waited && !parser.Complete() && !tlsClosed) WaitStep(socket, POLLIN);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n == 0) {
      // Over TLS only the server's close_notify ends a body cleanly; a bare
      // end of the TCP stream may be a cut.
      if (session != nullptr) return parser.Complete() ? Outcome::kComplete : Outcome::kStreamEnded;
      return streamEnded();
    } else {
      return parser.Complete() ? Outcome::kComplete : Outcome::kStreamEnded;
    }

    if (parser.Complete()) return Outcome::kComplete;
    if (tlsClosed) return streamEnded();
    if (parseFailed || cancel.load()) return Outcome::kFailed;
    if (TimedOut(lastProgressMs)) return Outcome::kFailed;
  }
}

}  // namespace Velmar
