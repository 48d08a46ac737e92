/*
 * Follows the configuration document from its bytes to its effects: Parse takes a document whole
 * or leaves the one in use, and a taken one moves the storage endpoint and the exclusion list,
 * while GetService, GetServiceAddress and Lookup read entries on demand. The endpoint and the list
 * are process-wide, so steps within a test build on each other and the fixture resets both
 * afterwards. The refresh tests run CloudConfigTask through a TaskManager against loopback servers
 * and watch the changed signal, the stored record and the endpoint together. Many log lines are
 * compared word for word, so rewording a message breaks these tests.
 */
#include "net/cloud_config.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/kv_table.h"
#include "net/base64_table.h"
#include "net/cloud_config_task.h"
#include "net/entry_cipher.h"
#include "net/source_watch.h"
#include "net/task_manager.h"
#include "tests/support/http_test_peers.h"
#include "tests/support/log_lines.h"
#include "tests/support/misbehaving_server.h"

namespace Velmar {
namespace {

using nlohmann::json;

// Restores the process-wide endpoint and exclusions a test may change.
class CloudConfigTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetStorageEndpoint("", kDefaultStoragePort);
    ParseOffsetExclusions(json::object());
  }
};

// Makes an enciphered entry as a document carries it: the plain text is enciphered under the
// access text and the bytes are written as unpadded base64. Encode writes into a raw buffer, so
// the string must first be given its full length from EncodedSize. A failed encipherment is
// recorded as a test failure, but the function still returns a text.
std::string Sealed(const std::string& accessText, const std::string& plain) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(EncipherEntry(accessText, plain, bytes));
  std::string text;
  text.resize(static_cast<size_t>(Base64Table::EncodedSize(static_cast<int32_t>(bytes.size()))));
  Base64Table().Encode(bytes.data(), static_cast<int32_t>(bytes.size()), text.data());
  return text;
}

// An entry that cannot be used changes nothing and is said in one line,
// naming the host without its secret and the port as the document wrote
// it; a port beyond 1 to 65535 is refused, never cut down to another port.
// A document taken again as it was says nothing more.
TEST_F(CloudConfigTest, CloudEntrySetsTheStorageEndpointOnlyWhenUsable) {
  CloudConfig config;
  const std::string refused = " named by the configuration document refused: ";
  // Cut to 16 bits, 73625 would become 8089 and -65535 would become 1, both usable ports. That is
  // why the cases include numbers whose low bits look harmless.
  const std::string badPort = refused + "the port is not a whole number within 1 to 65535";
  // The cases share one CloudConfig and depend on their order: the first sets a.test:9000, the
  // refused ones must leave exactly that in place, and the last moves the endpoint to ::1. A new
  // usable case in the middle would change what the following ones expect.
  const struct {
    const char* cloud;
    const char* host;
    uint16_t port;
    std::string said;  // what the line says between "storage service " and "; "; empty: nothing
  } cases[] = {
      {R"({"host":"a.test","port":9000})", "a.test", 9000, ""},
      {R"({"host":"b.test","port":73625})", "a.test", 9000, "\"b.test\" (port 73625)" + badPort},
      {R"({"host":"b.test","port":65537})", "a.test", 9000, "\"b.test\" (port 65537)" + badPort},
      {R"({"host":"b.test","port":65536})", "a.test", 9000, "\"b.test\" (port 65536)" + badPort},
      {R"({"host":"b.test","port":-1})", "a.test", 9000, "\"b.test\" (port -1)" + badPort},
      {R"({"host":"b.test","port":-65535})", "a.test", 9000, "\"b.test\" (port -65535)" + badPort},
      {R"({"host":"b.test","port":18446744073709551615})", "a.test", 9000,
       "\"b.test\" (port 18446744073709551615)" + badPort},
      {R"({"host":"d.test","port":0})", "a.test", 9000, "\"d.test\" (port 0)" + badPort},
      {R"({"host":"c.test","port":8089.0})", "a.test", 9000, "\"c.test\" (port 8089.0)" + badPort},
      {R"({"host":"c.test","port":6801.9})", "a.test", 9000, "\"c.test\" (port 6801.9)" + badPort},
      {R"({"host":"e.test","port":"6801"})", "a.test", 9000, "\"e.test\" (port \"6801\")" + badPort},
      {R"({"host":"e.test","port":"Pw0rd-4711"})", "a.test", 9000, "\"e.test\" (port \"***\")" + badPort},
      {R"({"host":"e.test","port":[80]})", "a.test", 9000, "\"e.test\" (port a list)" + badPort},
      {R"({"host":"e.test"})", "a.test", 9000, "\"e.test\" (no port)" + refused + "no port"},
      // A host that is not plain is refused as a deployment's would be.
      {R"({"host":"user:pass@1.2.3.4","port":6801})", "a.test", 9000,
       "\"***@1.2.3.4\" (port 6801)" + refused +
           "a user part (USER@HOST) is not taken: the host is given alone, its port apart"},
      {R"({"host":"user:pass@1.2.3.4","port":73625})", "a.test", 9000, "\"***@1.2.3.4\" (port 73625)" + badPort},
      {R"({"host":"1.2.3.4:6801/p?key=abc","port":6801})", "a.test", 9000,
       "\"1.2.3.4:6801/***\" (port 6801)" + refused + "the host is not a valid host name or address"},
      {R"({"host":"1.2.3.4\n","port":6801})", "a.test", 9000,
       "\"1.2.3.4\" (port 6801)" + refused + "a blank or line break around the host"},
      {R"({"host":"1.2.3.4:6801","port":6801})", "a.test", 9000,
       "\"1.2.3.4:6801\" (port 6801)" + refused +
           "a \":\" outside an IPv6 address: the host is given alone, its port apart"},
      {R"({"host":"","port":1})", "a.test", 9000, "(entry \"cloud\")" + refused + "no \"host\" text"},
      {R"({"port":1})", "a.test", 9000, "(entry \"cloud\")" + refused + "no \"host\" text"},
      {R"("e.test:80")", "a.test", 9000, "(entry \"cloud\")" + refused + "the entry is not a JSON object"},
      {R"({"host":"[::1]","port":9001})", "::1", 9001, ""},
  };
  // The log lines begin with the program's short name, which glibc provides, so the expected text
  // does not depend on how the test binary is called.
  const std::string self = std::string(program_invocation_short_name) + ": ";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cloud);
    const std::string document = std::string(R"({"cloud":)") + c.cloud + "}";
    testing::internal::CaptureStderr();
    // Parse succeeds even when the "cloud" entry is refused: the document is still taken, and only
    // the endpoint is left alone.
    ASSERT_TRUE(config.Parse("", "", document));
    ASSERT_TRUE(config.Parse("", "", document));  // the same document again: nothing more said
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(StorageHost(), c.host);
    EXPECT_EQ(StoragePort(), c.port);
    if (c.said.empty()) {
      // A usable entry may still log that the endpoint moved, so only the absence of a refusal is
      // checked here.
      EXPECT_EQ(log.find("refused"), std::string::npos) << log;
    } else {
      // Comparing the whole capture also proves that the second Parse added no line.
      EXPECT_EQ(log, self + "storage service " + c.said + "; the storage service stays http://a.test:9000\n");
    }
  }
  ASSERT_TRUE(config.Parse("", "", R"({"other":1})"));  // no "cloud": endpoint kept
  // The brackets of "[::1]" are gone from the stored host; they belong to the written form of an
  // IPv6 address, not to the address.
  EXPECT_EQ(StorageHost(), "::1");

  // Only tags whose value is a text are kept, so "b":2 is dropped without failing the entry.
  ASSERT_TRUE(config.Parse("", "", R"({"svc":{"host":"h","port":1,"tags":{"a":"x","b":2}}})"));
  ServiceConfig svc;
  ASSERT_TRUE(config.GetService("svc", svc, ""));
  EXPECT_EQ(svc.tags.size(), 1u);
  EXPECT_EQ(svc.tags["a"], "x");
  EXPECT_FALSE(config.GetService("missing", svc, ""));
  // The failed lookup cleared svc, which held "h" from the call before, so a caller cannot go on
  // with a stale host.
  EXPECT_TRUE(svc.host.empty());
}

