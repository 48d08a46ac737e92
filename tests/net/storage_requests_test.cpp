#include "net/storage_requests.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/disk_wait_watch.h"
#include "core/engine_state.h"
#include "net/base64_table.h"
#include "net/raw_http.h"
#include "net/storage_frame_reader.h"
#include "net/source_watch.h"
#include "net/storage_file_list.h"
#include "net/storage_request_body.h"
#include "tests/support/loop_disk.h"
#include "tests/support/log_lines.h"
#include "tests/support/misbehaving_server.h"
#include "tests/support/storage_fake_service.h"

namespace Velmar {
namespace {

using storage_test::FakeFile;
using storage_test::FakeStorageService;
using storage_test::Frame;
using storage_test::Gzip;
using storage_test::Hash64;
using storage_test::HttpOk;
using storage_test::StorageEnvironment;
using storage_test::StorageRequest;

constexpr const char* kSpace = "harbour-pilots";

std::string Content(size_t size, uint8_t seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + seed) % 251);
  return s;
}

int32_t List(std::vector<StorageListedEntry>& entries, std::string_view space = kSpace,
             std::string_view device = StorageEnvironment::kDeviceId) {
  RawHttp http(5);
  return StorageListFiles(http, space, &entries, device);
}

int32_t Fetch(const FakeFile& f, const std::string& path, std::string_view name = {}, std::string_view space = kSpace,
              std::string_view device = StorageEnvironment::kDeviceId) {
  RawHttp http(5);
  return StorageDownloadFile(http, space, name.empty() ? std::string_view(f.name) : name, f.ListedHash(), path, device);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

TEST(StorageRequestBodyTest, SealedBodyOpensOnlyWhole) {
  StorageEnvironment env(1);
  const std::string json = R"({"hwid":"0123456789ABCDEF","spaceName":"s"})";
  std::vector<uint8_t> body;
  ASSERT_TRUE(EncodeStorageRequestBody(json, body));
  const std::string text(body.begin(), body.end());
  EXPECT_EQ(text.find("spaceName"), std::string::npos);
  EXPECT_EQ(text.find('='), std::string::npos);
  std::string opened;
  ASSERT_TRUE(DecodeStorageRequestBody(body.data(), body.size(), opened));
  EXPECT_EQ(opened, json);

  std::vector<uint8_t> again;
  ASSERT_TRUE(EncodeStorageRequestBody(json, again));
  EXPECT_NE(again, body);  // a fresh nonce per body
  // The start-up step put the storage alphabet in place of the standard one.
  std::string abc;
  Base64EncodeText(reinterpret_cast<const uint8_t*>("abc"), 3, abc);
  EXPECT_NE(abc, "YWJj");
  EXPECT_EQ(abc.size(), 4u);

  // The middle character becomes the next one of the storage alphabet: still
  // a character of the text, always another one.
  std::string alphabet;
  for (int value = 0; value < 64; ++value) {
    const uint8_t byte = uint8_t(value << 2);  // its first six bits give the first character
    std::string one;
    Base64EncodeText(&byte, 1, one);
    alphabet += one[0];
  }
  ASSERT_EQ(alphabet.size(), 64u);
  std::vector<uint8_t> altered = body;
  const size_t at = alphabet.find(char(body[body.size() / 2]));
  ASSERT_NE(at, std::string::npos);
  altered[body.size() / 2] = uint8_t(alphabet[(at + 1) % alphabet.size()]);
  EXPECT_FALSE(DecodeStorageRequestBody(altered.data(), altered.size(), opened));
  EXPECT_TRUE(opened.empty());
  EXPECT_FALSE(DecodeStorageRequestBody(body.data(), 20, opened));
}

TEST(StorageRequestsTest, ListSendsSealedSortedBodyAndReadsEntries) {
  FakeStorageService service;
  StorageEnvironment env(service.port());
  FakeFile a{"cells.cat", "abc", -7, -9000000000LL, "h1", 0xFEDCBA9876543210ull};
  FakeFile b{"C1.vec", "", 2, 5, std::string(300, 'x'), std::nullopt};
  service.SetFiles({a, b});

  std::vector<StorageListedEntry> entries;
  ASSERT_EQ(List(entries), kStorageOk);
  const std::vector<StorageListedEntry> expected = {
      {"cells.cat", 0xFEDCBA9876543210ull, -7, -9000000000LL, "h1"},
      {"C1.vec", Hash64(""), 2, 5, std::string(300, 'x')},
  };
  EXPECT_EQ(entries, expected);

  const std::vector<StorageRequest> requests = service.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].head.substr(0, 17), "POST /storage/1 H");
  ASSERT_TRUE(requests[0].opened) << requests[0].rawBody;
  EXPECT_EQ(requests[0].json, R"({"hwid":"0123456789ABCDEF","spaceName":"harbour-pilots"})");
}

