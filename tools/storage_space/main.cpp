// storage_space: the tests' fake storage service on a loopback port, serving
// the files of a folder, for checking the program's storage sync by hand
// against a link that drops or brings the wrong content.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/arg_parser.h"
#include "core/log.h"
#include "net/storage_request_body.h"
#include "tests/support/storage_fake_service.h"

namespace {

constexpr const char kHelp[] =
    R"(usage: storage_space --folder DIR [--port P] [--cut] [--wrong] [--rate KBPS]

Listens on a free loopback port (or on P) and prints "listening
127.0.0.1:P", then one
line per request: "list" or "download NAME". It answers the storage
service's two requests of any space and device: "/storage/1" lists every
regular file of DIR, read anew at each request (so files may be changed,
added or removed while it runs), with its XXH64 hash; "/storage/2" sends
the named file in gzip frames of 700 bytes, or the service's result 2 for a
name the folder does not hold. Run pelorin with
PELORIN_STORAGE_HOST=127.0.0.1:P against it.

  --cut    each download announces its whole length, sends the reply text
           and half of its frames, and closes: a link that drops mid-body
  --wrong  each download brings the file with its last byte changed, which
           does not hash to the listed hash
  --rate   every reply goes at most KBPS kilobytes (1000 bytes) a second, as
           on a ship's satellite or mobile link
)";

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  // Zero stands for "not given": the option takes 1 to 65535, so a 0 that reaches the service can
  // only mean that no port was asked for.
  int64_t port = 0;
  int64_t rateKbps = 0;
  bool cut = false, wrong = false;
  Velmar::ArgParser args("storage_space", kHelp);
  args.AddText("--folder", &folder);
  args.AddInteger("--port", &port, 1, 65535);
  args.AddFlag("--cut", &cut);
  args.AddFlag("--wrong", &wrong);
  args.AddInteger("--rate", &rateKbps, 1, 1000000);
  // A status that is set ends the program with that exit code; an empty one lets the run go on.
  if (const auto status = args.ParseOrExit(argc, argv)) return *status;
  if (folder.empty()) {
    std::fprintf(stderr, "storage_space: --folder is needed\n");
    return 2;
  }
  Velmar::InitStorageRequestEncoding();
  Velmar::storage_test::FakeStorageService service(static_cast<uint16_t>(port));
  // Port 0 after construction means that the service is not listening. The message adds the port
  // number when one was asked for.
  if (service.port() == 0) {
    std::fprintf(stderr, "storage_space: cannot listen on a loopback port%s\n",
                 port != 0 ? (" " + std::to_string(port)).c_str() : "");
    return 1;
  }
  service.SetFolder(folder);
  service.SetCutMidBody(cut);
  service.SetWrongContent(wrong);
  // Without --rate this passes 0. A rate of 56 becomes 56000 bytes a second, and the option's
  // upper limit of 1000000 becomes 1000000000.
  service.SetBytesPerSecond(static_cast<uint64_t>(rateKbps) * 1000);
  std::printf("listening 127.0.0.1:%u\n", unsigned(service.port()));
  // The program does not end by itself, so without this flush the line could stay in the buffer of
  // a piped or redirected stdout, and a script waiting for the port would hang.
  std::fflush(stdout);
  // The loop runs until the process is stopped, looking for new requests about every 50 ms. said
  // counts the requests already printed and outlives the rounds: with said at 2 and five requests
  // in the list, entries 2, 3 and 4 are printed.
  for (size_t said = 0;; ::usleep(50000)) {
    const std::vector<Velmar::storage_test::StorageRequest> requests = service.Requests();
    for (; said < requests.size(); ++said) {
      const Velmar::storage_test::StorageRequest& r = requests[said];
      if (r.path == "/storage/1") {
        std::printf("list\n");
        continue;
      }
      // With exceptions turned off, text that is not JSON gives a discarded value, which is no
      // object, so the line is printed with an empty name and the loop goes on.
      const nlohmann::json body = nlohmann::json::parse(r.json, nullptr, false);
      const std::string name = body.is_object() ? body.value("name", "") : "";
      std::printf("download %s\n", Velmar::QuoteControls(name).c_str());
    }
    std::fflush(stdout);
  }
}