TEST_F(CloudConfigTest, FailedParseKeepsTheDocumentInUse) {
  CloudConfig config;
  EXPECT_FALSE(config.HasDocument());
  ASSERT_TRUE(config.Parse("\"v1\"", "Mon, 01 Apr 2024 00:00:00 GMT", R"({"svc":{"host":"h","port":5}})"));
  // The text is never closed, so it is malformed as well as deep. The message about depth shows
  // that the nesting limit is what stops it, long before the 100000 levels are read.
  const std::string deep = "{\"a\":" + std::string(100000, '[');
  for (const auto& [bad, told] : {std::pair<std::string, std::string>{"not json", "not a JSON object"},
                                  {"[1,2]", "not a JSON object"},
                                  {"", "not a JSON object"},
                                  {"{\"a\":", "not a JSON object"},
                                  {deep, "JSON nested more than 64 levels deep"}}) {
    std::string why;
    // The tag "v2" comes with a body that is refused and must be dropped with it. If it replaced
    // "v1", the next conditional request could be answered with 304 for a document that was never
    // taken.
    EXPECT_FALSE(config.Parse("\"v2\"", "", bad, &why)) << bad.substr(0, 20);
    EXPECT_EQ(why, told);
    EXPECT_EQ(config.etag(), "\"v1\"");
    EXPECT_EQ(config.lastModified(), "Mon, 01 Apr 2024 00:00:00 GMT");
    ServiceConfig svc;
    EXPECT_TRUE(config.GetService("svc", svc, ""));
  }
  // A taken document replaces the former one completely, tags included: nothing is merged, so
  // "svc" is gone afterwards.
  ASSERT_TRUE(config.Parse("", "", "{}"));  // an empty object is a document
  EXPECT_EQ(config.etag(), "");
  ServiceConfig svc;
  EXPECT_FALSE(config.GetService("svc", svc, ""));
}

