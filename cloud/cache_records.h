#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace Velmar::Shoal {

// The records the cloud client caches, in their declared field order. They
// travel and are stored as VBE arrays whose element order the codecs in
// record_codec.h fix. The client stores the fields it does not interpret
// (numbers, flags, the entries of the lists) and hands them on unchanged.

using Tags = std::unordered_map<std::string, std::string>;
using TextSet = std::set<std::string>;

// One user, keyed by its signed 64-bit user id.
struct UserBasic {
  int32_t version = 0;
  Tags tags;
  std::string text;
  bool operator==(const UserBasic&) const = default;
};

// An entry of a space's or a member list's keyed map; in a member list the id
// is a user id.
struct KeyedEntry {
  int64_t id = 0;
  Tags tags;
  bool operator==(const KeyedEntry&) const = default;
};

// One element of a space's lists: all four numbers survive a round trip.
struct ListEntry {
  int64_t number1 = 0;
  bool flag = false;
  uint8_t number2 = 0;
  int8_t number3 = 0;
  bool operator==(const ListEntry&) const = default;
};

using ListGroup = std::vector<std::vector<ListEntry>>;

// One space, keyed by its name.
struct SpaceBasic {
  int32_t version = 0;
  Tags tags;
  std::map<std::string, KeyedEntry> keyed;
  uint32_t number1 = 0;
  uint32_t number2 = 0;
  uint32_t number3 = 0;
  std::map<std::string, ListGroup> lists;
  bool flag1 = false;
  bool flag2 = false;
  int64_t stamp = 0;
  std::string text;
  bool operator==(const SpaceBasic&) const = default;
};

// One log entry of a data item.
struct DataLog {
  std::string text1;
  std::string text2;
  int64_t number1 = 0;
  int64_t number2 = 0;
  bool operator==(const DataLog&) const = default;
};

// The payload of a data item (for the data sets a MessagePack document).
struct DataBody {
  std::vector<uint8_t> bytes;
  int32_t version = 0;
  bool operator==(const DataBody&) const = default;
};

// The describing part of a data item; where a data set uses `times`, its
// first element is a time in milliseconds since 1970.
struct DataBasic {
  int32_t version = 0;
  Tags tags;
  std::vector<int64_t> times;
  std::string type;
  bool operator==(const DataBasic&) const = default;
};

// One data item of a space, keyed by its signed 64-bit data id. The service
// sends its three parts separately; the item does not name its space.
struct DataAll {
  std::vector<DataLog> logs;
  DataBody body;
  DataBasic basic;
  bool operator==(const DataAll&) const = default;
};

// One member of a space, keyed by user id.
struct MemberEntry {
  std::map<std::string, TextSet> textSets;
  Tags tags;
  bool operator==(const MemberEntry&) const = default;
};

// The member list of a subscribed space.
struct SpaceMembers {
  int32_t version = 0;
  std::map<int64_t, MemberEntry> usersA;
  std::map<std::string, KeyedEntry> keyed;
  std::map<int64_t, MemberEntry> usersB;
  bool operator==(const SpaceMembers&) const = default;
};

// What the client holds of one data item: the fetch requests send it.
struct DataVersions {
  int32_t logCount = 0;
  int32_t bodyVersion = 0;
  int32_t basicVersion = 0;
  bool operator==(const DataVersions&) const = default;
};

using DataVersionMap = std::map<int64_t, DataVersions>;

// The client's bookkeeping for one subscribed space (ShoalCache::SubSpace).
// Only `members` and `dataVersions` are stored; the rest starts over with
// every program run.
struct SubSpace {
  SpaceMembers members;
  DataVersionMap dataVersions;
  // 0 not requested, 1 requested, 2 confirmed by the service, 3 failed.
  uint8_t subscribeState = 0;
  // The disk read of the space's record finished or was not needed.
  bool spaceLoaded = false;
  // The disk read of this record finished.
  bool subLoaded = false;
  // Data ids whose disk read is still outstanding.
  std::set<int64_t> pendingLoads;
};

// The user's spaces as the service last listed them.
struct UserSpaces {
  TextSet names;
  int32_t version = 0;
  bool operator==(const UserSpaces&) const = default;
};

// The login session, written under "Velmar.Shoal" in the settings store.
struct Session {
  std::string token;  // empty or the 16 characters the service issued
  int64_t userId = 0;
  std::string mobileNumber;
  UserBasic own;
  UserSpaces userSpaces;
  TextSet subscribedNames;
  bool operator==(const Session&) const = default;

  // Encodes the session and stores it under "Velmar.Shoal" in the settings
  // store.
  void Save() const;
  // Forgets the login (user id, own record, user spaces), keeps the token,
  // the mobile number and the subscribed names, and saves.
  void Reset();
};

}  // namespace Velmar::Shoal
