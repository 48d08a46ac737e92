#include "cloud/shoal_cli.h"

#include "cloud/response_factory.h"
#include "core/time_util.h"
#include "net/net_manager.h"

namespace Velmar::Shoal {

namespace {

constexpr int32_t kStatusNotConnected = 0;
constexpr int32_t kStatusConnecting = 1;
constexpr int32_t kStatusConnected = 2;

}  // namespace

std::atomic<int64_t> ShoalCli::lastNoticeMs_{0};

ShoalCli::ShoalCli(MessageReceiver& receiver)
    : VBECli(kIdleTimeoutS, kReceiveLimitBytes, kMessageBounds), receiver_(receiver) {
  onConnected = [this](VBECli*) {
    // The silence is counted from the connection: the service answers the
    // token request and every heartbeat.
    lastReceiveMs_ = NowMilliseconds();
    LinkUp();
    attemptStartMs_ = 0;
  };
  onValue = [this](const VBE::Slice& value) { ResponseFactory(value, *this, receiver_); };
}

bool ShoalCli::BeforeConnect() {
  lastReceiveMs_ = 0;
  {
    MutexLock lock(linkMutex_);
    EndLink();
    watch_.Attempt();
  }
  const int64_t now = NowMilliseconds();
  if (attemptStartMs_ <= 0) {
    lastNoticeMs_ = now;
    attemptStartMs_ = now;
  } else {
    const int64_t sinceNotice = now - lastNoticeMs_;
    if (sinceNotice < 0 || sinceNotice <= kStatusSpacingMs) return true;
    lastNoticeMs_ = now;
  }
  NotifyConnecting();
  return true;
}

void ShoalCli::NotifyConnecting() {
  receiver_.PostStatus(kStatusNotConnected, 0);
  receiver_.PostStatus(kStatusConnecting, 0);
}

void ShoalCli::LinkUp() {
  uint32_t link = 0;
  {
    MutexLock lock(linkMutex_);
    if (++links_ == 0) ++links_;  // 0 names no link
    openLink_ = links_;
    proven_ = false;
    refused_ = false;
    link = openLink_;
  }
  // Before anything that comes on the link: the manager learns its number
  // from this notice.
  receiver_.PostStatus(kStatusConnected, link);
}

void ShoalCli::EndLink() { openLink_ = 0; }

void ShoalCli::OnData(const uint8_t* data, size_t length) {
  lastReceiveMs_ = NowMilliseconds();
  // The tick takes nothing of this read before all of it is judged: a login
  // behind which the same read brings a message that ends the link would
  // otherwise be said connected between the two.
  receiver_.HoldDelivery();
  VBECli::OnData(data, length);
  receiver_.ReleaseDelivery();
}

void ShoalCli::Tick() {
  watch_.Check();
  if (lastReceiveMs_ <= 0 || dropped()) return;
  const int64_t now = NowMilliseconds();
  // Held back by the manager, not silent: the time is not the service's.
  if (!TakesData()) lastReceiveMs_ = now;
  const int64_t silentMs = now - lastReceiveMs_;
  if (silentMs < 0 || silentMs <= kSilenceLimitMs) return;
  lastReceiveMs_ = 0;
  Drop("no message for " + std::to_string(kSilenceLimitMs / 1000) + " s", true);
}

bool ShoalCli::TakesData() const { return !receiver_.Backlogged(); }

void ShoalCli::FollowAddress() {
  std::string host;
  uint16_t port = 0;
  if (NetManager::Instance().GetAddress(this, host, port)) watch_.Follow(TcpSourceName(host, port));
}

void ShoalCli::OnConnectFailed(const std::string& host, uint16_t port, const std::string& reason) {
  MutexLock lock(linkMutex_);
  EndLink();
  watch_.Follow(TcpSourceName(host, port));
  watch_.Unreachable(reason);
}

void ShoalCli::OnConnectionLost(const std::string& host, uint16_t port, const std::string& reason, bool) {
  MutexLock lock(linkMutex_);
  EndLink();
  if (dropped() || refused_) return;  // said when it was refused
  watch_.Follow(TcpSourceName(host, port));
  if (proven_) {
    watch_.Lost(reason);
  } else {
    watch_.Unreachable(reason);
  }
}

void ShoalCli::OnReplyStalled(const std::string& host, uint16_t port, const std::string& reason) {
  MutexLock lock(linkMutex_);
  EndLink();
  watch_.Follow(TcpSourceName(host, port));
  watch_.Stalled(reason);
}

void ShoalCli::OnRemoved() {
  MutexLock lock(linkMutex_);
  EndLink();
  watch_.Stop();
}

void ShoalCli::Dropped(const std::string& why, bool stalled) {
  MutexLock lock(linkMutex_);
  EndLink();
  FollowAddress();
  if (stalled) {
    watch_.Stalled(why);
  } else {
    watch_.Refused(why);
  }
}

bool ShoalCli::LinkProven(uint32_t link) {
  MutexLock lock(linkMutex_);
  // Its end is said already, or the service was refused on it: said
  // connected now, it would read as open after its end.
  if (link == 0 || link != openLink_ || refused_) return false;
  proven_ = true;
  NetManager::Instance().Proven(this);
  FollowAddress();
  watch_.Connected();
  return true;
}

void ShoalCli::Refuse(const std::string& why) {
  {
    MutexLock lock(linkMutex_);
    refused_ = true;
    EndLink();
    FollowAddress();
    watch_.Refused(why);
  }
  NetManager::Instance().Disconnect(this);
}

}  // namespace Velmar::Shoal