TEST_F(CloudConfigTest, ExclusionListIsAllOrNothing) {
  CloudConfig config;
  ASSERT_TRUE(config.Parse("", "", R"({"outofchina":{"exclude":[[73,20,75,22]]}})"));
  auto list = OffsetExclusions();
  ASSERT_EQ(list->size(), 1u);
  // The four numbers of an item are read in the order west, south, east, north, that is, longitude
  // before latitude on both corners.
  EXPECT_EQ((*list)[0].west, 73);
  EXPECT_EQ((*list)[0].south, 20);
  EXPECT_EQ((*list)[0].east, 75);
  EXPECT_EQ((*list)[0].north, 22);
  // The edges belong to the area: 75, 20 is its south-east corner and counts as inside, while 75.1
  // is just past the east edge.
  EXPECT_TRUE(InOffsetExclusion(75, 20));
  EXPECT_FALSE(InOffsetExclusion(75.1, 21));

  ASSERT_TRUE(config.Parse("", "", R"({"other":1})"));  // no "outofchina": list kept
  EXPECT_EQ(OffsetExclusions()->size(), 1u);
  // One bad item empties the list, and the one taken from the earlier document goes too. Here the
  // first item is good but the second has three numbers; in the next document the fourth value is
  // a text.
  ASSERT_TRUE(config.Parse("", "", R"({"outofchina":{"exclude":[[73.5,20.1,75,22],[1,2,3]]}})"));
  EXPECT_TRUE(OffsetExclusions()->empty());
  ASSERT_TRUE(config.Parse("", "", R"({"outofchina":{"exclude":[[1,2,3,4],[5,6,7,"8"]]}})"));
  EXPECT_TRUE(OffsetExclusions()->empty());
  // Negative, fractional and exponent forms are all numbers to the parser, so 7e1 is accepted as
  // 70 and both items stay.
  ASSERT_TRUE(config.Parse("", "", R"({"outofchina":{"exclude":[[1,2,3,4],[-5.5,6,7e1,8]]}})"));
  EXPECT_EQ(OffsetExclusions()->size(), 2u);
  // An "exclude" of the wrong type empties the list, whereas a document without "outofchina"
  // leaves it as it was.
  ASSERT_TRUE(config.Parse("", "", R"({"outofchina":{"exclude":{}}})"));
  EXPECT_TRUE(OffsetExclusions()->empty());
}

TEST_F(CloudConfigTest, LookupFollowsMembersAndIndexes) {
  CloudConfig config;
  json out;
  // Without a document every path fails, so Lookup may be called before the first Parse.
  EXPECT_FALSE(config.Lookup({"a"}, out));
  ASSERT_TRUE(config.Parse("", "", R"({"outofchina":{"exclude":[[1,2,3,4],[5,6,7,8],[9,10,11,12],[0,0,0,0]]}})"));
  ASSERT_TRUE(config.Lookup({"outofchina", "exclude", "0"}, out));
  EXPECT_EQ(out, json::parse("[1,2,3,4]"));
  ASSERT_TRUE(config.Lookup({"outofchina", "exclude", "x"}, out));  // no digits: index 0
  EXPECT_EQ(out, json::parse("[1,2,3,4]"));
  // Each step goes one level down: index 2 of "exclude" is [9,10,11,12], and index 1 of that is
  // 10.
  ASSERT_TRUE(config.Lookup({"outofchina", "exclude", "2", "1"}, out));
  EXPECT_EQ(out, 10);
  // An empty path names the document itself.
  ASSERT_TRUE(config.Lookup({}, out));
  EXPECT_TRUE(out.is_object());
  // The failing paths are a negative index, an index past the four items, an empty name, an absent
  // name, and a path that goes on below a number: "0", "0" reaches the value 1, which has no
  // members for the last "0".
  for (const std::vector<std::string>& bad :
       std::vector<std::vector<std::string>>{{"outofchina", "exclude", "-1"},
                                             {"outofchina", "exclude", "5"},
                                             {"outofchina", ""},
                                             {"nothing"},
                                             {"outofchina", "exclude", "0", "0", "0"}}) {
    // The value 1 is planted before each call, so a null afterwards can only come from Lookup
    // clearing its output.
    out = 1;
    EXPECT_FALSE(config.Lookup(bad, out));
    EXPECT_TRUE(out.is_null());
  }
}