TEST(StorageRequestsTest, ListReplyShapes) {
  FakeStorageService service;
  StorageEnvironment env(service.port());
  const std::string ok0 = Frame(R"({"result":0})");
  std::string oneEntry = ok0;
  storage_test::PutLe(oneEntry, 2, 4);  // says two, holds one
  oneEntry += storage_test::WireEntry(FakeFile{"a", "x"});
  // As many entries of empty names as any space can list, and one more.
  auto emptyEntries = [&ok0](uint64_t count) {
    std::string reply = ok0;
    storage_test::PutLe(reply, count, 4);
    for (uint64_t i = 0; i < count; ++i) reply += storage_test::WireEntry(FakeFile{"", ""});
    return reply;
  };
  std::string fiveWithEntry = Frame(R"({"result":5})");
  storage_test::PutLe(fiveWithEntry, 1, 4);
  fiveWithEntry += storage_test::WireEntry(FakeFile{"a", "x"});
  const struct {
    const char* what;
    std::string reply;
    int32_t code;
    size_t entries;
  } cases[] = {
      {"reply text only", HttpOk(ok0), 0, 0},
      {"one byte after the text", HttpOk(ok0 + "\x01"), 13, 0},
      {"three bytes after the text", HttpOk(ok0 + std::string(3, '\0')), 13, 0},
      {"count beyond the entries", HttpOk(oneEntry), 13, 0},
      {"service code passed on", HttpOk(fiveWithEntry), 5, 1},
      {"as many files as a space lists", HttpOk(emptyEntries(kMaxStorageFiles)), 0, kMaxStorageFiles},
      {"more files than any space lists", HttpOk(emptyEntries(kMaxStorageFiles + 1)), 13, 0},
      {"result as text", HttpOk(Frame(R"({"result":"0"})")), 13, 0},
      {"large unsigned result", HttpOk(Frame(R"({"result":4294967295})")), -1, 0},
      {"not JSON", HttpOk(Frame("{result:0")), 13, 0},
      {"text longer than the reply", HttpOk(ok0.substr(0, ok0.size() - 1)), 13, 0},
      {"status 500",
       "HTTP/1.1 500 Oops\r\nContent-Length: " + std::to_string(ok0.size()) + "\r\nConnection: close\r\n\r\n" + ok0, 13,
       0},
      {"chunked, no length",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" +
           [&] {
             char hex[16];
             std::snprintf(hex, sizeof hex, "%zx", ok0.size());
             return std::string(hex);
           }() +
           "\r\n" + ok0 + "\r\n0\r\n\r\n",
       13, 0},
      {"connection ends early", "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nConnection: close\r\n\r\n" + ok0, 13, 0},
  };
  for (const auto& c : cases) {
    service.SetScript([&c](const StorageRequest&) { return c.reply; });
    std::vector<StorageListedEntry> entries = {StorageListedEntry{"stale", 1, 1, 1, ""}};
    EXPECT_EQ(List(entries), c.code) << c.what;
    EXPECT_EQ(entries.size(), c.entries) << c.what;
    ASSERT_TRUE(http_test::WaitUntil([&] { return service.Idle(); }));
  }
  // The refusal says how many the list counted.
  const std::string tooMany = emptyEntries(kMaxStorageFiles + 1);
  std::vector<StorageListedEntry> entries;
  std::string why;
  EXPECT_EQ(13, ParseStorageListReply(reinterpret_cast<const uint8_t*>(tooMany.data()), tooMany.size(), entries, &why));
  EXPECT_EQ(why, "100001 files, more than any storage space lists (100000)");
  // A reply text is a small JSON object, read within the bounds of every
  // document from outside.
  const std::pair<std::string, std::string> texts[] = {
      {R"({"result":0,"x":")" + std::string(64 << 10, 'x') + "\"}", "a reply text of more than 64 KiB"},
      {R"({"result":0,"x":)" + std::string(100, '['), "JSON nested more than 64 levels deep"},
  };
  for (const auto& [text, told] : texts) {
    const std::string reply = Frame(text);
    entries = {StorageListedEntry{"stale", 1, 1, 1, ""}};
    EXPECT_EQ(13, ParseStorageListReply(reinterpret_cast<const uint8_t*>(reply.data()), reply.size(), entries, &why));
    EXPECT_EQ(why, told);
    EXPECT_TRUE(entries.empty());
  }
}

