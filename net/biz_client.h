#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/mutex.h"
#include "net/redis_cli.h"

namespace Velmar {

// The publish/subscribe side of the pilotage-plan client. The navigation
// subsystem creates it, sets `value` and calls StartRedis with the plan
// server, its password and the keys (the space name). Two connections follow:
// one subscribed to the keys' channels, and one that GETs each key's document
// at every (re)connection, after every "AddOrUpdate" message and after every
// subscription made again (a change published meanwhile was missed), handing
// the document text to `value` on the network thread. Each connection holds
// the server to its answers and spaces its attempts as RedisCli says; a GET
// is answered by a document `value` takes, or by null for a key not set.
// StartRedis and StopRedis run on the UI thread.
class BizClient {
 public:
  // Takes the text of each fetched document, valid only during the call;
  // returns why it is no document (the server then answers wrongly), empty
  // when it was taken. Runs on the network thread; set before StartRedis.
  std::function<std::string(std::string_view document)> value;
  // Told what becomes of the server, for the owner's log: the events of
  // RedisCli::LinkEvents of either connection, except that the server counts
  // as answering only once both connections have answered right. On the
  // network thread; set before StartRedis.
  RedisCli::LinkEvents linkEvents;

  // The fetching connection: sends the GETs that are pending once per cycle,
  // after the checks of its deadlines.
  class RedisCliWithSelect : public RedisCli {
   public:
    explicit RedisCliWithSelect(BizClient* owner) : owner_(owner) {}
    void Tick() override;

   private:
    BizClient* const owner_;
  };

  BizClient() = default;
  // Stops both connections first, so none calls back into a dead object.
  ~BizClient();
  BizClient(const BizClient&) = delete;
  BizClient& operator=(const BizClient&) = delete;

  // (Re)creates both connections to host:port (the subscribing one only when
  // keys are given) and registers them with the network manager.
  void StartRedis(const std::string& host, const std::string& password, const std::vector<std::string>& keys,
                  uint16_t port = RedisCli::kPort);
  // Takes both connections out of the network manager and returns once the
  // network thread no longer uses them; the retired-client list keeps them
  // alive until then.
  void StopRedis();
  // Queues a GET of the key on the fetching connection. Returns false without
  // that connection or when the send is refused.
  bool GetKey(const std::string& key);
  // Judges the answer to a GET: a document `value` takes, or null; returns
  // why it is wrong, empty when it is right.
  std::string TakeDocument(const RedisValue& answer);
  // Handles a reply of the subscribing connection: fetches the key of an
  // "AddOrUpdate" message on its channel; ignores everything else.
  void OnMessage(const RedisValue& reply);

 private:
  void MarkAllPending(const std::vector<std::string>& keys);
  void SendPending();
  // The events of one connection, told to linkEvents: `up` holds whether it
  // has answered right on its current connection; the server answers once
  // both have. answeredAgain runs when a connection answers after an
  // earlier attempt of its own.
  RedisCli::LinkEvents EventsOf(std::atomic<bool>& up, std::atomic<int>& attempts, std::function<void()> answeredAgain);

  std::shared_ptr<RedisCliWithSelect> getConn_;
  std::shared_ptr<RedisCli> subConn_;
  // Network thread, set before the connections are registered.
  std::atomic<bool> getUp_{false};
  std::atomic<bool> subUp_{false};
  std::atomic<int> getAttempts_{0};
  std::atomic<int> subAttempts_{0};
  Mutex pendingMutex_;
  std::set<std::string> pending_ GUARDED_BY(pendingMutex_);  // keys whose GET is still to send
};

}  // namespace Velmar
