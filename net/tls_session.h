#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct ssl_st;
struct bio_st;

namespace Velmar {

// One TLS client connection over a memory BIO pair: the HTTP client moves
// ciphertext between the socket and these arrays, and Pump turns it into
// plaintext for the response parser. The server's certificate is verified
// against the system trust store (SSL_CERT_FILE and SSL_CERT_DIR are honoured)
// and must match the host; the host name is sent (SNI) unless it is an address.
// Shared between a request in progress and the idle connection it is parked
// with; used by one request at a time.
class SSLSession {
 public:
  enum class PumpResult {
    kOk,
    kFailed,      // handshake or record failure, or the certificate was refused
    kPeerClosed,  // the server ended the TLS stream cleanly (close_notify)
  };
  using PlaintextSink = std::function<void(const uint8_t* data, size_t count)>;

  // Returns a new client session for host, or null when TLS cannot be set up.
  static std::shared_ptr<SSLSession> Create(const std::string& host);

  // Frees the calling thread's TLS-library state; a worker calls it when an
  // HTTPS request returns.
  static void ReleaseThreadState();

  ~SSLSession();
  SSLSession(const SSLSession&) = delete;
  SSLSession& operator=(const SSLSession&) = delete;

  // Advances the handshake, writes pending plaintext, hands decrypted
  // plaintext to the sink, feeds incoming ciphertext to TLS and collects what
  // TLS wants sent into outCipher.
  PumpResult Pump();

  // Drops the buffers and the sink and frees the TLS objects.
  void Reset();

  // Returns why the peer's certificate was refused, in the TLS library's
  // words; empty when it was not (or no handshake has checked one).
  std::string VerifyFailure() const;

  // During a request: receives the decrypted response bytes.
  PlaintextSink plaintextSink;
  // Ciphertext to be written to the socket.
  std::vector<uint8_t> outCipher;
  // Plaintext to be given to TLS.
  std::vector<uint8_t> outPlain;
  // Ciphertext read from the socket, not yet taken by TLS.
  std::vector<uint8_t> inCipher;

 private:
  SSLSession() = default;
  bool WantsIo(int result) const;

  ssl_st* ssl_ = nullptr;
  bio_st* netBio_ = nullptr;
};

}  // namespace Velmar