TEST(StorageRequestsTest, InvalidArgumentsSendNothing) {
  FakeStorageService service;
  StorageEnvironment env(service.port());
  const FakeFile f{"route.lst", "r"};
  const std::string path = env.DataFile("route.lst");
  const struct {
    std::string space;
    const char* device;
  } cases[] = {
      {".hidden", StorageEnvironment::kDeviceId},
      {"", StorageEnvironment::kDeviceId},
      {std::string(257, 's'), StorageEnvironment::kDeviceId},
      {kSpace, "0123456789ABCDE"},   // 15 characters
      {kSpace, "0123456789ABCDEG"},  // not hexadecimal
      {kSpace, "FF23456789ABCDEF"},  // both platform bits set
  };
  for (const auto& c : cases) {
    std::vector<StorageListedEntry> entries;
    EXPECT_EQ(List(entries, c.space, c.device), kStorageBadArguments) << c.space << " " << c.device;
    EXPECT_EQ(Fetch(f, path, {}, c.space, c.device), kStorageBadArguments) << c.space << " " << c.device;
  }
  RawHttp http(5);
  EXPECT_EQ(StorageListFiles(http, kSpace, nullptr, StorageEnvironment::kDeviceId), kStorageBadArguments);
  EXPECT_EQ(service.Requests().size(), 0u);
  EXPECT_FALSE(Exists(path));
}

TEST(StorageRequestsTest, DownloadWritesInflatedFramesInOrderAndChecksTheHash) {
  FakeStorageService service;
  StorageEnvironment env(service.port());
  const FakeFile cell{"C1.vec", Content(1500, 3)};  // three frames of 700, 700 and 100 bytes
  service.SetFiles({cell});
  const std::string path = env.DataFile("C1.vec");
  http_test::WriteFile(path, "an older copy that must go");

  ASSERT_EQ(Fetch(cell, path), kStorageOk);
  EXPECT_EQ(http_test::ReadFile(path), cell.content);
  const std::vector<StorageRequest> requests = service.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/storage/2");
  EXPECT_EQ(requests[0].json,
            R"({"fileHash":)" + std::to_string(Hash64(cell.content)) +
                R"(,"fromNum":0,"hwid":"0123456789ABCDEF","name":"C1.vec","spaceName":"harbour-pilots"})");
}