TEST_F(CloudConfigTest, EncipheredEntryOpensOnlyWithTheRightAccessText) {
  CloudConfig config;
  const std::string lbs = Sealed("right access", R"({"host":"lbs.test","port":7001,"tags":{"k":"v"}})");
  // The document mixes the forms an entry can take: an enciphered text, a plain object, a number,
  // and a text that deciphers to something other than JSON. Which form GetService accepts depends
  // on the access text: with one it wants an enciphered text, with an empty one a plain object.
  ASSERT_TRUE(config.Parse("", "",
                           R"({"lbs":")" + lbs +
                               R"(","plain":{"host":"p","port":1},"num":5,)"
                               R"("junk":")" +
                               Sealed("right access", "not json") + R"("})"));
  ServiceConfig svc;
  ASSERT_TRUE(config.GetService("lbs", svc, "right access"));
  EXPECT_EQ(svc.host, "lbs.test");
  EXPECT_EQ(svc.port, 7001);
  EXPECT_EQ(svc.tags["k"], "v");
  EXPECT_FALSE(config.GetService("lbs", svc, "wrong access"));
  // svc still held lbs.test from the successful read, so the empty host shows that a failed one
  // clears it.
  EXPECT_TRUE(svc.host.empty());
  EXPECT_FALSE(config.GetService("lbs", svc, ""));                // a string is no plain entry
  EXPECT_FALSE(config.GetService("plain", svc, "right access"));  // not a string
  EXPECT_FALSE(config.GetService("num", svc, "right access"));
  EXPECT_FALSE(config.GetService("junk", svc, "right access"));  // deciphers, does not parse

  // Read for its address, an entry that cannot be read is said once,
  // naming the entry, and one whose port is out of range names the port.
  const std::string badPort = Sealed("right access", R"({"host":"lbs.test","port":-1})");
  ASSERT_TRUE(config.Parse("", "",
                           R"({"lbs":")" + lbs + R"(","num":5,"bad64":"a=b","port":")" + badPort + R"(","junk":")" +
                               Sealed("right access", "not json") + R"("})"));
  // GetService fails without saying why; GetServiceAddress reads the same entries but logs the
  // reason. The rows go through its stages in turn: deciphering, type, base64, JSON and finally
  // the port. "a=b" stops at base64 because = is not in the alphabet.
  const struct {
    const char* name;
    const char* access;
    std::string said;
  } unread[] = {
      {"lbs", "wrong access",
       "(entry \"lbs\") named by the configuration document refused: the enciphered entry does "
       "not decipher with the access text"},
      {"num", "right access",
       "(entry \"num\") named by the configuration document refused: the enciphered entry is not a text"},
      {"bad64", "right access",
       "(entry \"bad64\") named by the configuration document refused: the enciphered entry is not base64"},
      {"junk", "right access",
       "(entry \"junk\") named by the configuration document refused: the deciphered entry is not JSON"},
      {"port", "right access",
       "\"lbs.test\" (port -1) named by the configuration document refused: the port is not a whole number within 1 "
       "to 65535"},
  };
  const std::string self = std::string(program_invocation_short_name) + ": ";
  for (const auto& u : unread) {
    SCOPED_TRACE(u.name);
    // The address starts out filled, so the empty host at the end proves that a refusal clears it
    // and does not leave the caller with the old server.
    ServerAddress address{"old", 1};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(config.GetServiceAddress(u.name, u.access, "target server", "nothing changes", address));
    EXPECT_FALSE(config.GetServiceAddress(u.name, u.access, "target server", "nothing changes", address));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, self + "target server " + u.said + "; nothing changes\n") << "said once";
    EXPECT_EQ(address.host, "");
  }
  ServerAddress address;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(config.GetServiceAddress("missing", "right access", "target server", "nothing changes", address));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a missing entry is not refused";

  // One altered character anywhere in the sealed text is refused.
  std::string altered = lbs;
  // Choosing B when the character is already A makes sure the text really changes, whatever the
  // cipher produced.
  altered[altered.size() / 2] = altered[altered.size() / 2] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(CloudConfig::ReadService(json(altered), svc, "right access"));
  // "YQ==" fails as base64 already, since padding is not accepted. "YWJj" is good base64, but
  // gives only the three bytes of "abc".
  EXPECT_FALSE(CloudConfig::ReadService(json("YQ=="), svc, "right access"));
  EXPECT_FALSE(CloudConfig::ReadService(json("YWJj"), svc, "right access"));  // too short
}

TEST_F(CloudConfigTest, StoredRecordLayout) {
  const std::vector<uint8_t> record = CloudConfig::BuildRecord("\"e\"", "LM", "{}");
  // The record is a 16-bit length and the tag, a 16-bit length and the modification time, then a
  // 32-bit length and the document, with the low byte of each length first. Here that makes
  // 2+3+2+2+4+2 = 15 bytes. Records written by earlier runs are read with this layout, so changing
  // it would make them unreadable.
  EXPECT_EQ(record, (std::vector<uint8_t>{3, 0, '"', 'e', '"', 2, 0, 'L', 'M', 2, 0, 0, 0, '{', '}'}));
  std::string etag = "x", lm = "x", doc = "x";
  ASSERT_TRUE(CloudConfig::ReadRecord(record.data(), record.size(), etag, lm, doc));
  EXPECT_EQ(etag, "\"e\"");
  EXPECT_EQ(lm, "LM");
  EXPECT_EQ(doc, "{}");

  // Empty header texts are valid and take up only their two length bytes, as for a server that
  // sends neither header.
  const std::vector<uint8_t> empties = {0, 0, 0, 0, 2, 0, 0, 0, '{', '}'};
  ASSERT_TRUE(CloudConfig::ReadRecord(empties.data(), empties.size(), etag, lm, doc));
  EXPECT_EQ(etag, "");
  EXPECT_EQ(lm, "");
  EXPECT_EQ(doc, "{}");
  // Each of the 15 shorter prefixes, from 0 to 14 bytes, must be refused, so a cut inside a length
  // field is covered as well as one inside a text.
  for (size_t cut = 0; cut < record.size(); ++cut) {
    EXPECT_FALSE(CloudConfig::ReadRecord(record.data(), cut, etag, lm, doc)) << cut;
  }
  // Header texts keep the low 16 bits of their length.
  const std::string longTag(65536 + 3, 't');
  // The length 65539 is stored as 3, and the text is cut to the same three characters. If all of
  // it were written, the reader would take further t's for the next length and never find "{}".
  const std::vector<uint8_t> wrapped = CloudConfig::BuildRecord(longTag, "", "{}");
  ASSERT_TRUE(CloudConfig::ReadRecord(wrapped.data(), wrapped.size(), etag, lm, doc));
  EXPECT_EQ(etag, "ttt");
  EXPECT_EQ(doc, "{}");
}

