#include "net/redis_cli.h"

#include "net/net_manager.h"

namespace Velmar {

namespace {

std::string TooLongReply() {
  return "a reply of more than " + std::to_string(RespParser::kDefaultReplyLimitBytes >> 20) + " MiB";
}

}  // namespace

RedisCli::RedisCli() : NetCli(kIdleTimeoutS), parser_(RespParser::kDefaultReplyLimitBytes) {}

bool RedisCli::BeforeConnect() {
  if (linkEvents.attempt) linkEvents.attempt();
  return true;
}

void RedisCli::OnConnectFailed(const std::string& host, uint16_t port, const std::string& reason) {
  if (linkEvents.unreachable) linkEvents.unreachable(host, port, reason);
}

void RedisCli::OnConnectionLost(const std::string& host, uint16_t port, const std::string& reason, bool idle) {
  if (!idle && linkEvents.lost) linkEvents.lost(host, port, reason);
}

void RedisCli::OnConnected() {
  receive_.clear();
  parser_.Reset();
  dropped_ = false;

  std::string out;
  if (!password.empty()) {
    RedisValue::Write(RedisValue::FromCommand({"AUTH", password}), out);
  }
  if (!channels.empty()) {
    std::vector<std::string> words{"SUBSCRIBE"};
    words.insert(words.end(), channels.begin(), channels.end());
    RedisValue::Write(RedisValue::FromCommand(words), out);
  }
  if (!patterns.empty()) {
    std::vector<std::string> words{"PSUBSCRIBE"};
    words.insert(words.end(), patterns.begin(), patterns.end());
    RedisValue::Write(RedisValue::FromCommand(words), out);
  }
  if (!out.empty()) {
    NetManager::Instance().Send(this, out.data(), static_cast<int64_t>(out.size()));
  }
  if (onConnected) {
    onConnected(*this);
  }
}

void RedisCli::Drop(const std::string& why) {
  dropped_ = true;
  receive_.clear();
  parser_.Reset();
  NetManager& manager = NetManager::Instance();
  manager.Reconnect(this);
  std::string host;
  uint16_t port = 0;
  if (linkEvents.lost && manager.GetAddress(this, host, port)) linkEvents.lost(host, port, why);
}

void RedisCli::OnData(const uint8_t* data, size_t length) {
  if (dropped_) {
    return;
  }
  receive_.insert(receive_.end(), data, data + length);
  size_t offset = 0;
  while (offset < receive_.size()) {
    size_t consumed = 0;
    const RespParser::Status status = parser_.Parse(receive_.data() + offset, receive_.size() - offset, consumed);
    if (status == RespParser::kError) {
      Drop(parser_.overLimit() ? TooLongReply() : std::string("a reply that is not of the Redis protocol"));
      return;
    }
    offset += consumed;
    if (status == RespParser::kNeedMore) {
      if (parser_.total() > RespParser::kDefaultReplyLimitBytes) {
        Drop(TooLongReply());
        return;
      }
      break;
    }
    const RedisValue reply = parser_.TakeValue();
    parser_.Reset();
    if (onReply) {
      onReply(reply);
    }
    if (dropped_) {
      return;
    }
  }
  receive_.erase(receive_.begin(), receive_.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace Velmar