// A download that fails leaves the local copy as it was, and nothing beside
// it: its temporary file is gone.
TEST(StorageRequestsTest, FailedDownloadsLeaveNoFile) {
  FakeStorageService service;
  StorageEnvironment env(service.port());
  const FakeFile cell{"C1.vec", Content(1500, 9)};
  FakeFile wrongHash = cell;
  wrongHash.listedHash = Hash64(cell.content) + 1;
  service.SetFiles({cell});
  const std::string path = env.DataFile("C1.vec");
  const std::string huge = std::string("\xFC\xFF\xFF\xFF", 4) + "x";  // a length that wraps in 32 bits
  const struct {
    const char* what;
    std::function<void()> arrange;
    FakeFile file;
    int32_t code;
  } cases[] = {
      {"last frame cut short", [&] { service.SetLastFrameCut(5); }, cell, kStorageHashMismatch},
      {"listed hash differs", [] {}, wrongHash, kStorageHashMismatch},
      {"service refuses", [&] { service.SetResults(0, 7); }, cell, 7},
      {"frame is not gzip",
       [&] {
         service.SetScript([](const StorageRequest&) { return HttpOk(Frame(R"({"result":0})") + Frame("plain")); });
       },
       cell, kStorageHashMismatch},
      {"no reply text", [&] { service.SetScript([](const StorageRequest&) { return HttpOk(""); }); }, cell,
       kStorageNoReply},
      {"frame length beyond any piece",
       [&] { service.SetScript([&](const StorageRequest&) { return HttpOk(Frame(R"({"result":0})") + huge); }); }, cell,
       kStorageNoReply},
      {"status 404",
       [&] {
         service.SetScript([](const StorageRequest&) {
           return std::string("HTTP/1.1 404 No\r\nContent-Length: 16\r\nConnection: close\r\n\r\n") +
                  Frame(R"({"result":0})");
         });
       },
       cell, kStorageNoReply},
  };
  for (const auto& c : cases) {
    service.SetLastFrameCut(0);
    service.SetResults(0, 0);
    service.SetScript(nullptr);
    c.arrange();
    http_test::WriteFile(path, "old");
    EXPECT_EQ(Fetch(c.file, path), c.code) << c.what;
    EXPECT_EQ(http_test::ReadFile(path), "old") << c.what;
    EXPECT_FALSE(Exists(env.DataFile(".C1.vec.part"))) << c.what << ": the download's temporary file is gone";
    ASSERT_TRUE(http_test::WaitUntil([&] { return service.Idle(); }));
  }
}

