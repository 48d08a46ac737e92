/*
 * Reads a stored cache record of a named kind from its binary form and writes it as one line of
 * JSON. RecordToJson picks a reader and a matching JSON builder by the kind's name, and Convert
 * runs the two in turn, so a builder sees a record only after its reader has accepted the value.
 * The builders share small helpers for tags, keyed entries, members and lists. They use the
 * ordered JSON type, so fields come out in the order written here and map entries in the order of
 * their maps. Nothing is kept between calls.
 */
#include "tools/vbe/record_json.h"

#include <map>
#include <nlohmann/json.hpp>
#include <vector>

#include "cloud/cache_records.h"
#include "cloud/record_codec.h"

namespace VbeTool {

namespace {

namespace Shoal = Velmar::Shoal;
using Json = nlohmann::ordered_json;

// Gives two upper-case digits per byte, with the leading zero kept: the byte 10 becomes 0A. No
// bytes give an empty text.
std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (const uint8_t b : bytes) {
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

// Tags sorted by key, so the output does not depend on hashing.
Json TagsJson(const Shoal::Tags& tags) {
  // Starting from an object makes an empty set of tags print as {}; a default Json would print as
  // null.
  Json out = Json::object();
  for (const auto& [key, value] : std::map<std::string, std::string>(tags.begin(), tags.end())) {
    out[key] = value;
  }
  return out;
}

Json KeyedJson(const std::map<std::string, Shoal::KeyedEntry>& keyed) {
  Json out = Json::object();
  for (const auto& [key, e] : keyed) out[key] = Json{{"id", e.id}, {"tags", TagsJson(e.tags)}};
  return out;
}

Json MembersMapJson(const std::map<int64_t, Shoal::MemberEntry>& members) {
  Json out = Json::object();
  for (const auto& [userId, e] : members) {
    Json sets = Json::object();
    for (const auto& [key, texts] : e.textSets) sets[key] = texts;
    // JSON keys are texts, so the user id is converted. The entries still follow the numeric order
    // of the map, with 9 before 10, because the ordered type does not sort its keys.
    out[std::to_string(userId)] = Json{{"textSets", sets}, {"tags", TagsJson(e.tags)}};
  }
  return out;
}

Json ListsJson(const std::map<std::string, Shoal::ListGroup>& lists) {
  Json out = Json::object();
  for (const auto& [key, group] : lists) {
    // The nesting is kept as it is: a key holds a group, a group its lists, a list its entries. An
    // empty list stays in place as [], so positions within the group do not shift.
    Json g = Json::array();
    for (const auto& list : group) {
      Json l = Json::array();
      for (const Shoal::ListEntry& e : list) {
        // The inner braces are pairs that begin with a text, so the library makes an object of
        // them and not an array.
        l.push_back({{"number1", e.number1}, {"flag", e.flag}, {"number2", e.number2}, {"number3", e.number3}});
      }
      g.push_back(std::move(l));
    }
    out[key] = std::move(g);
  }
  return out;
}

// Serves both the UserBasic record and the own part of a Session, so a change here shows in both.
Json UserJson(const Shoal::UserBasic& u) {
  return {{"version", u.version}, {"tags", TagsJson(u.tags)}, {"text", u.text}};
}

Json SpaceJson(const Shoal::SpaceBasic& s) {
  return {{"version", s.version},
          {"tags", TagsJson(s.tags)},
          {"keyed", KeyedJson(s.keyed)},
          {"number1", s.number1},
          {"number2", s.number2},
          {"number3", s.number3},
          {"lists", ListsJson(s.lists)},
          {"flag1", s.flag1},
          {"flag2", s.flag2},
          {"stamp", s.stamp},
          {"text", s.text}};
}

Json DataAllJson(const Shoal::DataAll& d) {
  Json logs = Json::array();
  for (const Shoal::DataLog& l : d.logs) {
    logs.push_back({{"text1", l.text1}, {"text2", l.text2}, {"number1", l.number1}, {"number2", l.number2}});
  }
  return {{"logs", logs},
          {"body", {{"bytes", Hex(d.body.bytes)}, {"version", d.body.version}}},
          {"basic",
           {{"version", d.basic.version},
            {"tags", TagsJson(d.basic.tags)},
            {"times", d.basic.times},
            {"type", d.basic.type}}}};
}

Json SubSpaceJson(const Shoal::SubSpace& s) {
  Json versions = Json::object();
  for (const auto& [dataId, v] : s.dataVersions) {
    // The data ids become text keys in the order of the map they are read from.
    versions[std::to_string(dataId)] = {
        {"logCount", v.logCount}, {"bodyVersion", v.bodyVersion}, {"basicVersion", v.basicVersion}};
  }
  return {{"members",
           {{"version", s.members.version},
            {"usersA", MembersMapJson(s.members.usersA)},
            {"keyed", KeyedJson(s.members.keyed)},
            {"usersB", MembersMapJson(s.members.usersB)}}},
          {"dataVersions", versions}};
}

Json SessionJson(const Shoal::Session& s) {
  return {{"token", s.token},
          {"userId", s.userId},
          {"mobileNumber", s.mobileNumber},
          {"own", UserJson(s.own)},
          {"userSpaces", {{"names", s.userSpaces.names}, {"version", s.userSpaces.version}}},
          {"subscribedNames", s.subscribedNames}};
}

// Record is deduced from both function pointers, so a reader paired with the builder of another
// kind does not compile. When the reader refuses the value, out is left untouched and the partly
// filled record is dropped.
template <class Record>
bool Convert(bool (*read)(const Velmar::VBE::Slice&, Record&), Json (*toJson)(const Record&),
             const Velmar::VBE::Slice& value, Json& out) {
  Record record;
  if (!read(value, record)) return false;
  out = toJson(record);
  return true;
}

}  // namespace

// The names also stand in IsRecordKind and in the chain of RecordToJson; a new kind must be added
// in all three places.
const char* RecordKinds() { return "UserBasic|SpaceBasic|DataAll|SubSpace|Session"; }

bool IsRecordKind(const std::string& kind) {
  return kind == "UserBasic" || kind == "SpaceBasic" || kind == "DataAll" || kind == "SubSpace" || kind == "Session";
}

// On success json is set and error left alone; on failure it is the other way round. An unknown
// kind is refused here too, so callers need not ask IsRecordKind first.
bool RecordToJson(const std::string& kind, const Velmar::VBE::Slice& value, std::string& json, std::string& error) {
  Json out;
  bool ok = false;
  if (kind == "UserBasic") {
    ok = Convert(&Shoal::ReadUserBasic, &UserJson, value, out);
  } else if (kind == "SpaceBasic") {
    ok = Convert(&Shoal::ReadSpaceBasic, &SpaceJson, value, out);
  } else if (kind == "DataAll") {
    ok = Convert(&Shoal::ReadDataAll, &DataAllJson, value, out);
  } else if (kind == "SubSpace") {
    ok = Convert(&Shoal::ReadSubSpace, &SubSpaceJson, value, out);
  } else if (kind == "Session") {
    ok = Convert(&Shoal::ReadSession, &SessionJson, value, out);
  } else {
    error = "unknown record kind \"" + kind + "\"; use one of " + RecordKinds();
    return false;
  }
  // The reader reports just yes or no, so the message names the kind but not the field that did
  // not fit.
  if (!ok) {
    error = "the value is not a stored " + kind + " record";
    return false;
  }
  // Texts the service sent that are not UTF-8 show with replacement marks.
  json = out.dump(-1, ' ', false, Json::error_handler_t::replace);
  return true;
}

}  // namespace VbeTool
