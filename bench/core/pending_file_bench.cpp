// What putting a downloaded chart file in place costs, flushed as every file
// is now (PendingFile: bytes flushed before the rename, the folder after)
// against the same bytes written and renamed unflushed, as downloads were:
// the real cell's size (1 542 064 bytes) in the download's 64 KiB writes,
// in a temporary folder on the machine's disk.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/pending_file.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr size_t kCellBytes = 1542064;
constexpr size_t kWriteBytes = 64 * 1024;

class BenchFolder {
 public:
  BenchFolder() {
    std::string tmpl = Velmar::testdata::TemporaryBase() + "/pelorin-placebench-XXXXXX";
    if (mkdtemp(tmpl.data()) != nullptr) dir_ = tmpl;
  }
  ~BenchFolder() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

std::vector<uint8_t> CellBytes() {
  std::vector<uint8_t> bytes(kCellBytes);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 2654435761u >> 11);
  return bytes;
}

void BM_PutDownloadInPlaceFlushed(benchmark::State& state) {
  BenchFolder folder;
  const std::vector<uint8_t> bytes = CellBytes();
  const std::string place = folder.dir() + "/US4MD81M.vec";
  for (auto _ : state) {
    Velmar::PendingFile file;
    std::string why;
    bool ok = file.Open(folder.dir() + "/.US4MD81M.vec.part", why);
    for (size_t at = 0; ok && at < bytes.size(); at += kWriteBytes) {
      ok = file.Write(bytes.data() + at, std::min(kWriteBytes, bytes.size() - at));
    }
    if (!ok || !file.Finish() || !file.MoveTo(place)) state.SkipWithError(("cannot place: " + file.why()).c_str());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kCellBytes));
}
BENCHMARK(BM_PutDownloadInPlaceFlushed)->Unit(benchmark::kMillisecond);

void BM_PutDownloadInPlaceUnflushed(benchmark::State& state) {
  BenchFolder folder;
  const std::vector<uint8_t> bytes = CellBytes();
  const std::string part = folder.dir() + "/.US4MD81M.vec.part", place = folder.dir() + "/US4MD81M.vec";
  for (auto _ : state) {
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    for (size_t at = 0; ok && at < bytes.size(); at += kWriteBytes) {
      const size_t n = std::min(kWriteBytes, bytes.size() - at);
      ok = ::write(fd, bytes.data() + at, n) == ssize_t(n);
    }
    if (fd >= 0) ::close(fd);
    if (!ok || std::rename(part.c_str(), place.c_str()) != 0) state.SkipWithError("cannot place");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kCellBytes));
}
BENCHMARK(BM_PutDownloadInPlaceUnflushed)->Unit(benchmark::kMillisecond);

}  // namespace