TEST(StorageRequestsTest, EmptyFileIsAcceptedByTheHashOfZeroBytes) {
  FakeStorageService service;
  StorageEnvironment env(service.port());
  const FakeFile empty{"announce.lst", ""};
  service.SetFiles({empty});
  const std::string path = env.DataFile("announce.lst");
  ASSERT_EQ(Fetch(empty, path), kStorageOk);
  ASSERT_TRUE(Exists(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);

  FakeFile claimed = empty;
  claimed.listedHash = Hash64("x");
  EXPECT_EQ(Fetch(claimed, path), kStorageHashMismatch);
  EXPECT_EQ(std::filesystem::file_size(path), 0u) << "the copy in place stays";
}

TEST(StorageRequestsTest, LocalPathProblems) {
  FakeStorageService service;
  StorageEnvironment env(service.port());
  const FakeFile cell{"C2.vec", "c2"};
  service.SetFiles({cell});
  const std::string folderInTheWay = env.DataFile("C2.vec");
  std::filesystem::create_directories(folderInTheWay + "/inside");
  EXPECT_EQ(Fetch(cell, folderInTheWay), kStorageLocalFileError);
  EXPECT_TRUE(std::filesystem::is_directory(folderInTheWay + "/inside"));

  // A link left in the file's place is replaced, never written through.
  const std::string target = env.folder() + "/outside.txt";
  http_test::WriteFile(target, "keep");
  const std::string linked = env.DataFile("linked.vec");
  std::filesystem::create_symlink(target, linked);
  FakeFile viaLink{"linked.vec", "new"};
  service.SetFiles({viaLink});
  ASSERT_EQ(Fetch(viaLink, linked), kStorageOk);
  EXPECT_FALSE(std::filesystem::is_symlink(linked));
  EXPECT_EQ(http_test::ReadFile(linked), "new");
  EXPECT_EQ(http_test::ReadFile(target), "keep");
  EXPECT_EQ(service.Requests().size(), 1u);
}

TEST(StorageRequestsTest, NamesThatLeaveTheDataFolderAreRefused) {
  FakeStorageService service;
  StorageEnvironment env(service.port());
  const std::string victim = env.folder() + "/x";
  http_test::WriteFile(victim, "precious");
  for (const char* name : {"a/../../x", "..\\x", "C:x", "a/b", ".."}) {
    const FakeFile f{name, "evil"};
    service.SetFiles({f});
    EXPECT_EQ(StorageLocalPath(name), "") << name;
    EXPECT_EQ(Fetch(f, env.DataFile("a/../../x")), kStorageBadArguments) << name;
  }
  EXPECT_EQ(http_test::ReadFile(victim), "precious");
  EXPECT_EQ(service.Requests().size(), 0u);
  EXPECT_EQ(StorageLocalPath("route.lst"), env.folder() + "/data/route.lst");
}

// Without the engine's folder there is no data folder: never "data/" of the
// folder the process runs in.
TEST(StorageRequestsTest, WithoutABaseFolderNoLocalPathIsMade) {
  const std::string base = EngineBaseFolder();
  SetEngineBaseFolder(std::string());
  EXPECT_EQ(StorageDataFolder(), "");
  EXPECT_EQ(StorageLocalPath("US4MD81M.vec"), "");
  SetEngineBaseFolder(base);
}

// ---- The frame reader on its own ---------------------------------------------

// Feeds the stream in pieces of `step` bytes; returns what reached the sink.
struct Reassembled {
  std::string file;
  std::string replyText;
  bool replyTextRead = false;
  size_t pending = 0;
  bool whole = false;
};

Reassembled Reassemble(const std::string& stream, size_t step) {
  Reassembled r;
  StorageFrameReader reader([&r](const uint8_t* d, size_t n) { r.file.append(reinterpret_cast<const char*>(d), n); });
  for (size_t at = 0; at < stream.size(); at += step) {
    const size_t n = std::min(step, stream.size() - at);
    EXPECT_TRUE(reader.Feed(reinterpret_cast<const uint8_t*>(stream.data() + at), n));
  }
  r.replyText = reader.replyText();
  r.replyTextRead = reader.replyTextRead();
  r.pending = reader.pendingBytes();
  r.whole = reader.Whole();
  return r;
}

// The storage service's failures in the log: each misbehaviour, met by a
// list and by a download, is said once with the service's address and why,
// however often it is asked; nothing is taken from it and no file is left;
// a long reply is refused long before its 200 MB. Where the words are the
// HTTP client's own (a connection cut or never made), only their beginning
// is held.
TEST(StorageServiceLogTest, EachMisbehaviourIsSaidOnceWithTheAddress) {
  using http_test::Misbehaviour;
  test::LogLines log;
  StorageServiceWatch().SetLogSink(log.Sink());
  const std::string list = "answers wrongly: file list: ";
  const std::string download = "answers wrongly: file download: ";
  const struct {
    Misbehaviour how;
    std::string listSaid;  // what follows the address
    std::string downloadSaid;
    bool whole;  // both must be the whole rest of the line
  } cases[] = {
      {Misbehaviour::kRefused, "cannot be reached: ", "cannot be reached: ", false},
      {Misbehaviour::kErrorStatus, list + "HTTP status 500", download + "HTTP status 500", true},
      {Misbehaviour::kGarbage, list + "reply is not well-formed HTTP", download + "reply is not well-formed HTTP",
       true},
      // A page's first bytes read as a frame length far beyond any piece.
      {Misbehaviour::kWrongPage, list + "not a file list", download + "frame of more than 16 MiB refused", true},
      {Misbehaviour::kTrickleThenCut, list, download, false},
      {Misbehaviour::kHugeAnnounced, list + "reply of more than 64 MiB refused",
       download + "frame of more than 16 MiB refused", true},
      {Misbehaviour::kHugeUnannounced, list + "reply without a length", download + "frame of more than 16 MiB refused",
       true},
      {Misbehaviour::kCut, list, download, false},
      {Misbehaviour::kAcceptAndSilent, "cannot be reached: ", "cannot be reached: ", false},
  };
  const FakeFile cell{"C1.vec", Content(1500, 5)};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.how));
    for (const bool listing : {true, false}) {
      http_test::MisbehavingServer server(c.how);
      if (!listing) {
        // A download's reply with its frames, for the cut and the trickle.
        server.SetBody(Frame(R"({"result":0})") + Frame(Gzip(cell.content)));
      }
      StorageEnvironment env(server.port());
      const std::string path = env.DataFile(cell.name);
      for (int ask = 0; ask < 2; ++ask) {
        // Silence gives up quickly; a trickle that then drops is cut before
        // its pace is judged.
        RawHttp http(c.how == Misbehaviour::kTrickleThenCut ? 30 : 2);
        std::vector<StorageListedEntry> entries;
        if (listing) {
          EXPECT_EQ(StorageListFiles(http, kSpace, &entries, StorageEnvironment::kDeviceId), kStorageNoReply);
        } else {
          EXPECT_EQ(
              StorageDownloadFile(http, kSpace, cell.name, cell.ListedHash(), path, StorageEnvironment::kDeviceId),
              kStorageNoReply);
        }
        EXPECT_TRUE(entries.empty());
        EXPECT_FALSE(Exists(path));
      }
      const std::vector<std::string> lines = log.Lines();
      const std::string start = "storage service http://127.0.0.1:" + std::to_string(server.port()) + " ";
      const std::string said = listing ? c.listSaid : c.downloadSaid;
      ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
      if (c.whole) {
        EXPECT_EQ(lines[0], start + said);
      } else {
        EXPECT_EQ(lines[0].rfind(start + said, 0), 0u) << lines[0];
      }
      // Refused while it arrives: what the service could send to the two
      // requests is the sockets' buffers, far short of 200 MB each (a list
      // without its length announced is refused at its headers).
      const uint64_t buffers = uint64_t{16} << 20;
      EXPECT_LT(server.bodyBytesSent(), 2 * buffers);
      log.Clear();
    }
  }
  StorageServiceWatch().SetLogSink(nullptr);
}

