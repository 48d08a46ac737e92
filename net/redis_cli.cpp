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
// Failures counted beyond this no longer lengthen the wait.
constexpr int kMostFailuresCounted = 8;

int64_t NowMs() { return GetClock().SteadyMs(); }

std::string Seconds(int64_t ms) { return std::to_string(ms / 1000) + " s"; }

std::string TooLongReply() { return "a reply of more than " + ByteCountText(RespParser::kDefaultReplyLimitBytes); }

// "GET: ERR unknown command", shortened for the log.
std::string ErrorAnswer(const std::string& asked, const std::string& text) {
  std::string shown = text.substr(0, Utf8PrefixBytes(text, kErrorTextBytes));
  if (shown.size() < text.size()) shown += "...";
  return (asked.empty() ? std::string("an unasked error") : asked) + ": " + shown;
}

}  // namespace

RedisCli::RedisCli() : NetCli(kIdleTimeoutS), parser_(RespParser::kDefaultReplyLimitBytes) {}

bool RedisCli::BeforeConnect() {
  if (linkEvents.attempt) linkEvents.attempt();
  dropped_ = false;
  connectedSeen_ = false;
  answered_ = false;
  failedThisAttempt_ = false;
  attemptMs_ = NowMs();
  MutexLock lock(awaitMutex_);
  ++attempts_;
  awaited_.clear();
  return true;
}

int64_t RedisCli::ReconnectDelayS() const {
  if (failures_ == 0) return 0;
  return std::min(kFirstRetryS << (failures_ - 1), kLongestRetryS);
}

void RedisCli::CountFailure() {
  if (failedThisAttempt_) return;
  failedThisAttempt_ = true;
  failures_ = std::min(failures_ + 1, kMostFailuresCounted);
}

void RedisCli::Tell(const LinkEvents::Failure& event, const std::string& host, uint16_t port, const std::string& why) {
  if (event) event(host, port, why);
}

void RedisCli::OnConnectFailed(const std::string& host, uint16_t port, const std::string& reason) {
  if (dropped_) return;  // said when it was dropped
  CountFailure();
  Tell(linkEvents.unreachable, host, port, reason);
}

void RedisCli::OnConnectionLost(const std::string& host, uint16_t port, const std::string& reason, bool idle) {
  // An idle close is the manager's own; a connection being dropped was said.
  if (idle || dropped_) return;
  CountFailure();
  Tell(answered_ ? linkEvents.lost : linkEvents.unreachable, host, port, reason);
}

void RedisCli::Await(const std::vector<std::string>& names, int64_t nowMs) {
  if (awaited_.empty()) {
    waitStartMs_ = nowMs;
    waitBytes_ = 0;
  }
  awaited_.insert(awaited_.end(), names.begin(), names.end());
}

bool RedisCli::SendAwaited(const std::string& bytes, const std::vector<std::string>& names) {
  // Awaited before the bytes can go out, so that no answer comes first.
  uint64_t attempt = 0;
  {
    MutexLock lock(awaitMutex_);
    attempt = attempts_;
    Await(names, NowMs());
  }
  if (NetManager::Instance().Send(this, bytes.data(), static_cast<int64_t>(bytes.size()))) return true;
  MutexLock lock(awaitMutex_);
  if (attempts_ == attempt) {
    // A new attempt forgot them already; else they are the last of their names.
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
      const auto it = std::find(awaited_.rbegin(), awaited_.rend(), *name);
      if (it != awaited_.rend()) awaited_.erase(std::next(it).base());
    }
  }
  return false;
}

bool RedisCli::SendCommand(const std::vector<std::string>& words) {
  if (words.empty()) return false;
  std::string out;
  RedisValue::Write(RedisValue::FromCommand(words), out);
  return SendAwaited(out, {words.front()});
}

void RedisCli::OnConnected() {
  receive_.clear();
  parser_.Reset();
  connectedSeen_ = true;
  if (dropped_) return;
  {
    // Answers are awaited from the connection on, not from a slow connect.
    MutexLock lock(awaitMutex_);
    waitStartMs_ = NowMs();
    waitBytes_ = 0;
  }

  std::string out;
  std::vector<std::string> names;
  if (!password.empty()) {
    RedisValue::Write(RedisValue::FromCommand({"AUTH", password}), out);
    names.push_back("AUTH");
  }
  // Each channel and each pattern is confirmed by an answer of its own.
  if (!channels.empty()) {
    std::vector<std::string> words{"SUBSCRIBE"};
    words.insert(words.end(), channels.begin(), channels.end());
    RedisValue::Write(RedisValue::FromCommand(words), out);
    names.insert(names.end(), channels.size(), "SUBSCRIBE");
  }
  if (!patterns.empty()) {
    std::vector<std::string> words{"PSUBSCRIBE"};
    words.insert(words.end(), patterns.begin(), patterns.end());
    RedisValue::Write(RedisValue::FromCommand(words), out);
    names.insert(names.end(), patterns.size(), "PSUBSCRIBE");
  }
  if (!out.empty()) SendAwaited(out, names);
  if (onConnected) {
    onConnected(*this);
  }
}

