/*
 * Matches each reply of a Redis server with the command it answers, first come first served.
 * BeforeConnect clears the state of the last attempt, OnConnected queues the opening commands, and
 * OnData feeds the parser, whose complete replies TakeReply either passes on as pushes or checks
 * against the front of awaited_. A wrong answer, an unparsable reply and a deadline found by Tick
 * all end in Fail, which sets dropped_; bytes, ticks and later failures are then ignored until
 * BeforeConnect clears it. The queue of awaited answers and its timing are shared with threads
 * that send, so they are touched only under awaitMutex_, which is released before Fail or an
 * owner's callable runs.
 */
#include "net/redis_cli.h"

#include <algorithm>

#include "core/clock.h"
#include "core/file_util.h"
#include "core/text_util.h"
#include "net/net_manager.h"

namespace Velmar {

namespace {

// An error answer can be as long as a reply may be; the log takes its start.
constexpr size_t kErrorTextBytes = 160;

int64_t NowMs() { return GetClock().SteadyMs(); }

std::string Seconds(int64_t ms) { return std::to_string(ms / 1000) + " s"; }

// Serves two cases: a bulk string whose header declares more than the limit, and a reply whose
// bytes add up to more, which OnData finds.
std::string TooLongReply() { return "a reply of more than " + ByteCountText(RespParser::kDefaultReplyLimitBytes); }

// Why the parser refused a reply, in words.
std::string ParseFault(RespParser::Fault fault) {
  switch (fault) {
    case RespParser::Fault::kOverLimit: return TooLongReply();
    case RespParser::Fault::kLongLine:
      return "a simple string or error of more than " + ByteCountText(RespParser::kMaxLineBytes);
    // Arrays nested too deep and replies of too many values land here too, as the parser gives
    // them kNotProtocol.
    default: return "a reply that is not of the Redis protocol";
  }
}

// The start of a text from the server, for the log.
std::string Shortened(const std::string& text) {
  std::string shown = text.substr(0, Utf8PrefixBytes(text, kErrorTextBytes));
  if (shown.size() < text.size()) shown += "...";
  return shown;
}

// "GET: ERR unknown command", shortened for the log.
std::string ErrorAnswer(const std::string& asked, const std::string& text) {
  return (asked.empty() ? std::string("an unasked error") : asked) + ": " + Shortened(text);
}

// AUTH is answered +OK.
std::string TakeOk(const RedisValue& answer) {
  // Only the simple string is accepted; a bulk string "OK" is refused by its kind.
  if (answer.kind == RedisValue::Kind::String && answer.type == RedisValue::kTypeSimple) {
    if (answer.str == "OK") return {};
    return "the simple string \"" + Shortened(answer.str) + "\" where OK belongs";
  }
  return RedisValueKind(answer) + " where OK belongs";
}

// SUBSCRIBE and PSUBSCRIBE are answered, for each channel or pattern in
// order, [kind, name, count of subscriptions]. noun: "channel" or "pattern".
RedisCli::AnswerTaker TakeConfirmation(const std::string& kind, const std::string& noun, const std::string& name) {
  // Captured by value, because the taker runs when the answer arrives, long after the caller's
  // strings may be gone.
  return [kind, noun, name](const RedisValue& answer) -> std::string {
    const std::string wanted = " where the confirmation of " + noun + " \"" + Shortened(name) + "\" belongs";
    // The size is tested first, so the three elements are read only when they exist.
    const bool shaped = answer.kind == RedisValue::Kind::Array && answer.array.size() == 3 &&
                        answer.array[0].IsBulk() && answer.array[1].IsBulk() &&
                        answer.array[2].kind == RedisValue::Kind::Integer;
    if (!shaped) return RedisValueKind(answer) + wanted;
    // The subscription count must be an integer, but its value is not judged.
    if (answer.array[0].str == kind && answer.array[1].str == name) return {};
    return "[\"" + Shortened(answer.array[0].str) + "\", \"" + Shortened(answer.array[1].str) + "\", " +
           std::to_string(answer.array[2].integer) + "]" + wanted;
  };
}

}  // namespace

RedisCli::RedisCli() : NetCli(kIdleTimeoutS), parser_(RespParser::kDefaultReplyLimitBytes) {}

bool RedisCli::BeforeConnect() {
  if (linkEvents.attempt) linkEvents.attempt();
  dropped_ = false;
  connectedSeen_ = false;
  answered_ = false;
  attemptMs_ = NowMs();
  MutexLock lock(awaitMutex_);
  // The new number tells a SendAwaited still under way on another thread that its entries were
  // cleared here and are not its to remove.
  ++attempts_;
  awaited_.clear();
  return true;
}

void RedisCli::Tell(const LinkEvents::Failure& event, const std::string& host, uint16_t port, const std::string& why) {
  if (event) event(host, port, why);
}

void RedisCli::OnConnectFailed(const std::string& host, uint16_t port, const std::string& reason) {
  if (dropped_) return;  // said when it was dropped
  Tell(linkEvents.unreachable, host, port, reason);
}

void RedisCli::OnConnectionLost(const std::string& host, uint16_t port, const std::string& reason, bool idle) {
  // An idle close is the manager's own; a connection being dropped was said.
  if (idle || dropped_) return;
  // Until the opening commands are answered right the server has not shown that it works, so a
  // failure before that counts as unreachable, not as lost.
  Tell(answered_ ? linkEvents.lost : linkEvents.unreachable, host, port, reason);
}

void RedisCli::Await(std::vector<Awaited>& commands, int64_t nowMs) {
  // The clock belongs to the front entry. A command queued behind others must not restart it, or
  // steady sending would keep a stalled answer from ever being overdue.
  if (awaited_.empty()) {
    waitStartMs_ = nowMs;
    waitBytes_ = 0;
  }
  for (Awaited& command : commands) {
    // Ids are handed out in one run under the lock, so a send can name its entries by range: with
    // nextId_ at 7, two commands get 7 and 8, and SendAwaited removes ids from 7 up to but not
    // including 9.
    command.id = nextId_++;
    awaited_.push_back(std::move(command));
  }
}

bool RedisCli::SendAwaited(const std::string& bytes, std::vector<Awaited> commands) {
  // Awaited before the bytes can go out, so that no answer comes first.
  uint64_t attempt = 0;
  uint64_t firstId = 0;
  {
    MutexLock lock(awaitMutex_);
    attempt = attempts_;
    firstId = nextId_;
    Await(commands, NowMs());
  }
  if (NetManager::Instance().Send(this, bytes.data(), static_cast<int64_t>(bytes.size()))) return true;
  MutexLock lock(awaitMutex_);
  // A new attempt forgot them already; else they never went out.
  if (attempts_ == attempt) {
    // Await moved the elements out one by one but left the vector its size, so the count still
    // holds.
    const uint64_t endId = firstId + commands.size();
    std::erase_if(awaited_, [&](const Awaited& a) { return a.id >= firstId && a.id < endId; });
  }
  return false;
}

bool RedisCli::SendCommand(const std::vector<std::string>& words, AnswerTaker take) {
  if (words.empty()) return false;
  std::string out;
  RedisValue::Write(RedisValue::FromCommand(words), out);
  std::vector<Awaited> commands;
  // The id 0 is a placeholder that Await replaces. One entry is queued, so the command must be one
  // that gets exactly one answer.
  commands.push_back(Awaited{0, words.front(), std::move(take)});
  return SendAwaited(out, std::move(commands));
}

void RedisCli::OnConnected() {
  // Bytes or a half-read reply of the former connection would garble the first answer of this one.
  receive_.clear();
  parser_.Reset();
  connectedSeen_ = true;
  // Tick may have given up on a slow connect already; nothing is sent on a connection that is
  // being closed.
  if (dropped_) return;
  {
    // Answers are awaited from the connection on, not from a slow connect.
    MutexLock lock(awaitMutex_);
    waitStartMs_ = NowMs();
    waitBytes_ = 0;
  }

  std::string out;
  std::vector<Awaited> commands;
  if (!password.empty()) {
    RedisValue::Write(RedisValue::FromCommand({"AUTH", password}), out);
    commands.push_back(Awaited{0, "AUTH", TakeOk});
  }
  // Each channel and each pattern is confirmed by an answer of its own.
  const auto subscribe = [&](const char* command, const char* kind, const char* noun,
                             const std::vector<std::string>& names) {
    if (names.empty()) return;
    std::vector<std::string> words{command};
    words.insert(words.end(), names.begin(), names.end());
    RedisValue::Write(RedisValue::FromCommand(words), out);
    for (const std::string& name : names) {
      commands.push_back(Awaited{0, command, TakeConfirmation(kind, noun, name)});
    }
  };
  subscribe("SUBSCRIBE", "subscribe", "channel", channels);
  subscribe("PSUBSCRIBE", "psubscribe", "pattern", patterns);
  if (!out.empty()) SendAwaited(out, std::move(commands));
  if (onConnected) {
    onConnected(*this);
  }
}

void RedisCli::Fail(Failure kind, const std::string& why) {
  if (dropped_) return;
  // Set before Disconnect, so that an OnConnectionLost or OnConnectFailed that follows stays
  // silent and the owner hears of the failure once.
  dropped_ = true;
  receive_.clear();
  parser_.Reset();
  {
    MutexLock lock(awaitMutex_);
    awaited_.clear();
  }
  NetManager& manager = NetManager::Instance();
  manager.Disconnect(this);
  std::string host;
  uint16_t port = 0;
  // Without an address no event is told, but the connection is dropped all the same.
  if (!manager.GetAddress(this, host, port)) return;
  switch (kind) {
    case Failure::kUnreachable: Tell(linkEvents.unreachable, host, port, why); break;
    case Failure::kStalled: Tell(answered_ ? linkEvents.lost : linkEvents.unreachable, host, port, why); break;
    case Failure::kRefused: Tell(linkEvents.refused, host, port, why); break;
  }
}

// The time allowed is 20000 ms plus a second for each 1024 bytes come since the wait began: after
// 10240 bytes the answer is overdue past 30000 ms. The byte count is capped at 2^40 so that the
// multiplication by 1000 stays within 64 bits.
std::string RedisCli::Overdue(int64_t nowMs) const {
  if (awaited_.empty()) return {};
  const auto slack = static_cast<int64_t>(std::min<uint64_t>(waitBytes_, uint64_t(1) << 40));
  if (nowMs - waitStartMs_ <= kAnswerDeadlineMs + slack * 1000 / kSlowestAnswerBytesPerS) return {};
  // The same stall says the same words each time, so the log says it once.
  const std::string& asked = awaited_.front().name;
  if (waitBytes_ == 0) return "no answer to " + asked + " within " + Seconds(kAnswerDeadlineMs);
  return "the answer to " + asked + " came too slowly (under " + std::to_string(kSlowestAnswerBytesPerS >> 10) +
         " KiB/s after " + Seconds(kAnswerDeadlineMs) + ")";
}

void RedisCli::Tick() {
  if (dropped_) return;
  const int64_t now = NowMs();
  // Before the connection is made only the connect deadline counts; the clock of the answers
  // starts afresh in OnConnected.
  if (!connectedSeen_) {
    if (now - attemptMs_ > kAnswerDeadlineMs)
      Fail(Failure::kUnreachable, "no connection within " + Seconds(kAnswerDeadlineMs));
    return;
  }
  // The text is copied out under the lock and used after it, because Fail takes awaitMutex_
  // itself.
  std::string overdue;
  {
    MutexLock lock(awaitMutex_);
    overdue = Overdue(now);
  }
  if (!overdue.empty()) Fail(Failure::kStalled, overdue);
}

bool RedisCli::IsPush(const RedisValue& reply) const {
  // Without subscriptions, an array that begins with "message" is an ordinary answer and must be
  // matched with its command. Confirmations are no pushes either: they go on to their takers.
  if (channels.empty() && patterns.empty()) return false;
  if (reply.kind != RedisValue::Kind::Array || reply.array.empty() || !reply.array[0].IsBulk()) return false;
  const std::string& kind = reply.array[0].str;
  return kind == "message" || kind == "pmessage";
}

bool RedisCli::TakeReply() {
  const RedisValue reply = parser_.TakeValue();
  // The parser's counts of bytes and values run on until a reset, so without this the limits for
  // one reply would add up over many.
  parser_.Reset();
  // A push leaves awaited_ and the wait's start alone, so a busy channel cannot hide a missing
  // answer.
  if (IsPush(reply)) {
    if (onReply) onReply(reply);
    return !dropped_;
  }
  Awaited asked;
  bool wasAsked = false;
  bool settled = false;  // nothing more awaited
  {
    // The entry is moved out and the lock released before its taker runs, so a taker may call
    // SendCommand, which locks awaitMutex_ again.
    MutexLock lock(awaitMutex_);
    if (!awaited_.empty()) {
      asked = std::move(awaited_.front());
      awaited_.pop_front();
      wasAsked = true;
    }
    settled = awaited_.empty();
    // The next answer's time counts from this one.
    waitStartMs_ = NowMs();
    waitBytes_ = 0;
  }
  // Tested before the taker is called, so takers do not see errors. With nothing awaited,
  // asked.name is empty and ErrorAnswer says so.
  if (reply.kind == RedisValue::Kind::String && reply.type == RedisValue::kTypeError) {
    Fail(Failure::kRefused, ErrorAnswer(asked.name, reply.str));
    return false;
  }
  if (!wasAsked) {
    Fail(Failure::kRefused, RedisValueKind(reply) + " that answers nothing asked");
    return false;
  }
  const std::string wrong = asked.take ? asked.take(reply) : std::string();
  if (!wrong.empty()) {
    Fail(Failure::kRefused, asked.name + ": " + wrong);
    return false;
  }
  // Holds once per connection, when the queue first runs empty: with a password and two channels,
  // that is at the third right answer.
  if (!answered_ && settled) {
    answered_ = true;
    NetManager::Instance().Proven(this);
    std::string host;
    uint16_t port = 0;
    if (linkEvents.answered && NetManager::Instance().GetAddress(this, host, port)) linkEvents.answered(host, port);
  }
  return !dropped_;
}

void RedisCli::RefuseUnparsed(const std::string& why) {
  // A copy, since Fail locks the mutex itself and clears the entry the name comes from.
  std::string asked;
  {
    MutexLock lock(awaitMutex_);
    if (!awaited_.empty()) asked = awaited_.front().name;
  }
  Fail(Failure::kRefused, asked.empty() ? why : asked + ": " + why);
}

void RedisCli::OnData(const uint8_t* data, size_t length) {
  if (dropped_) {
    return;
  }
  {
    MutexLock lock(awaitMutex_);
    waitBytes_ += length;
  }
  receive_.insert(receive_.end(), data, data + length);
  size_t offset = 0;
  // One chunk may hold several replies, or a part of one. The parser stops after each reply, and
  // offset marks where the next begins.
  while (offset < receive_.size()) {
    size_t consumed = 0;
    const RespParser::Status status = parser_.Parse(receive_.data() + offset, receive_.size() - offset, consumed);
    if (status == RespParser::kError) {
      // The fault is put into words before Fail resets the parser and with it the fault.
      RefuseUnparsed(ParseFault(parser_.fault()));
      return;
    }
    offset += consumed;
    if (status == RespParser::kNeedMore) {
      // The parser's own check covers each bulk string alone. An array of two strings of 15 MiB
      // passes it, but is refused here once more than 20 MiB of it have been consumed.
      if (parser_.total() > RespParser::kDefaultReplyLimitBytes) {
        RefuseUnparsed(TooLongReply());
        return;
      }
      break;
    }
    // After a refusal receive_ is already cleared, so offset no longer fits it and the erase below
    // must not run.
    if (!TakeReply()) {
      return;
    }
  }
  // The parser reports kNeedMore only after using all its input and keeps the partial reply
  // itself, so nothing is left to parse twice.
  receive_.erase(receive_.begin(), receive_.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace Velmar