// ---- The refresh against real servers ---------------------------------------

// A settings store in a fresh folder for the test's lifetime.
class SettingsStoreFolder {
 public:
  SettingsStoreFolder() {
    // The variable has to be set before the store is opened, since it is what points the store at
    // the fresh folder. Both it and the store are process-wide, so two of these objects must not
    // live at the same time.
    setenv("PELORIN_HOME", folder_.path().c_str(), 1);
    ok = OpenSettingsStore().opened;
  }
  ~SettingsStoreFolder() {
    // The store is closed in the destructor's body, which runs before the member folder_ is
    // destroyed, so no database is open when its folder goes away.
    CloseSettingsStore();
    unsetenv("PELORIN_HOME");
  }
  bool ok = false;

 private:
  http_test::TempFolder folder_;
};

// Posts one refresh task and pumps until the manager is done with it.
bool RunRefresh(CloudConfig& config, TaskManager& manager, uint16_t port) {
  // HasTask(6) turns true when a refresh is posted and false once it is done. A true result from
  // this function therefore says only that the refresh ended, not that a document was taken;
  // callers check config, the signal or the stored record for that.
  manager.Post(std::make_unique<CloudConfigTask>(config, "127.0.0.1", port));
  return http_test::WaitUntil([&] {
    manager.Pump();
    return !manager.HasTask(6);
  });
}

// The result of GetBinary is dropped, so an absent key is seen as an empty record, which the tests
// use as the sign that nothing was stored.
std::vector<uint8_t> StoredRecord() {
  std::vector<uint8_t> record;
  SettingsStore().GetBinary(kCloudConfigKey, record);
  return record;
}

TEST_F(CloudConfigTest, RefreshStoresNewDocumentAndRevalidatesWithItsTag) {
  SettingsStoreFolder store;
  ASSERT_TRUE(store.ok);
  http_test::Nginx nginx;
  ASSERT_TRUE(nginx.ok) << nginx.ErrorLog();
  const std::string document = R"({"cloud":{"host":"storage.test","port":9100}})";
  nginx.Serve("cloudconfig.json", document);

  CloudConfig config;
  TaskManager manager;
  int changes = 0;
  config.changed.Connect([&changes] { ++changes; });
  ASSERT_TRUE(RunRefresh(config, manager, nginx.plainPort));
  EXPECT_EQ(changes, 1);
  // Both values must be there for the rest of the test: without them the second request would
  // carry no condition and could not be answered with 304.
  ASSERT_FALSE(config.etag().empty());
  ASSERT_FALSE(config.lastModified().empty());
  EXPECT_EQ(StorageHost(), "storage.test");
  EXPECT_EQ(StoragePort(), 9100);
  const std::vector<uint8_t> stored = StoredRecord();
  // The record holds the document's text byte for byte as served, not a version written out again
  // from the parsed JSON.
  EXPECT_EQ(stored, CloudConfig::BuildRecord(config.etag(), config.lastModified(), document));

  // The stored record brings the same document back at the next start.
  CloudConfig restarted;
  ASSERT_TRUE(restarted.LoadStored(SettingsStore()));
  EXPECT_EQ(restarted.etag(), config.etag());

  // The second refresh is answered with 304, so it emits no change and leaves the stored record
  // untouched.
  ASSERT_TRUE(RunRefresh(config, manager, nginx.plainPort));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(StoredRecord(), stored);
  const std::string log = nginx.AccessLogLines(2);
  // The logged line has the status followed by the two conditions the request carried. They are
  // empty for the first request, when nothing was held yet, and repeat the held tag and time for
  // the second.
  EXPECT_NE(log.find("200 \"\" \"\""), std::string::npos) << log;
  EXPECT_NE(log.find("304 \"" + config.etag() + "\" \"" + config.lastModified() + "\""), std::string::npos) << log;
}

