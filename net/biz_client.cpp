/*
 * Keeps documents current over two Redis connections: messages on the subscribing one name keys,
 * and the fetching one GETs them and hands the answers to value. Keys still to be sent wait in
 * pending_, which is worked off on connecting and at each Tick. StartRedis stops an earlier pair,
 * resets the shared flags and sets the callbacks before registering, because the network thread
 * may call them from then on. StopRedis has to finish before the object goes, since those
 * callbacks hold this.
 */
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

RedisCli::LinkEvents BizClient::EventsOf(std::atomic<bool>& up, std::atomic<int>& attempts,
                                         std::function<void()> answeredAgain) {
  RedisCli::LinkEvents events;
  events.attempt = [this, &up, &attempts] {
    up = false;
    ++attempts;
    if (linkEvents.attempt) linkEvents.attempt();
  };
  events.answered = [this, &up, &attempts, answeredAgain](const std::string& host, uint16_t port) {
    up = true;
    // The first attempt makes the count 1, so only an answer after a second or later attempt runs
    // answeredAgain.
    if (attempts > 1 && answeredAgain) answeredAgain();
    // up is stored first, so whichever connection answers last finds both flags set and reports
    // the server.
    if (getUp_ && subUp_ && linkEvents.answered) linkEvents.answered(host, port);
  };
  // One lambda serves the three failures: which selects the member of linkEvents when the event
  // comes, after up has been cleared.
  const auto failure = [this, &up](RedisCli::LinkEvents::Failure RedisCli::LinkEvents::*which) {
    return [this, &up, which](const std::string& host, uint16_t port, const std::string& why) {
      up = false;
      const RedisCli::LinkEvents::Failure& told = linkEvents.*which;
      if (told) told(host, port, why);
    };
  };
  events.unreachable = failure(&RedisCli::LinkEvents::unreachable);
  events.lost = failure(&RedisCli::LinkEvents::lost);
  events.refused = failure(&RedisCli::LinkEvents::refused);
  return events;
}

void BizClient::StartRedis(const std::string& host, const std::string& password, const std::vector<std::string>& keys,
                           uint16_t port) {
  StopRedis();
  NetManager& manager = NetManager::Instance();
  // Reset only after StopRedis, as callbacks of the old connections write these flags until they
  // are removed.
  getUp_ = false;
  // Without keys there is no subscribing connection to wait for.
  subUp_ = keys.empty();
  getAttempts_ = 0;
  subAttempts_ = 0;

  getConn_ = std::make_shared<RedisCliWithSelect>(this);
  getConn_->password = password;
  // No answeredAgain is needed here: onConnected marks all keys on every connection anyway.
  getConn_->linkEvents = EventsOf(getUp_, getAttempts_, nullptr);
  // The GETs go with the opening commands, so that the connection answers
  // right only once its documents have come.
  getConn_->onConnected = [this, keys](RedisCli&) {
    MarkAllPending(keys);
    SendPending();
  };
  manager.Register(getConn_.get(), host, port);

  if (keys.empty()) {
    return;
  }
  subConn_ = std::make_shared<RedisCli>();
  subConn_->password = password;
  subConn_->channels = keys;
  subConn_->onReply = [this](const RedisValue& reply) { OnMessage(reply); };
  // A subscription made again may have missed a change: fetch again.
  subConn_->linkEvents = EventsOf(subUp_, subAttempts_, [this, keys] { MarkAllPending(keys); });
  manager.Register(subConn_.get(), host, port);
}

void BizClient::StopRedis() {
  NetManager& manager = NetManager::Instance();
  // Remove is asked again on each pass until it returns false for both; meanwhile the retired list
  // shares ownership of a connection still in use.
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
  // Cleared last, when no callback of the old connections can add a key.
  MutexLock lock(pendingMutex_);
  pending_.clear();
}

bool BizClient::GetKey(const std::string& key) {
  if (!getConn_) {
    return false;
  }
  return getConn_->SendCommand({"GET", key}, [this](const RedisValue& answer) { return TakeDocument(answer); });
}

std::string BizClient::TakeDocument(const RedisValue& answer) {
  if (answer.kind == RedisValue::Kind::Null) return {};  // the key holds no document yet
  if (!answer.IsBulk()) return RedisValueKind(answer) + " where a document belongs";
  // Without value set the document counts as taken, since empty text means a right answer.
  return value ? value(answer.str) : std::string();
}

void BizClient::OnMessage(const RedisValue& reply) {
  if (reply.kind != RedisValue::Kind::Array || reply.array.size() != 3) {
    return;
  }
  // Subscription confirmations have three elements too, but their last is an integer, so they drop
  // out here.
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
    // Copied so that the mutex is free while GetKey sends. A key leaves pending_ only once its
    // send is accepted; a refused one waits for the next Tick.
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