void RedisCli::Fail(Failure kind, const std::string& why) {
  if (dropped_) return;
  dropped_ = true;
  receive_.clear();
  parser_.Reset();
  {
    MutexLock lock(awaitMutex_);
    awaited_.clear();
  }
  CountFailure();
  NetManager& manager = NetManager::Instance();
  manager.Disconnect(this);
  std::string host;
  uint16_t port = 0;
  if (!manager.GetAddress(this, host, port)) return;
  switch (kind) {
    case Failure::kUnreachable: Tell(linkEvents.unreachable, host, port, why); break;
    case Failure::kStalled: Tell(answered_ ? linkEvents.lost : linkEvents.unreachable, host, port, why); break;
    case Failure::kRefused: Tell(linkEvents.refused, host, port, why); break;
  }
}

std::string RedisCli::Overdue(int64_t nowMs) const {
  if (awaited_.empty()) return {};
  const auto slack = static_cast<int64_t>(std::min<uint64_t>(waitBytes_, uint64_t(1) << 40));
  if (nowMs - waitStartMs_ <= kAnswerDeadlineMs + slack * 1000 / kSlowestAnswerBytesPerS) return {};
  // The same stall says the same words each time, so the log says it once.
  const std::string& asked = awaited_.front();
  if (waitBytes_ == 0) return "no answer to " + asked + " within " + Seconds(kAnswerDeadlineMs);
  return "the answer to " + asked + " came too slowly (under " + std::to_string(kSlowestAnswerBytesPerS >> 10) +
         " KiB/s after " + Seconds(kAnswerDeadlineMs) + ")";
}

void RedisCli::Tick() {
  if (dropped_) return;
  const int64_t now = NowMs();
  if (!connectedSeen_) {
    if (now - attemptMs_ > kAnswerDeadlineMs)
      Fail(Failure::kUnreachable, "no connection within " + Seconds(kAnswerDeadlineMs));
    return;
  }
  std::string overdue;
  {
    MutexLock lock(awaitMutex_);
    overdue = Overdue(now);
  }
  if (!overdue.empty()) Fail(Failure::kStalled, overdue);
}

bool RedisCli::TakeReply() {
  const RedisValue reply = parser_.TakeValue();
  parser_.Reset();
  std::string asked;
  {
    MutexLock lock(awaitMutex_);
    if (!awaited_.empty()) {
      asked = awaited_.front();
      awaited_.pop_front();
    }
    // The next answer's time counts from this one.
    waitStartMs_ = NowMs();
    waitBytes_ = 0;
  }
  if (reply.kind == RedisValue::Kind::String && reply.type == RedisValue::kTypeError) {
    Fail(Failure::kRefused, ErrorAnswer(asked, reply.str));
    return false;
  }
  failures_ = 0;
  if (!answered_) {
    answered_ = true;
    std::string host;
    uint16_t port = 0;
    if (linkEvents.answered && NetManager::Instance().GetAddress(this, host, port)) linkEvents.answered(host, port);
  }
  if (onReply) {
    onReply(reply);
  }
  return !dropped_;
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
  while (offset < receive_.size()) {
    size_t consumed = 0;
    const RespParser::Status status = parser_.Parse(receive_.data() + offset, receive_.size() - offset, consumed);
    if (status == RespParser::kError) {
      Fail(Failure::kRefused,
           parser_.overLimit() ? TooLongReply() : std::string("a reply that is not of the Redis protocol"));
      return;
    }
    offset += consumed;
    if (status == RespParser::kNeedMore) {
      if (parser_.total() > RespParser::kDefaultReplyLimitBytes) {
        Fail(Failure::kRefused, TooLongReply());
        return;
      }
      break;
    }
    if (!TakeReply()) {
      return;
    }
  }
  receive_.erase(receive_.begin(), receive_.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace Velmar
