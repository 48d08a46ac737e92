// Feeds arbitrary bytes to the storage space's list readers: the stored file
// list (which must read back identically after writing it again, and whose
// refusal says why), the list reply of the storage service, and the record
// kept beside a checked download (which must write back to the same bytes). A stored list ends in the XXH32 of the
// bytes before it, which random bytes almost never carry: the list reader is fed the input as it is and once more with
// that checksum made right, so that the fuzzer reaches the fields behind it.
#include <xxhash.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/download_record.h"
#include "net/storage_file_list.h"
#include "net/storage_requests.h"

namespace {

void CheckFileList(const uint8_t* data, size_t size) {
  std::vector<Velmar::StorageFile> files;
  Velmar::StorageListTrailer trailer;
  // A refusal always says why, damage or size.
  std::string why;
  const bool parsed = Velmar::ParseStoredFileList(data, size, files, trailer, &why) == Velmar::StoredListParse::kParsed;
  if (parsed != why.empty()) __builtin_trap();
  if (Velmar::ParseFileList(data, size, files, trailer) != parsed) __builtin_trap();
  if (parsed) {
    std::vector<uint8_t> again;
    Velmar::SerializeFileList(files, trailer, again);
    std::vector<Velmar::StorageFile> back;
    Velmar::StorageListTrailer backTrailer;
    if (!Velmar::ParseFileList(again.data(), again.size(), back, backTrailer) || back != files ||
        !(backTrailer == trailer) || again.size() > size) {
      __builtin_trap();
    }
  } else if (!files.empty() || !(trailer == Velmar::StorageListTrailer{})) {
    __builtin_trap();  // a failed parse leaves nothing behind
  }
}

void CheckDownloadRecord(const uint8_t* data, size_t size) {
  Velmar::DownloadRecord record;
  std::string why;
  const bool parsed = Velmar::ParseDownloadRecord(data, size, record, why);
  if (parsed != why.empty()) __builtin_trap();
  if (parsed && Velmar::SerializeDownloadRecord(record) != std::vector<uint8_t>(data, data + size)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckFileList(data, size);
  if (size >= 4) {
    std::vector<uint8_t> sealed(data, data + size);
    const uint32_t sum = XXH32(sealed.data(), size - 4, 0);
    for (int i = 0; i < 4; ++i) sealed[size - 4 + i] = static_cast<uint8_t>(sum >> (8 * i));
    CheckFileList(sealed.data(), sealed.size());
    CheckDownloadRecord(data, size);
    CheckDownloadRecord(sealed.data(), sealed.size());
  }

  std::vector<Velmar::StorageListedEntry> entries;
  const int32_t code = Velmar::ParseStorageListReply(data, size, entries);
  if (code == Velmar::kStorageNoReply && size >= 4 && entries.size() > size) __builtin_trap();
  // A listed name taken as a file of the data folder is one plain name there.
  for (const Velmar::StorageListedEntry& e : entries) {
    if (!Velmar::StorageFileNameRefusal(e.name).empty()) continue;
    if (e.name.find_first_of(std::string_view("/\\:\0", 4)) != std::string::npos || e.name.front() == '.' ||
        e.name.size() > Velmar::kMaxStorageFileNameBytes) {
      __builtin_trap();
    }
  }
  return 0;
}