// A download whose home freezes (a snapshot, a backup agent) for 70 s of
// the program's clock, after the service has sent part of it at a good
// pace: its writes wait in the kernel, which is said once while they wait,
// naming the disk, and once when it answers; the service is never said to
// stall, for its pace is judged by what arrived; after the thaw the file
// comes whole and nothing cut is left beside it.
TEST(StorageRequestsTest, ADownloadWhoseWritesWaitForAFrozenDiskIsSaidAsTheDiskWaiting) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the disk is made by processes this threaded test starts; the regular build checks the words";
#endif
  if (const std::string why = test::WhyNoDiskOfKind(test::kExt4); !why.empty()) GTEST_SKIP() << why;
  testdata::TempFolder home("pelorin-frozen-download");
  const std::string data = home.path() + "/data";
  test::LoopDisk disk(home.path() + "/disk.img", data, true);
  if (!disk.mounted()) GTEST_SKIP() << "no loop device here";
  FakeStorageService service;
  StorageEnvironment env(service.port());
  std::mt19937 random(7);
  std::string content(400000, '\0');
  for (char& c : content) c = static_cast<char>(random());
  const FakeFile cell{"C1.vec", content};
  service.SetFiles({cell});
  service.SetBytesPerSecond(100000);
  test::LogLines serviceLog;
  test::LogLines diskLog;
  StorageServiceWatch().SetLogSink(serviceLog.Sink());
  DiskWaitWatch::Instance().SetLogSink(diskLog.Sink());
  ScopedManualClock clock;
  const std::string path = data + "/C1.vec";
  const std::string part = data + "/.C1.vec.part";
  std::atomic<int32_t> code{-1};
  std::thread download([&] {
    RawHttp http(30);
    code = StorageDownloadFile(http, kSpace, cell.name, cell.ListedHash(), path, StorageEnvironment::kDeviceId);
  });
  // Joined however the test ends, after the disk is thawed (declared later).
  const std::unique_ptr<std::thread, void (*)(std::thread*)> joined(&download, [](std::thread* t) {
    if (t->joinable()) t->join();
  });
  const auto partBytes = [&part] {
    struct stat st {};
    return ::stat(part.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : int64_t{0};
  };
  // Part of it at the link's pace, a second of the program's clock for
  // every 50 ms.
  for (int i = 0; i < 400 && partBytes() < 100000 && code.load() < 0; ++i) {
    clock.AdvanceMs(1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GE(partBytes(), 100000) << "the download never got under way";
  test::FrozenFileSystem frozen(data);
  ASSERT_TRUE(frozen.frozen());
  // The next write waits: 70 s of the clock go by while it does.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (int s = 0; s < 70; ++s) {
    clock.AdvanceMs(1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(http_test::WaitUntil([&] { return !diskLog.Lines().empty(); }, 5000)) << "the wait was not said";
  EXPECT_EQ(code.load(), -1) << "the download did not wait";
  ASSERT_TRUE(frozen.Thaw());
  download.join();
  EXPECT_EQ(code.load(), kStorageOk);
  EXPECT_EQ(http_test::ReadFile(path), content);
  EXPECT_FALSE(Exists(part));
  const std::vector<std::string> said = diskLog.Lines();
  ASSERT_EQ(said.size(), 2u) << testing::PrintToString(said);
  EXPECT_EQ(said[0].rfind("file download C1.vec: writing " + part + " has waited ", 0), 0u) << said[0];
  EXPECT_NE(said[0].find(" s for the disk; "), std::string::npos) << said[0];
  EXPECT_EQ(said[1].rfind("file download C1.vec: the disk answers again after ", 0), 0u) << said[1];
  for (const std::string& line : serviceLog.Lines()) {
    EXPECT_EQ(line.find("stalls"), std::string::npos) << line;
  }
  StorageServiceWatch().SetLogSink(nullptr);
  DiskWaitWatch::Instance().SetLogSink(nullptr);
}

TEST(StorageRequestsTest, WithoutAStorageServiceNothingIsAsked) {
  StorageEnvironment env(1);
  SetStorageEndpoint("", kDefaultStoragePort);
  const FakeFile f{"route.lst", "r"};
  std::vector<StorageListedEntry> entries;
  EXPECT_EQ(List(entries), kStorageNoReply);
  EXPECT_EQ(Fetch(f, env.DataFile(f.name)), kStorageNoReply);
  EXPECT_FALSE(Exists(env.DataFile(f.name)));
}

TEST(StorageFrameReaderTest, AnySplitOfTheStreamGivesTheSameFile) {
  const std::string a = Content(900, 1), b = Content(10, 2);
  const std::string stream = Frame(R"({"result":0})") + Frame(Gzip(a)) + Frame(Gzip("")) + Frame(Gzip(b));
  for (size_t step : {size_t{1}, size_t{3}, size_t{4}, size_t{5}, size_t{17}, stream.size()}) {
    const Reassembled r = Reassemble(stream, step);
    EXPECT_EQ(r.file, a + b) << step;
    EXPECT_EQ(r.replyText, R"({"result":0})");
    EXPECT_EQ(r.pending, 0u);
    EXPECT_TRUE(r.whole);
  }
  // A frame cut short gives what inflated of it, however it was cut.
  const Reassembled cut = Reassemble(Frame("") + Frame(Gzip(a)).substr(0, 50), 7);
  EXPECT_EQ(cut.file, Reassemble(Frame("") + Frame(Gzip(a)).substr(0, 50), 50).file);
  EXPECT_EQ(a.substr(0, cut.file.size()), cut.file);
  EXPECT_LT(cut.file.size(), a.size());
  EXPECT_TRUE(cut.replyTextRead);
  EXPECT_EQ(cut.replyText, "");
  EXPECT_EQ(cut.pending, 50u);
  EXPECT_FALSE(cut.whole);
  EXPECT_FALSE(Reassemble(Frame("") + Frame("not gzip"), 3).whole) << "a frame that does not inflate";
}

TEST(StorageFrameReaderTest, OversizedFrameIsRefusedWithoutGrowing) {
  std::string written;
  StorageFrameReader reader(
      [&written](const uint8_t* d, size_t n) { written.append(reinterpret_cast<const char*>(d), n); });
  const std::string head = Frame("{}");
  ASSERT_TRUE(reader.Feed(reinterpret_cast<const uint8_t*>(head.data()), head.size()));
  std::string big;
  storage_test::PutLe(big, StorageFrameReader::kMaxFrameBytes + 1, 4);
  EXPECT_FALSE(reader.Feed(reinterpret_cast<const uint8_t*>(big.data()), big.size()));
  EXPECT_TRUE(reader.refused());
  EXPECT_EQ(reader.pendingBytes(), 0u);
  const std::string more = Frame(Gzip("late"));
  EXPECT_FALSE(reader.Feed(reinterpret_cast<const uint8_t*>(more.data()), more.size()));
  EXPECT_EQ(written, "");
  EXPECT_EQ(reader.refusal(), "frame of more than 16 MiB refused");
}

// Content is inflated only up to the reader's bound: a frame that would take
// it beyond, however small on the wire, is refused as it inflates, the sink
// given exactly the bound; content that meets the bound is taken whole. No
// frame is held whole on the way, nor a reply text longer than a small one.
TEST(StorageFrameReaderTest, ContentBeyondTheBoundIsRefusedAsItInflates) {
  for (const size_t step : {size_t{1}, size_t{100000}}) {
    SCOPED_TRACE(step);
    std::string written;
    StorageFrameReader reader(
        [&written](const uint8_t* d, size_t n) { written.append(reinterpret_cast<const char*>(d), n); }, 3000);
    const std::string stream = Frame("{}") + Frame(Gzip(std::string(2000, 'a'))) + Frame(Gzip(std::string(1000, 'b')));
    bool taken = true;
    for (size_t at = 0; at < stream.size(); at += step) {
      taken = reader.Feed(reinterpret_cast<const uint8_t*>(stream.data() + at), std::min(step, stream.size() - at));
    }
    EXPECT_TRUE(taken);
    EXPECT_EQ(written, std::string(2000, 'a') + std::string(1000, 'b')) << "the bound met exactly";
    const std::string more = Frame(Gzip(std::string(size_t{8} << 20, 'c')));
    EXPECT_FALSE(reader.Feed(reinterpret_cast<const uint8_t*>(more.data()), more.size()));
    EXPECT_EQ(reader.refusal(), "content of more than 3000 bytes refused");
    EXPECT_EQ(written.size(), 3000u);
  }
  StorageFrameReader reader([](const uint8_t*, size_t) {});
  std::string head;
  storage_test::PutLe(head, StorageFrameReader::kMaxReplyTextBytes + 1, 4);
  EXPECT_FALSE(reader.Feed(reinterpret_cast<const uint8_t*>(head.data()), head.size()));
  EXPECT_EQ(reader.refusal(), "reply text of more than 64 KiB refused");
}

}  // namespace
}  // namespace Velmar
