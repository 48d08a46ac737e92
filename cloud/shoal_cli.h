#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "cloud/message_receiver.h"
#include "cloud/vbe_cli.h"
#include "net/source_watch.h"

namespace Velmar::Shoal {

// The connection to the cloud data service. It stamps every receive and drops
// a link on which no message came for more than 15 s since the connection
// was made or the last message (the service answers every heartbeat); before
// a connection attempt it posts statuses 0 and 1 (at most about once every
// 3 s while attempts keep failing, at once for the first attempt after a
// loss), and 2 when connected; every received value goes through the
// response factory to the receiver. While the receiver is backlogged the
// connection is left unread. The owner (the cloud client manager) keeps it
// and the receiver alive while it is registered with NetManager.
//
// Its watch says in the log what becomes of the service, with its address:
// "connected" once a login is accepted (and "connected again" after a
// failure); a link that could not be made or ended before a login "cannot be
// reached: why"; one lost after a login "lost: why"; a message refused by
// the connection or by the manager "answers wrongly: why"; a reply that
// trickles, or silence, "stalls: why". Every one of them ends the link as a
// failed one, so the next attempt waits the network thread's growing wait.
class ShoalCli : public VBECli {
 public:
  static constexpr int32_t kIdleTimeoutS = 60;
  static constexpr int32_t kReceiveLimitBytes = 0x1400000;  // 20 MiB
  static constexpr int64_t kSilenceLimitMs = 15000;
  static constexpr int64_t kStatusSpacingMs = 3000;

  explicit ShoalCli(MessageReceiver& receiver);

  bool BeforeConnect() override;
  void OnData(const uint8_t* data, size_t length) override;
  void Tick() override;
  bool TakesData() const override;
  void OnConnectFailed(const std::string& host, uint16_t port, const std::string& reason) override;
  void OnConnectionLost(const std::string& host, uint16_t port, const std::string& reason, bool idle) override;
  void OnReplyStalled(const std::string& host, uint16_t port, const std::string& reason) override;
  void OnRemoved() override;

  // The service accepted the login on the current link: it proved well (the
  // growing wait starts afresh) and is said connected. Any thread.
  void LinkProven();
  // The manager refuses what the service answered (why, in words): said,
  // and the link ends as a failed one. Any thread.
  void Refuse(const std::string& why);
  SourceWatch& watch() { return watch_; }

 protected:
  void Dropped(const std::string& why, bool stalled) override;

 private:
  void NotifyConnecting();
  // Watches the service at the address the client is registered for.
  void FollowAddress();

  MessageReceiver& receiver_;
  int64_t lastReceiveMs_ = 0;  // 0: no connection since the last attempt
  std::atomic<int64_t> attemptStartMs_{0};
  std::atomic<bool> proven_{false};   // a login was accepted on this link
  std::atomic<bool> refused_{false};  // the manager refused the service on it
  SourceWatch watch_{"cloud data service", false};

  // When statuses 0 and 1 were last posted, shared by every instance (the
  // program has one).
  static std::atomic<int64_t> lastNoticeMs_;
};

}  // namespace Velmar::Shoal
