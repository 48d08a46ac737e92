/*
 * Carries one TLS client connection in memory, leaving the socket to whoever owns the queues.
 * Create joins an SSL object to one end of a BIO pair and keeps the other end in netBio_. Each
 * Pump then advances the handshake, encrypts from outPlain, hands decrypted bytes to
 * plaintextSink, feeds inCipher to the pair and collects what must be sent in outCipher. Sessions
 * share one process-wide SSL_CTX, and a Pump after Reset fails.
 */
#include "net/ssl_session.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>

namespace Velmar {

namespace {

constexpr int kReadPieceBytes = 1024;
constexpr int kMaxReadsPerPump = 64;

struct ContextFree {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};

// The one client context of the process, made by the first HTTPS request and
// freed at exit. Null when it cannot be made or the trust store cannot be read.
SSL_CTX* SharedContext() {
  static const std::unique_ptr<SSL_CTX, ContextFree> context = []() {
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    std::unique_ptr<SSL_CTX, ContextFree> ctx(SSL_CTX_new(TLS_client_method()));
    if (!ctx) return ctx;
    // A retried write may come from another address, since outPlain can reallocate between Pumps;
    // without the moving-buffer mode OpenSSL would reject it.
    SSL_CTX_set_mode(ctx.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER |
                                    SSL_MODE_AUTO_RETRY | SSL_MODE_RELEASE_BUFFERS);
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    // The program fetches data and its own updates over these connections:
    // a server must prove it is the host we asked for.
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_set_default_verify_paths(ctx.get()) != 1) ctx.reset();
    return ctx;
  }();
  return context.get();
}

bool IsAddressLiteral(const std::string& host) {
  in6_addr v6{};
  in_addr v4{};
  return inet_pton(AF_INET, host.c_str(), &v4) == 1 || inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

}  // namespace

std::shared_ptr<SSLSession> SSLSession::Create(const std::string& host) {
  SSL_CTX* ctx = SharedContext();
  if (ctx == nullptr || host.empty()) return nullptr;
  std::shared_ptr<SSLSession> session(new SSLSession());
  ERR_clear_error();
  session->ssl_ = SSL_new(ctx);
  if (session->ssl_ == nullptr) return nullptr;
  BIO* sslSide = nullptr;
  if (BIO_new_bio_pair(&sslSide, 0, &session->netBio_, 0) != 1) {
    session->Reset();
    return nullptr;
  }
  // The SSL takes over sslSide as both its read and its write BIO, which leaves only netBio_ for
  // Reset to free.
  SSL_set_bio(session->ssl_, sslSide, sslSide);
  SSL_set_hostflags(session->ssl_, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  // An address is matched against the certificate's IP entries and sends no SNI, which carries
  // host names only.
  bool named = false;
  if (IsAddressLiteral(host)) {
    named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(session->ssl_), host.c_str()) == 1;
  } else {
    named =
        SSL_set_tlsext_host_name(session->ssl_, host.c_str()) == 1 && SSL_set1_host(session->ssl_, host.c_str()) == 1;
  }
  if (!named) {
    session->Reset();
    return nullptr;
  }
  SSL_set_connect_state(session->ssl_);
  return session;
}

SSLSession::~SSLSession() { Reset(); }

// OpenSSL also reports X509_V_OK when no certificate was received, so an empty text means no
// recorded failure, not a proven peer.
std::string SSLSession::VerifyFailure() const {
  if (ssl_ == nullptr) return std::string();
  const long result = SSL_get_verify_result(ssl_);
  if (result == X509_V_OK) return std::string();
  return X509_verify_cert_error_string(result);
}

void SSLSession::ReleaseThreadState() { OPENSSL_thread_stop(); }

void SSLSession::Reset() {
  outCipher.clear();
  outPlain.clear();
  inCipher.clear();
  plaintextSink = nullptr;
  // SSL_free also frees the SSL side of the pair. No close_notify is sent: the
  // socket goes away with the session.
  if (ssl_ != nullptr) SSL_free(ssl_);
  ssl_ = nullptr;
  if (netBio_ != nullptr) BIO_free(netBio_);
  netBio_ = nullptr;
  ERR_clear_error();
}

// SSL_get_error also looks at the thread's error queue, so it must directly follow the call that
// gave result, and Pump empties the queue first.
bool SSLSession::WantsIo(int result) const {
  const int err = SSL_get_error(ssl_, result);
  return err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE;
}

SSLSession::PumpResult SSLSession::Pump() {
  if (ssl_ == nullptr || netBio_ == nullptr) return PumpResult::kFailed;
  ERR_clear_error();
  bool handshakeWaiting = false;
  if (SSL_is_init_finished(ssl_) == 0) {
    const int r = SSL_do_handshake(ssl_);
    if (r == 0) return PumpResult::kFailed;
    if (r < 0) {
      if (!WantsIo(r)) return PumpResult::kFailed;
      handshakeWaiting = true;
    }
  }
  if (!handshakeWaiting) {
    if (!outPlain.empty()) {
      // SSL_write may accept only part: of 40000 bytes queued, taking 16384 leaves 23616 for the
      // next Pump. After a want-read or want-write the same leading bytes must be offered again,
      // so until then the queue may only grow.
      const int offered = static_cast<int>(std::min<size_t>(outPlain.size(), INT_MAX));
      const int n = SSL_write(ssl_, outPlain.data(), offered);
      if (n == 0 || n > offered) return PumpResult::kFailed;
      if (n > 0) {
        outPlain.erase(outPlain.begin(), outPlain.begin() + n);
      } else if (!WantsIo(n)) {
        return PumpResult::kFailed;
      }
    }
    uint8_t piece[kReadPieceBytes];
    // One Pump decrypts at most 64 * 1024 = 65536 bytes; what is left waits for the next Pump.
    for (int i = 0; i < kMaxReadsPerPump; ++i) {
      const int n = SSL_read(ssl_, piece, kReadPieceBytes);
      if (n > 0) {
        if (plaintextSink) plaintextSink(piece, static_cast<size_t>(n));
        continue;
      }
      const int err = SSL_get_error(ssl_, n);
      if (err == SSL_ERROR_ZERO_RETURN) return PumpResult::kPeerClosed;
      if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) break;
      return PumpResult::kFailed;
    }
  }
  bool fedCipher = false;
  // The pair's buffer is finite. When it is full the remainder stays in inCipher until the next
  // Pump's reads make room.
  while (!inCipher.empty()) {
    const int offered = static_cast<int>(std::min<size_t>(inCipher.size(), INT_MAX));
    const int n = BIO_write(netBio_, inCipher.data(), offered);
    if (n > 0) {
      inCipher.erase(inCipher.begin(), inCipher.begin() + n);
      fedCipher = true;
      continue;
    }
    if (BIO_should_retry(netBio_)) break;
    return PumpResult::kFailed;
  }
  // Bytes just fed may complete the peer's flight, so another step here puts the answer into
  // outCipher in this same Pump.
  if (handshakeWaiting && fedCipher) {
    const int r = SSL_do_handshake(ssl_);
    if (r == 0 || (r < 0 && !WantsIo(r))) return PumpResult::kFailed;
  }
  // With 100 bytes already queued and 517 pending, outCipher grows to 617 and the read lands at
  // offset 100; a failed read cuts it back.
  const size_t pending = BIO_ctrl_pending(netBio_);
  if (pending > 0) {
    const size_t start = outCipher.size();
    outCipher.resize(start + pending);
    const int n = BIO_read(netBio_, outCipher.data() + start, static_cast<int>(pending));
    if (n < 0 || static_cast<size_t>(n) != pending) {
      outCipher.resize(start);
      return PumpResult::kFailed;
    }
  }
  return PumpResult::kOk;
}

}  // namespace Velmar