// The storage service in use is named with where it came from; a document
// that names another takes over from the deployment's and says so once, in
// the log, before anything is asked of it, whether it was fetched or stored
// by an earlier run.
TEST_F(CloudConfigTest, AStorageServiceNamedByTheDocumentIsSaidWithWhereItCameFrom) {
  // An empty host means that no service is set, even though a source name is given.
  SetStorageEndpoint("", kDefaultStoragePort, "PELORIN_STORAGE_HOST");
  EXPECT_EQ(DescribeStorageService(), "not set (the files already stored serve offline)");
  SetStorageEndpoint("env.test", 8089, "PELORIN_STORAGE_HOST");
  EXPECT_EQ(DescribeStorageService(), "http://env.test:8089 (PELORIN_STORAGE_HOST)");

  const std::string document = R"({"cloud":{"host":"doc.test","port":9000}})";
  const std::string named =
      "http://doc.test:9000 (named by the configuration document; PELORIN_STORAGE_HOST's http://env.test:8089 is "
      "not used)";
  CloudConfig config;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(config.Parse("", "", document));
  ASSERT_TRUE(config.Parse("", "", document));  // no change: nothing more said
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(StorageHost(), "doc.test");
  EXPECT_EQ(DescribeStorageService(), named);
  EXPECT_EQ(log, std::string(program_invocation_short_name) + ": storage service: now " + named +
                     ", in place of http://env.test:8089 (PELORIN_STORAGE_HOST)\n");
  // A document naming the deployment's very address leaves nothing unused.
  testing::internal::CaptureStderr();
  // The address moves from doc.test back to env.test, so a line is due. The deployment's address
  // is now the one in use, which is why the description no longer ends with a part that "is not
  // used".
  ASSERT_TRUE(config.Parse("", "", R"({"cloud":{"host":"env.test","port":8089}})"));
  log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(DescribeStorageService(), "http://env.test:8089 (named by the configuration document)");
  EXPECT_EQ(log, std::string(program_invocation_short_name) +
                     ": storage service: now http://env.test:8089 (named by the configuration document), in place of " +
                     named + "\n");

  SettingsStoreFolder store;
  ASSERT_TRUE(store.ok);
  // Empty header texts are enough here: a stored record needs no tags to be loaded.
  const std::vector<uint8_t> record = CloudConfig::BuildRecord("", "", document);
  ASSERT_TRUE(SettingsStore().SetBinary(kCloudConfigKey, record.data(), record.size()));
  // Clearing the endpoint again stands for a fresh start without a deployment host. Otherwise the
  // line would name the endpoint left by the Parse above and not end in "none".
  SetStorageEndpoint("", kDefaultStoragePort, "PELORIN_STORAGE_HOST");
  CloudConfig restarted;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(restarted.LoadStored(SettingsStore()));
  log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, std::string(program_invocation_short_name) +
                     ": storage service: now http://doc.test:9000 (named by the configuration document stored by an "
                     "earlier run), in place of none\n");
}

// A document's address that is not a plain host is refused in one line
// that names the service, the host without its user part, path or query,
// why, and the service that stays in use; nothing else changes. So is the
// target server's enciphered entry, read the way the shell reads it.
TEST_F(CloudConfigTest, ADocumentsAddressThatIsNotPlainIsRefusedInOneLine) {
  SetStorageEndpoint("env.test", 8089, "PELORIN_STORAGE_HOST");
  CloudConfig config;
  const std::string lbs = Sealed("access", R"({"host":"1.2.3.4:6801/p?key=abc","port":6801})");
  testing::internal::CaptureStderr();
  // The two refusals come at different moments, which fixes their order in the log: "cloud" is
  // judged within Parse, while "lbs" is looked at only when GetServiceAddress opens it with the
  // access text.
  ASSERT_TRUE(config.Parse("", "", R"({"cloud":{"host":"user:pass@1.2.3.4","port":6801},"lbs":")" + lbs + R"("})"));
  ServerAddress target{"old", 1};
  EXPECT_FALSE(config.GetServiceAddress("lbs", "access", "target server", "the target server stays unset", target));
  EXPECT_EQ(target.host, "");
  const std::string log = testing::internal::GetCapturedStderr();
  const std::string self = std::string(program_invocation_short_name) + ": ";
  EXPECT_EQ(log, self +
                     "storage service \"***@1.2.3.4\" (port 6801) named by the configuration document refused: a user "
                     "part (USER@HOST) is not taken: the host is given alone, its port apart; the storage service "
                     "stays http://env.test:8089\n" +
                     self +
                     "target server \"1.2.3.4:6801/***\" (port 6801) named by the configuration document refused: the "
                     "host is not a valid host name or address; the target server stays unset\n");
  EXPECT_EQ(StorageHost(), "env.test");
  EXPECT_EQ(DescribeStorageService(), "http://env.test:8089 (PELORIN_STORAGE_HOST)");
  // The entry itself still reads as the document wrote it.
  ServiceConfig entry;
  // GetService hands over the host unchecked. Code that connects to it needs GetServiceAddress,
  // which applies the checks on host and port.
  ASSERT_TRUE(config.GetService("lbs", entry, "access"));
  EXPECT_EQ(entry.host, "1.2.3.4:6801/p?key=abc");
}

// A stored record that is cut short, holds no JSON object or is larger than
// any configuration is not taken: it is moved into a file beside the
// settings with a log line naming its key, and not read again.
TEST_F(CloudConfigTest, ADamagedStoredRecordIsSetAside) {
  SettingsStoreFolder store;
  ASSERT_TRUE(store.ok);
  // The "cloud" entry has no port, so it cannot set an endpoint, yet the record as a whole is
  // sound and loads at the end of the test.
  const std::vector<uint8_t> whole = CloudConfig::BuildRecord("\"e\"", "LM", R"({"cloud":{"host":"x.test"}})");
  // The three records fail at different checks: the first lacks its last 3 bytes, so its length
  // field promises more than is there; the second is framed correctly but holds a list; the third
  // is framed correctly too, but is over the size limit.
  const struct {
    const char* what;
    std::vector<uint8_t> record;
    const char* says;
  } cases[] = {
      {"cut", std::vector<uint8_t>(whole.begin(), whole.end() - 3), "it is cut short"},
      {"no object", CloudConfig::BuildRecord("", "", "[1,2]"), "its document is no JSON object"},
      {"too large", CloudConfig::BuildRecord("", "", std::string(kMaxCloudConfigBytes + 140000, ' ')),
       "it is larger than any configuration"},
  };
  const std::string settings = SettingsStore().Database().path();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(SettingsStore().SetBinary(kCloudConfigKey, c.record.data(), c.record.size()));
    // A new CloudConfig for each case starts without a document, so HasDocument cannot be true
    // because of an earlier one.
    CloudConfig config;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(config.LoadStored(SettingsStore()));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(config.HasDocument());
    EXPECT_EQ(SettingsStore().ValueBytes(kCloudConfigKey), -1) << "not read again";
    const std::string says = "the stored cloud configuration (key VELMAR.CLOUDCONFIG in " + settings +
                             ") was damaged (" + c.says + ") and was moved aside to " + settings +
                             ".VELMAR.CLOUDCONFIG.damaged-";
    // The line is searched and not compared whole, because the name of the file set aside goes on
    // after "damaged-" with a part the test does not fix.
    EXPECT_NE(log.find(says), std::string::npos) << log;
  }
  // A sound record stored under the same key loads again, so setting a damaged one aside does not
  // block the key.
  ASSERT_TRUE(SettingsStore().SetBinary(kCloudConfigKey, whole.data(), whole.size()));
  CloudConfig config;
  EXPECT_TRUE(config.LoadStored(SettingsStore()));
}

