// Feeds arbitrary responses to the version check's decision and to the
// download's check: the first byte picks the status, the rest up to a zero
// byte is the version document and what follows is the downloaded body.
// Nothing can pass the signature check; the download goes only to a host
// and path the rules take.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/server_address.h"
#include "screens/info/self_update.h"
#include "screens/info/update_install.h"
#include "screens/routes/version_form.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const int32_t kStatuses[] = {-1, 200, 404, 500, 206, 0, 301, 200};
  const int32_t status = kStatuses[data[0] % 8];
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t split = rest.find('\0');
  const std::string document = rest.substr(0, split);
  const std::string body = split == std::string::npos ? std::string() : rest.substr(split + 1);
  (void)PPU::DecideVersion(status, document, "1.0.0.0", "ABC");
  // Where the download would go: only a host and path the rules take.
  Velmar::ServerAddress host;
  std::string path, refusal;
  if (PPU::DownloadSource(document, 80, host, path, refusal)) {
    Velmar::ServerAddress again;
    if (!Velmar::ServerAddress::FromHost(host.host, 80, again, refusal) || again.host != host.host) __builtin_trap();
    if (!Velmar::RequestPathRefusal(path).empty()) __builtin_trap();
  } else if (refusal.empty() || !host.host.empty()) {
    __builtin_trap();
  }
  std::string why;
  if (status == 200) (void)PPU::VerifyUpdate(body, document, PPU::UpdatePublicKey(), why);
  return 0;
}
