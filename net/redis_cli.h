#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/net_cli.h"
#include "net/redis_value.h"
#include "net/resp_parser.h"

namespace Velmar {

// A long-lived connection to a Redis server. On every (re)connection it sends
// AUTH (when a password is set), SUBSCRIBE and PSUBSCRIBE in one write, then
// parses the replies as they arrive and hands each complete one to on-reply.
// A protocol error or a reply above the limit drops the connection, which the
// network thread then re-establishes. The owner sets the fields before it
// registers the client (NetManager::Register, port 6379) and leaves them alone
// while it is registered; the callables run on the network thread.
class RedisCli : public NetCli {
 public:
  static constexpr int32_t kIdleTimeoutS = 180;
  static constexpr uint16_t kPort = 6379;

  // What becomes of the connection, for the owner's log; each optional, on
  // the network thread. An attempt starts; an attempt to host:port failed
  // (why in words); the connection dropped without the owner asking (the
  // peer, an error, or the client itself refusing a malformed reply or one
  // above the limit). An idle close, which the next attempt makes up for,
  // is none of these. onConnected says when the connection came up.
  struct LinkEvents {
    std::function<void()> attempt;
    std::function<void(const std::string& host, uint16_t port, const std::string& why)> unreachable;
    std::function<void(const std::string& host, uint16_t port, const std::string& why)> lost;
  };

  RedisCli();

  std::string password;
  std::vector<std::string> channels;  // for SUBSCRIBE
  std::vector<std::string> patterns;  // for PSUBSCRIBE
  std::function<void(RedisCli&)> onConnected;
  // The value is valid only during the call.
  std::function<void(const RedisValue&)> onReply;
  LinkEvents linkEvents;

  bool BeforeConnect() override;
  void OnConnected() override;
  void OnData(const uint8_t* data, size_t length) override;
  void OnConnectFailed(const std::string& host, uint16_t port, const std::string& reason) override;
  void OnConnectionLost(const std::string& host, uint16_t port, const std::string& reason, bool idle) override;

 private:
  // Asks for a new connection and ignores bytes until it is made; why is
  // told to linkEvents.lost.
  void Drop(const std::string& why);

  std::vector<uint8_t> receive_;  // bytes not yet parsed
  RespParser parser_;
  bool dropped_ = false;  // a reconnect was requested for this socket
};

}  // namespace Velmar