TEST_F(CloudConfigTest, OnlyAWholeDocumentWithItsLengthIsTaken) {
  SettingsStoreFolder store;
  ASSERT_TRUE(store.ok);
  // The server's handler appends to this vector while the test thread pumps the refresh, and no
  // lock guards it. The test therefore waits for server.Idle() before it reads the entries.
  std::vector<http_test::ReceivedRequest> requests;
  http_test::ScriptedServer server([&requests](int fd, int index) {
    http_test::ReceivedRequest r;
    if (!http_test::ReadRequest(fd, r)) return;
    requests.push_back(r);
    const std::string doc = R"({"cloud":{"host":"x.test","port":1}})";
    if (index == 0) {  // chunked, no Content-Length
      http_test::SendAll(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::to_string(doc.size()) +
                                 "\r\n" + doc + "\r\n0\r\n\r\n");
    } else if (index == 1) {  // the tag header spelled otherwise
      // With the header spelled "Etag", config.etag() stays empty while the modification time is
      // taken. The next request can then be conditional only through If-Modified-Since, which is
      // checked further down.
      http_test::SendAll(fd, "HTTP/1.1 200 OK\r\nEtag: \"t1\"\r\nLast-Modified: LM1\r\nContent-Length: " +
                                 std::to_string(doc.size()) + "\r\nConnection: close\r\n\r\n" + doc);
    } else if (index == 2) {
      http_test::SendAll(fd, "HTTP/1.1 304 Not Modified\r\nConnection: close\r\n\r\n");
    } else {  // longer than any configuration: refused while it arrives
      // The padding alone is as long as the limit, so the text around it takes the reply over. It
      // is well-formed JSON with a correct length, which leaves its size as the reason for
      // refusing it.
      const std::string huge =
          R"({"cloud":{"host":"y.test","port":1},"pad":")" + std::string(kMaxCloudConfigBytes, ' ') + "\"}";
      http_test::SendAll(fd, "HTTP/1.1 200 OK\r\nLast-Modified: LM2\r\nContent-Length: " + std::to_string(huge.size()) +
                                 "\r\nConnection: close\r\n\r\n" + huge);
    }
  });
  CloudConfig config;
  TaskManager manager;
  int changes = 0;
  config.changed.Connect([&changes] { ++changes; });

  ASSERT_TRUE(RunRefresh(config, manager, server.port()));
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(config.HasDocument());
  EXPECT_TRUE(StoredRecord().empty());
  EXPECT_EQ(StorageHost(), "");

  ASSERT_TRUE(http_test::WaitUntil([&] { return server.Idle(); }));
  ASSERT_TRUE(RunRefresh(config, manager, server.port()));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(config.etag(), "");
  EXPECT_EQ(config.lastModified(), "LM1");
  EXPECT_EQ(StorageHost(), "x.test");

  ASSERT_TRUE(http_test::WaitUntil([&] { return server.Idle(); }));
  ASSERT_TRUE(RunRefresh(config, manager, server.port()));
  ASSERT_TRUE(http_test::WaitUntil([&] { return server.Idle(); }));
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].Header("Host"), "127.0.0.1:" + std::to_string(server.port())) << "the port it was asked on";
  EXPECT_FALSE(requests[2].HasHeader("If-None-Match"));
  EXPECT_EQ(requests[2].Header("If-Modified-Since"), "LM1");
  EXPECT_EQ(changes, 1);

  // The oversized reply names y.test and carries LM2; neither may show up afterwards, since a
  // refused reply must not leave its header values behind either.
  ASSERT_TRUE(RunRefresh(config, manager, server.port()));
  ASSERT_TRUE(http_test::WaitUntil([&] { return server.Idle(); }));
  EXPECT_EQ(requests.size(), 4u);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(config.lastModified(), "LM1");
  EXPECT_EQ(StorageHost(), "x.test");
}

