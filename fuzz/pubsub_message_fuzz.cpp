// Feeds bytes, as replies of the subscribing connection, to the pilotage-plan
// client's publish/subscribe handler: the publish pushes reach it, anything
// else unasked refuses the server. Without a fetching connection a key of an
// "AddOrUpdate" message is kept for a later GET; nothing else may happen.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "net/biz_client.h"
#include "net/redis_cli.h"
#include "net/redis_value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t chunk = 1 + data[0] % 32;
  ++data;
  --size;
  Velmar::BizClient client;
  Velmar::RedisCli subscriber;
  subscriber.channels = {"space"};
  subscriber.onReply = [&client](const Velmar::RedisValue& reply) { client.OnMessage(reply); };
  for (size_t at = 0; at < size; at += chunk) subscriber.OnData(data + at, std::min(chunk, size - at));
  if (client.GetKey("space")) __builtin_trap();  // there is no fetching connection
  return 0;
}
