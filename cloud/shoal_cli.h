#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "cloud/message_receiver.h"
#include "cloud/vbe_cli.h"
#include "core/mutex.h"
#include "core/thread_annotations.h"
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
// The links are numbered as they come up (status 2 carries the number): a
// login is said for the link it came on only while that link is open, and a
// link's end and its login are said under one lock, so the lines keep the
// order the link went through them whichever thread comes first.
class ShoalCli : public VBECli {
 public:
  static constexpr int32_t kIdleTimeoutS = 60;
  static constexpr int32_t kReceiveLimitBytes = 0x1400000;  // 20 MiB
  static constexpr int64_t kSilenceLimitMs = 15000;
  static constexpr int64_t kStatusSpacingMs = 3000;

  explicit ShoalCli(MessageReceiver& receiver);

  bool BeforeConnect() override EXCLUDES(linkMutex_);
  void OnData(const uint8_t* data, size_t length) override;
  void Tick() override;
  bool TakesData() const override;
  void OnConnectFailed(const std::string& host, uint16_t port, const std::string& reason) override EXCLUDES(linkMutex_);
  void OnConnectionLost(const std::string& host, uint16_t port, const std::string& reason, bool idle) override
      EXCLUDES(linkMutex_);
  void OnReplyStalled(const std::string& host, uint16_t port, const std::string& reason) override EXCLUDES(linkMutex_);
  void OnRemoved() override EXCLUDES(linkMutex_);

  // The service accepted the login that came on link number `link`: while
  // that link is open it proved well (the growing wait starts afresh) and
  // is said connected. A login handled after its link ended is neither:
  // returns false then. Any thread.
  bool LinkProven(uint32_t link) EXCLUDES(linkMutex_);
  // The manager refuses what the service answered (why, in words): said,
  // and the link ends as a failed one. Any thread.
  void Refuse(const std::string& why) EXCLUDES(linkMutex_);
  SourceWatch& watch() { return watch_; }

 protected:
  void Dropped(const std::string& why, bool stalled) override EXCLUDES(linkMutex_);

 private:
  void NotifyConnecting();
  // Numbers the link that came up and posts status 2 with its number.
  void LinkUp() EXCLUDES(linkMutex_);
  // No link is open from now on: a login still to be handled for the one
  // that was is not said.
  void EndLink() REQUIRES(linkMutex_);
  // Watches the service at the address the client is registered for.
  void FollowAddress();

  MessageReceiver& receiver_;
  int64_t lastReceiveMs_ = 0;  // 0: no connection since the last attempt
  std::atomic<int64_t> attemptStartMs_{0};
  // The link as the watch hears of it. Held while the watch is told of a
  // link's end or its login, so that neither overtakes the other.
  Mutex linkMutex_;
  uint32_t links_ GUARDED_BY(linkMutex_) = 0;     // the number of the last link that came up
  uint32_t openLink_ GUARDED_BY(linkMutex_) = 0;  // the link open now; 0: none
  bool proven_ GUARDED_BY(linkMutex_) = false;    // a login was accepted on it
  bool refused_ GUARDED_BY(linkMutex_) = false;   // the manager refused the service on it
  SourceWatch watch_{"cloud data service", false};

  // When statuses 0 and 1 were last posted, shared by every instance (the
  // program has one).
  static std::atomic<int64_t> lastNoticeMs_;
};

}  // namespace Velmar::Shoal