// The configuration server's failures in the log: each misbehaviour is said
// once, with the server's address and why, however often it is asked; the
// document in use stays, nothing is stored and nothing emitted; a long reply
// is refused long before its 200 MB. Where the words are the HTTP client's
// own (a connection cut or never made), only their beginning is held.
TEST_F(CloudConfigTest, EachMisbehaviourOfTheServerIsSaidOnceWithItsAddress) {
  using http_test::Misbehaviour;
  SettingsStoreFolder store;
  ASSERT_TRUE(store.ok);
  test::LogLines log;
  // The watch outlives this test while log is a local object, so the sink is taken off again at
  // the end; a later line would otherwise go to a destroyed object.
  CloudConfigWatch().SetLogSink(log.Sink());
  const struct {
    Misbehaviour how;
    std::string said;  // what follows the address
    bool whole;        // said must be the whole rest of the line
  } cases[] = {
      {Misbehaviour::kRefused, "cannot be reached: ", false},
      {Misbehaviour::kErrorStatus, "answers wrongly: configuration document: HTTP status 500", true},
      {Misbehaviour::kWrongPage, "answers wrongly: configuration document: not a JSON object", true},
      {Misbehaviour::kGarbage, "answers wrongly: configuration document: reply is not well-formed HTTP", true},
      {Misbehaviour::kTrickleThenCut, "answers wrongly: configuration document: ", false},
      {Misbehaviour::kHugeAnnounced, "answers wrongly: configuration document: reply of more than 1 MiB refused", true},
      {Misbehaviour::kHugeUnannounced, "answers wrongly: configuration document: reply without a length", true},
      {Misbehaviour::kCut, "answers wrongly: configuration document: ", false},
      {Misbehaviour::kAcceptAndSilent, "cannot be reached: ", false},
  };
  CloudConfig config;
  ASSERT_TRUE(config.Parse("", "", R"({"cloud":{"host":"kept.test","port":9100}})"));
  // Counting starts after the Parse above, so anything counted would come from one of the
  // misbehaving servers.
  int changes = 0;
  config.changed.Connect([&changes] { ++changes; });
  for (const auto& c : cases) {
    http_test::MisbehavingServer server(c.how);
    SCOPED_TRACE(static_cast<int>(c.how));
    TaskManager manager;
    // Two requests under way at once, as two refreshes in a row would be.
    manager.Post(std::make_unique<CloudConfigTask>(config, "127.0.0.1", server.port()));
    manager.Post(std::make_unique<CloudConfigTask>(config, "127.0.0.1", server.port()));
    // The limit is 120000 ms because a peer that accepts and stays silent never ends the exchange
    // itself; the tasks finish only when the client gives up.
    ASSERT_TRUE(http_test::WaitUntil(
        [&] {
          manager.Pump();
          return !manager.HasTask(6);
        },
        120000));
    const std::vector<std::string> lines = log.Lines();
    const std::string start = "configuration server http://127.0.0.1:" + std::to_string(server.port()) + " ";
    ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
    if (c.whole) {
      EXPECT_EQ(lines[0], start + c.said);
    } else {
      // rfind with position 0 can match only at the start, so this tests for a beginning without
      // searching the whole line.
      EXPECT_EQ(lines[0].rfind(start + c.said, 0), 0u) << lines[0];
    }
    // What the server could send to the two requests: the 1 MiB bound and
    // the sockets' buffers at most, far short of 200 MB each.
    EXPECT_LT(server.bodyBytesSent(), 2 * (kMaxCloudConfigBytes + (uint64_t{16} << 20)));
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(StoredRecord().empty());
    EXPECT_EQ(StorageHost(), "kept.test");
    // Emptying the log lets the next case expect exactly one line again.
    log.Clear();
  }
  CloudConfigWatch().SetLogSink(nullptr);
}

TEST_F(CloudConfigTest, RefreshIsPostedEvery180Seconds) {
  ScopedManualClock clock;
  http_test::ScriptedServer server([](int fd, int) {
    http_test::ReceivedRequest r;
    if (!http_test::ReadRequest(fd, r)) return;
    http_test::SendAll(fd, "HTTP/1.1 304 Not Modified\r\nConnection: close\r\n\r\n");
  });
  CloudConfig config;
  TaskManager manager;
  auto refresh = [&] { config.RefreshIfDue(manager, "127.0.0.1", server.port()); };
  auto finish = [&] {
    return http_test::WaitUntil([&] {
      manager.Pump();
      return !manager.HasTask(6);
    });
  };
  refresh();  // the first call posts at once
  EXPECT_TRUE(manager.HasTask(6));
  ASSERT_TRUE(finish());
  // 179 s after the first post is too early, and one more second makes exactly 180, which is
  // already due. The clock is frozen, so the time the first refresh took in reality does not
  // count.
  clock.AdvanceMs(179000);
  refresh();
  EXPECT_FALSE(manager.HasTask(6));
  clock.AdvanceMs(1000);
  refresh();
  EXPECT_TRUE(manager.HasTask(6));
  ASSERT_TRUE(finish());
  // Two connections for three calls confirm that the call at 179 s reached no server.
  EXPECT_EQ(server.connections(), 2);
  // Without a server nothing is ever posted.
  CloudConfig unset;
  // A CloudConfig that has never refreshed would post on its first call, so it is the empty host
  // alone that holds the task back here.
  unset.RefreshIfDue(manager, "", kDefaultCloudConfigPort);
  EXPECT_FALSE(manager.HasTask(6));
}

}  // namespace
}  // namespace Velmar
