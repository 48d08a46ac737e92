#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cloud/message_receiver.h"
#include "cloud/shoal_message.h"
#include "cloud/vbe_cli.h"

namespace Velmar::Shoal {

// Makes the message for a received op code, with its initial values; null for
// an op code the client does not know (op 1 included: it never travels).
using ResponseCreator = std::shared_ptr<BaseOut> (*)();
ResponseCreator FindResponseCreator(uint16_t op);

// Says what a received value is for the log: "message 2006" when it begins
// as a message, "a message" otherwise.
std::string MessageWords(const VBE::Slice& value);

// Turns one received value into a message for the receiver: the heartbeat
// reply is consumed silently; a value beyond kMessageBounds, one that is not
// an array with an unsigned op code, an unknown op code or a payload its
// class cannot decode drops the connection, saying why, and reaches nobody.
// REQUIRES: network thread (the connection's on-value callback).
void ResponseFactory(const VBE::Slice& value, VBECli& client, MessageReceiver& receiver);

}  // namespace Velmar::Shoal
