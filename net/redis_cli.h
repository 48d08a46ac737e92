#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/mutex.h"
#include "core/thread_annotations.h"
#include "net/net_cli.h"
#include "net/redis_value.h"
#include "net/resp_parser.h"

namespace Velmar {

// A long-lived connection to a Redis server. On every (re)connection it sends
// AUTH (when a password is set), SUBSCRIBE and PSUBSCRIBE in one write, then
// parses the replies as they arrive. The owner sets the fields before it
// registers the client (NetManager::Register, port 6379) and leaves them alone
// while it is registered; the callables run on the network thread.
//
// The client holds the server to its answers: each command awaits the answer
// it can have. AUTH awaits +OK; SUBSCRIBE and PSUBSCRIBE the confirmation of
// each channel and pattern, in order; a command sent with SendCommand what its
// taker accepts. A publish push ("message", "pmessage") on a subscribing
// connection is no answer: it goes to onReply. Anything else refuses the
// server: a reply that is not of the protocol, one above the limit, a simple
// string or error longer than RespParser::kMaxLineBytes, an error answer, an
// answer of the wrong kind or content, a reply to nothing asked. So do an
// answer awaited past its deadline (kAnswerDeadlineMs, a second more for each
// KiB of it that has come) and a connection not made within it. Each refusal
// drops the connection as a failed one, so the next attempt waits the
// network thread's growing wait; a connection whose opening commands (and
// any sent with them) were all answered right counts as answered and proves
// the link well (the wait starts afresh).
class RedisCli : public NetCli {
 public:
  static constexpr int32_t kIdleTimeoutS = 180;
  static constexpr uint16_t kPort = 6379;
  static constexpr int64_t kAnswerDeadlineMs = 20000;
  static constexpr int64_t kSlowestAnswerBytesPerS = 1024;

  // What becomes of the connection, for the owner's log; each optional, on
  // the network thread, with the server's address. An attempt starts; every
  // command sent so far on a new connection was answered right; the
  // connection could not be made, or failed before such answers (why in
  // words); a connection that had answered right failed (the peer, an error,
  // an answer awaited too long); an answer was refused, said with the
  // command it answers ("AUTH: WRONGPASS ...", "GET: a simple string where a
  // document belongs"). An idle close, which the next attempt makes up for,
  // is none of these.
  struct LinkEvents {
    using Failure = std::function<void(const std::string& host, uint16_t port, const std::string& why)>;
    std::function<void()> attempt;
    std::function<void(const std::string& host, uint16_t port)> answered;
    Failure unreachable;
    Failure lost;
    Failure refused;
  };

  // Takes the answer to one command (never an error answer: those refuse the
  // server before); returns why it is wrong, empty when it is right. The
  // value is valid only during the call; on the network thread.
  using AnswerTaker = std::function<std::string(const RedisValue& answer)>;

  RedisCli();

  std::string password;
  std::vector<std::string> channels;  // for SUBSCRIBE
  std::vector<std::string> patterns;  // for PSUBSCRIBE
  // Called once the opening commands are queued, so that what it sends
  // follows them.
  std::function<void(RedisCli&)> onConnected;
  // Receives each publish push of a subscribing connection, valid only
  // during the call.
  std::function<void(const RedisValue&)> onReply;
  LinkEvents linkEvents;

  // Queues the command and awaits its answer, which `take` judges (empty:
  // any answer but an error is right). False when the client is not
  // registered or the send is refused. Any thread.
  bool SendCommand(const std::vector<std::string>& words, AnswerTaker take) EXCLUDES(awaitMutex_);

  bool BeforeConnect() override EXCLUDES(awaitMutex_);
  void OnConnected() override EXCLUDES(awaitMutex_);
  void OnData(const uint8_t* data, size_t length) override EXCLUDES(awaitMutex_);
  // Drops a connection not made, or an answer awaited, past its deadline.
  void Tick() override EXCLUDES(awaitMutex_);
  void OnConnectFailed(const std::string& host, uint16_t port, const std::string& reason) override;
  void OnConnectionLost(const std::string& host, uint16_t port, const std::string& reason, bool idle) override;

 private:
  enum class Failure : uint8_t { kUnreachable, kStalled, kRefused };
  // A command sent whose answer is awaited: its name for the log and what
  // judges the answer. Ids tell the entries of one send apart.
  struct Awaited {
    uint64_t id = 0;
    std::string name;
    AnswerTaker take;
  };

  // Asks the network thread to close the connection without calling sooner
  // than the back-off allows, ignores bytes until a new connection is made
  // and tells the owner why. REQUIRES: network thread.
  void Fail(Failure kind, const std::string& why) EXCLUDES(awaitMutex_);
  // Tells linkEvents of a failure on the current connection.
  void Tell(const LinkEvents::Failure& event, const std::string& host, uint16_t port, const std::string& why);
  // Handles one complete reply; false when it dropped the connection.
  bool TakeReply() EXCLUDES(awaitMutex_);
  // True for a publish push, which a subscribing connection gets unasked.
  bool IsPush(const RedisValue& reply) const;
  // Refuses the server for a reply the parser would not take.
  void RefuseUnparsed(const std::string& why) EXCLUDES(awaitMutex_);
  // Why the answer awaited is overdue at nowMs; empty while it is not.
  std::string Overdue(int64_t nowMs) const REQUIRES(awaitMutex_);
  // Notes commands whose answers are now awaited, in the order sent.
  void Await(std::vector<Awaited>& commands, int64_t nowMs) REQUIRES(awaitMutex_);
  // Sends bytes holding the commands, awaiting their answers.
  bool SendAwaited(const std::string& bytes, std::vector<Awaited> commands) EXCLUDES(awaitMutex_);

  std::vector<uint8_t> receive_;  // bytes not yet parsed
  RespParser parser_;
  // The current attempt, network thread only.
  bool dropped_ = false;        // its connection is being closed
  bool connectedSeen_ = false;  // OnConnected came
  bool answered_ = false;       // every command sent on it was answered right
  int64_t attemptMs_ = 0;

  // Commands sent and not yet answered. A new attempt forgets them: the
  // manager drops what was queued for the socket before.
  mutable Mutex awaitMutex_;
  std::deque<Awaited> awaited_ GUARDED_BY(awaitMutex_);
  uint64_t nextId_ GUARDED_BY(awaitMutex_) = 0;
  int64_t waitStartMs_ GUARDED_BY(awaitMutex_) = 0;  // the first of them awaited since
  uint64_t waitBytes_ GUARDED_BY(awaitMutex_) = 0;   // bytes come since then
  uint64_t attempts_ GUARDED_BY(awaitMutex_) = 0;
};

}  // namespace Velmar
