// The check of a downloaded 64 MiB program before it is put in place: its
// SHA-256 against the version document and its Ed25519 signature under the
// public key (ms). Once on the body in memory, as the self-update holds it,
// once with the file read first, and once as `sha256sum` and
// `openssl pkeyutl -verify -rawin` do it on the same file, for comparison.
// The file, a key pair and the signature are made in a temporary folder at
// the start and removed at the end.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "screens/info/update_install.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr size_t kUpdateBytes = size_t{64} << 20;

std::string Base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
  out.resize(size_t(n));
  return out;
}

bool WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(out.flush());
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  bytes.resize(size_t(fs::file_size(path)));
  in.read(bytes.data(), std::streamsize(bytes.size()));
  return bytes;
}

// Bytes that do not compress or repeat, the same in every run.
std::string ProgramBytes() {
  std::string bytes(kUpdateBytes, '\0');
  uint64_t x = 0x9e3779b97f4a7c15ULL;
  for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    for (int b = 0; b < 8; ++b) bytes[i + size_t(b)] = char(x >> (8 * b));
  }
  return bytes;
}

// The update as the self-update receives it: the file, a fresh key pair, and
// the version document carrying the digest and signature.
struct SignedUpdate {
  SignedUpdate() {
    char pattern[] = "pelorin-bench-update-XXXXXX";
    const std::string base = (fs::temp_directory_path() / pattern).string();
    std::vector<char> name(base.begin(), base.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) {
      why = "cannot make a temporary folder";
      return;
    }
    folder = name.data();
    body = ProgramBytes();
    if (!Sign()) return;
    if (!WriteFile(Program(), body) || !WriteFile(Signature(), signature) || !WriteFile(PublicKey(), publicPem)) {
      why = "cannot write the update files";
    }
  }
  ~SignedUpdate() {
    std::error_code ec;
    if (!folder.empty()) fs::remove_all(folder, ec);
  }

  bool Sign() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    BIO* pem = BIO_new(BIO_s_mem());
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::string sig(64, '\0');
    size_t sigSize = sig.size();
    bool ok = key && pem && ctx && PEM_write_bio_PUBKEY(pem, key) == 1 &&
              EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
              EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &sigSize,
                             reinterpret_cast<const unsigned char*>(body.data()), body.size()) == 1;
    if (ok) {
      char* data = nullptr;
      const long size = BIO_get_mem_data(pem, &data);
      publicPem.assign(data, size_t(size));
      signature = sig.substr(0, sigSize);
      unsigned char digest[EVP_MAX_MD_SIZE];
      unsigned int digestSize = 0;
      ok = EVP_Digest(body.data(), body.size(), digest, &digestSize, EVP_sha256(), nullptr) == 1;
      document = nlohmann::json{{"sha256", PPU::HexOf(digest, digestSize)}, {"sig", Base64(signature)}}.dump();
    }
    EVP_MD_CTX_free(ctx);
    BIO_free(pem);
    EVP_PKEY_free(key);
    if (!ok) why = "cannot sign the update";
    return ok;
  }

  fs::path Program() const { return fs::path(folder) / "pelorin"; }
  fs::path Signature() const { return fs::path(folder) / "pelorin.sig"; }
  fs::path PublicKey() const { return fs::path(folder) / "update_signing_key.pub.pem"; }

  std::string folder;
  std::string body;
  std::string signature;
  std::string publicPem;
  std::string document;
  std::string why;  // empty when the update is ready
};

const SignedUpdate& Update() {
  static const SignedUpdate update;
  return update;
}

// Runs the command with its output thrown away; true when it exits 0.
bool RunQuietly(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void SetBytes(benchmark::State& state) { state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kUpdateBytes)); }

void BM_VerifyUpdate64MiB(benchmark::State& state) {
  const SignedUpdate& u = Update();
  if (!u.why.empty()) return state.SkipWithError(u.why.c_str());
  std::string why;
  for (auto _ : state) {
    if (!PPU::VerifyUpdate(u.body, u.document, u.publicPem, why)) return state.SkipWithError(why.c_str());
  }
  SetBytes(state);
}
BENCHMARK(BM_VerifyUpdate64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the two commands do as well: the file read from the page cache.
void BM_ReadAndVerifyUpdate64MiB(benchmark::State& state) {
  const SignedUpdate& u = Update();
  if (!u.why.empty()) return state.SkipWithError(u.why.c_str());
  std::string why;
  for (auto _ : state) {
    const std::string body = ReadFile(u.Program());
    if (!PPU::VerifyUpdate(body, u.document, u.publicPem, why)) return state.SkipWithError(why.c_str());
  }
  SetBytes(state);
}
BENCHMARK(BM_ReadAndVerifyUpdate64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sha256sumAndOpensslVerify64MiB(benchmark::State& state) {
  const SignedUpdate& u = Update();
  if (!u.why.empty()) return state.SkipWithError(u.why.c_str());
  const std::vector<std::string> sum = {"sha256sum", u.Program().string()};
  const std::vector<std::string> verify = {"openssl",
                                           "pkeyutl",
                                           "-verify",
                                           "-pubin",
                                           "-inkey",
                                           u.PublicKey().string(),
                                           "-rawin",
                                           "-in",
                                           u.Program().string(),
                                           "-sigfile",
                                           u.Signature().string()};
  for (auto _ : state) {
    if (!RunQuietly(sum)) return state.SkipWithError("sha256sum failed or is not installed");
    if (!RunQuietly(verify)) return state.SkipWithError("openssl pkeyutl -verify failed or is not installed");
  }
  SetBytes(state);
}
BENCHMARK(BM_Sha256sumAndOpensslVerify64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
