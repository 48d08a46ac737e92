#include "net/biz_client.h"

#include <chrono>
#include <thread>

#include "net/net_manager.h"
#include "net/retired_clients.h"

namespace Velmar {

namespace {

constexpr auto kRemovalPoll = std::chrono::milliseconds(100);

}  // namespace

void BizClient::RedisCliWithSelect::Tick() {
  RedisCli::Tick();
  owner_->SendPending();
}

BizClient::~BizClient() { StopRedis(); }

void BizClient::StartRedis(const std::string& host, const std::string& password, const std::vector<std::string>& keys,
                           uint16_t port) {
  StopRedis();
  NetManager& manager = NetManager::Instance();

  getConn_ = std::make_shared<RedisCliWithSelect>(this);
  getConn_->password = password;
  getConn_->onReply = [this](const RedisValue& reply) {
    if (reply.IsBulk() && value) {
      value(reply.str);
    }
  };
  getConn_->linkEvents = linkEvents;
  getConn_->onConnected = [this, keys](RedisCli&) { MarkAllPending(keys); };
  manager.Register(getConn_.get(), host, port);

  if (keys.empty()) {
    return;
  }
  subConn_ = std::make_shared<RedisCli>();
  subConn_->password = password;
  subConn_->channels = keys;
  subConn_->onReply = [this](const RedisValue& reply) { OnMessage(reply); };
  subConn_->linkEvents = linkEvents;
  manager.Register(subConn_.get(), host, port);
}

void BizClient::StopRedis() {
  NetManager& manager = NetManager::Instance();
  while (getConn_ || subConn_) {
    bool stillRegistered = false;
    if (getConn_ && manager.Remove(getConn_.get())) {
      stillRegistered = true;
      RetiredClients::Instance().Add(getConn_);
    }
    if (subConn_ && manager.Remove(subConn_.get())) {
      stillRegistered = true;
      RetiredClients::Instance().Add(subConn_);
    }
    if (!stillRegistered) {
      break;
    }
    if (!manager.IsRunning()) {
      // No network thread would ever carry out the removal.
      if (getConn_) manager.Unregister(getConn_.get());
      if (subConn_) manager.Unregister(subConn_.get());
      break;
    }
    std::this_thread::sleep_for(kRemovalPoll);
  }
  getConn_.reset();
  subConn_.reset();
  MutexLock lock(pendingMutex_);
  pending_.clear();
}

bool BizClient::GetKey(const std::string& key) {
  if (!getConn_) {
    return false;
  }
  return getConn_->SendCommand({"GET", key});
}

void BizClient::OnMessage(const RedisValue& reply) {
  if (reply.kind != RedisValue::Kind::Array || reply.array.size() != 3) {
    return;
  }
  for (const RedisValue& e : reply.array) {
    if (!e.IsBulk()) {
      return;
    }
  }
  if (reply.array[0].str != "message" || reply.array[2].str != "AddOrUpdate") {
    return;
  }
  const std::string& key = reply.array[1].str;
  if (!GetKey(key)) {
    MutexLock lock(pendingMutex_);
    pending_.insert(key);
  }
}

void BizClient::MarkAllPending(const std::vector<std::string>& keys) {
  MutexLock lock(pendingMutex_);
  pending_.insert(keys.begin(), keys.end());
}

void BizClient::SendPending() {
  std::set<std::string> keys;
  {
    MutexLock lock(pendingMutex_);
    if (pending_.empty()) {
      return;
    }
    keys = pending_;
  }
  for (const std::string& key : keys) {
    if (GetKey(key)) {
      MutexLock lock(pendingMutex_);
      pending_.erase(key);
    }
  }
}

}  // namespace Velmar
