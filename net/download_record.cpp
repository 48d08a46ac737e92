/*
 * Converts the record of a checked download to and from bytes, names its file after the download's
 * temporary file, and writes and reads that file. Writing serializes the record into a temporary
 * and renames it into place. Reading limits the size, then checks the mark, the checksum and the
 * fields before the caller's record is touched.
 */
#include "net/download_record.h"

#include <xxhash.h>

#include <utility>

#include "core/file_util.h"
#include "core/pending_file.h"
#include "net/le_field_reader.h"

namespace Velmar {

namespace {

// Opens every record: what is not one is never taken for one.
constexpr std::string_view kMark = "PLRDLOK1";
constexpr std::string_view kRecordEnd = ".checked";
constexpr std::string_view kTempEnd = ".part";

}  // namespace

std::vector<uint8_t> SerializeDownloadRecord(const DownloadRecord& record) {
  std::vector<uint8_t> out(kMark.begin(), kMark.end());
  AppendLe(out, record.contentBytes, 8);
  AppendLe(out, record.fileHash, 8);
  AppendLe(out, static_cast<uint32_t>(record.checkValue), 4);
  AppendText16(out, record.fileName);
  AppendText16(out, record.spaceName);
  // Must come last, as it covers the mark and all fields before it. With both names empty a record
  // has 8 + 8 + 8 + 4 + 2 + 2 + 4 = 36 bytes.
  AppendLe(out, XXH32(out.data(), out.size(), 0), 4);
  return out;
}

bool ParseDownloadRecord(const uint8_t* data, size_t size, DownloadRecord& record, std::string& why) {
  why = "not a record of a checked download";
  // The lower bound keeps the mark comparison within the data and size - 4 from wrapping round.
  if (data == nullptr || size < kMark.size() + 4 || size > kMaxDownloadRecordBytes) return false;
  if (std::string_view(reinterpret_cast<const char*>(data), kMark.size()) != kMark) return false;
  const size_t body = size - 4;
  LeFieldReader sum(data + body, 4);
  uint64_t stored = 0;
  if (!sum.Le(stored, 4) || stored != XXH32(data, body, 0)) {
    why = "its checksum does not match: it is damaged";
    return false;
  }
  LeFieldReader in(data + kMark.size(), body - kMark.size());
  // Filled in place of the caller's record, which thus stays unchanged when a field fails.
  DownloadRecord read;
  uint64_t check = 0, spare = 0;
  // The last read must fail: a byte left over after the names means that the lengths do not add
  // up.
  if (!in.Le(read.contentBytes, 8) || !in.Le(read.fileHash, 8) || !in.Le(check, 4) || !in.Text16(read.fileName) ||
      !in.Text16(read.spaceName) || in.Le(spare, 1)) {
    why = "its fields do not fit its length";
    return false;
  }
  // Undoes the cast made when writing: -1 is stored as 0xFFFFFFFF and comes back as -1.
  read.checkValue = static_cast<int32_t>(static_cast<uint32_t>(check));
  record = std::move(read);
  why.clear();
  return true;
}

std::string DownloadRecordPath(const std::string& tempPath) { return tempPath + std::string(kRecordEnd); }

bool IsDownloadRecordName(std::string_view name) {
  // At least one character must stand between the leading dot and the endings: ".a.part.checked"
  // has 15 characters and passes, "..part.checked" has 14 and does not.
  return name.size() > 1 + kTempEnd.size() + kRecordEnd.size() && name.front() == '.' &&
         name.ends_with(std::string(kTempEnd) + std::string(kRecordEnd));
}

std::string DownloadTempOfRecord(const std::string& recordPath) {
  // A path without the record ending gives an empty string, which callers must tell from a real
  // path.
  return recordPath.ends_with(kRecordEnd) ? recordPath.substr(0, recordPath.size() - kRecordEnd.size()) : std::string();
}

bool WriteDownloadRecord(const std::string& path, const DownloadRecord& record, std::string& why) {
  const size_t slash = path.find_last_of('/');
  // Keeps its slash, so that folder and name together give path again; a path without a slash has
  // an empty folder.
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = path.substr(folder.size());
  // Written under a run temporary's name and renamed onto its place: what a
  // kill leaves half written is known as an ended run's and deleted.
  PendingFile file;
  if (!file.Open(RunTemporaryPath(folder, name), why)) return false;
  const std::vector<uint8_t> bytes = SerializeDownloadRecord(record);
  // The order matters: the file takes its final name only after writing and finishing have both
  // succeeded.
  if (!file.Write(bytes.data(), bytes.size()) || !file.Finish() || !file.MoveTo(path)) {
    why = file.why();
    return false;
  }
  return true;
}

bool ReadDownloadRecord(const std::string& path, DownloadRecord& record, std::string& why) {
  std::vector<uint8_t> bytes;
  switch (ReadFileBytes(path, kMaxDownloadRecordBytes, bytes, why)) {
    case FileReadResult::kRead: break;
    case FileReadResult::kTooLarge: why = "it is larger than a record can be"; return false;
    case FileReadResult::kUnreadable: return false;
  }
  return ParseDownloadRecord(bytes.data(), bytes.size(), record, why);
}

}  // namespace Velmar
