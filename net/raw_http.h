#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "net/http_cli.h"

namespace Velmar {

class HttpResponseParser;
struct PooledSocket;
class SSLSession;

// Returns the value of a request's "Host" header: the host, with ":port"
// unless the port is the scheme's default (80 for HTTP, 443 for HTTPS), an
// IPv6 address in brackets. Every request that sets its own Host uses it, so
// that a server behind a name-based proxy sees the port it was asked on.
std::string HostHeaderValue(const std::string& host, uint16_t port, bool tls);

// Returns why a reply was refused for its size: "reply of more than 1 MiB
// refused" (the bound in whole KiB or MiB where it is one).
std::string BodyLimitFailure(uint64_t maxBodyBytes);

// A blocking HTTP/1.1 request over a pooled keep-alive connection, plain or TLS.
// Filled by its owner, performed once on a task worker, destroyed with its task.
// Connections (and their TLS sessions) come from and go back to ConnPool; a
// reused one is probed first, and a request whose connection ends before any
// response byte is sent once more on a new connection. Three limits bound it
// in time: the idle time-out (nothing sent or received for that long), the
// whole deadline (HttpCli::deadline) and, for a request with a deadline, the
// pace of its reply (ReplyPace over a window of the idle time-out), which
// ends a reply that trickles long before its deadline; every wait is a short
// step that sees the cancel flags.
class RawHttp : public HttpCli {
 public:
  // timeoutS: seconds without any byte sent or received (or a connect not
  // completed) after which the request fails ("nothing received for N s";
  // a reply that had begun stalls, saying how far it got: "nothing
  // received for 30 s (1018 of 4000 bytes)"); 0 means none. The time the
  // caller's OnBody takes (its own writes) counts towards none of the
  // limits: the server is judged by what arrives.
  explicit RawHttp(uint32_t timeoutS);

  // See HttpCli::Perform. A request whose path, method or headers hold a line
  // break fails without being sent.
  void Perform() override;

  // Returns the bytes Perform sends: request line, the caller's headers,
  // "Connection: keep-alive" and "Host" (HostHeaderValue) unless set,
  // "Content-Length" for a body unless set, the blank line and the body.
  std::string BuildRequestText() const;

  uint32_t timeoutS() const { return timeoutS_; }

 private:
  enum class Outcome { kComplete, kFailed, kStreamEnded, kTimedOut, kStalled, kTooSlow };
  // What became of the pool's offer: ready to use, a dead or unfit parked
  // connection (closed; ask again), or no connection at all.
  enum class Acquired { kReady, kStale, kFailed };

  // Says which part of the request holds a line break; null when none does.
  const char* UnsafeRequestPart() const;
  // Takes a parked connection or opens a new one, with a TLS session when the
  // request wants one; why says what went wrong when not ready.
  Acquired AcquireConnection(int& socket, std::shared_ptr<SSLSession>& session, bool& ipv6, std::string& why);
  // Ends a finished exchange: a TLS connection with bytes left over fails, a
  // connection the response does not leave reusable is closed, then
  // OnComplete runs.
  void Complete(PooledSocket& conn, const HttpResponseParser& parser);

  // Sends the request and reads the response on one connection.
  Outcome RunExchange(PooledSocket& conn, const std::string& request, HttpResponseParser& parser);
  // The steps of one exchange over its state (raw_http.cpp): each returns an
  // outcome when the exchange ends there.
  struct Exchange;
  std::optional<Outcome> SendStep(Exchange& x, bool& waited);
  std::optional<Outcome> ReceiveStep(Exchange& x, bool waited, bool& retry);

  // Records why (HttpCli::failure) and calls OnError.
  void Fail(std::string why);
  bool WaitConnected(int socket);
  bool TimedOut(int64_t sinceMs) const;
  // The reply's size as the deadline counts it: what it announced, or what
  // has come when that is more.
  uint64_t ReplyBytes(const HttpResponseParser& parser) const;
  // True once the whole deadline for a reply of replyBytes has passed.
  bool DeadlinePassed(uint64_t replyBytes) const;
  // Why a request gives up before it is connected: cancelled, or its
  // deadline passed.
  bool StopConnecting() const;
  std::string StopReason() const;
  // How far a reply had come: " (1018 of 4000 bytes)", " (1018 bytes)" for
  // one that announced no length, " (headers not complete)". Every stall
  // says it so.
  std::string ReplyProgress(const HttpResponseParser& parser) const;
  // Why a connected request stalled at its deadline: no reply, or how much
  // of it had come.
  std::string StallFailure(const HttpResponseParser& parser) const;
  // Why a reply was given up for its pace: "reply slower than 1 KiB/s for
  // 15 s (41 of 60000 bytes)".
  std::string PaceFailure(const HttpResponseParser& parser) const;
  // Why a request fell silent for the idle time-out: "nothing received for
  // 30 s", with how far its reply had come once one had begun.
  std::string SilenceFailure(const HttpResponseParser& parser) const;
  // The program's clock less the time the caller's body callbacks took in
  // this Perform: every limit on the server is measured on it.
  int64_t ServerNowMs() const;
  // The window a reply's pace is judged over: the idle time-out, for a
  // request with a deadline; 0 (none) otherwise.
  uint32_t PaceWindowS() const;

  const uint32_t timeoutS_;
  int64_t startMs_ = 0;  // steady clock, when Perform began
  int64_t heldMs_ = 0;   // time spent in OnBody during this Perform
};

}  // namespace Velmar
