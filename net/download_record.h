#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Velmar {

// What a run knows of a download that arrived whole and was checked but
// could not be put in place yet (another process held the settings store):
// kept beside its temporary file (".NAME.part.checked" beside ".NAME.part"),
// so that a later run, after a kill or a power cut, can put it in place
// without fetching it again. The record only says what the bytes must be:
// the later run hashes them again and compares them with its stored file
// list before it trusts them.
struct DownloadRecord {
  std::string spaceName;
  std::string fileName;    // as the list names it
  uint64_t fileHash = 0;   // XXH64 of the content, as the list gives it
  int32_t checkValue = 0;  // the list entry's check value
  uint64_t contentBytes = 0;

  bool operator==(const DownloadRecord&) const = default;
};

// No record is larger: its two names are bounded (a file name of 255 bytes,
// a space name of 256 characters).
inline constexpr size_t kMaxDownloadRecordBytes = 4096;

// Returns the record's bytes: a mark, the fields little-endian, the names
// each with a 16-bit length, and the XXH32 of everything before it.
std::vector<uint8_t> SerializeDownloadRecord(const DownloadRecord& record);
// Reads a record's bytes; false (record unchanged) for anything that is not
// one whole record, why saying what.
bool ParseDownloadRecord(const uint8_t* data, size_t size, DownloadRecord& record, std::string& why);

// Returns the path of the record kept beside a download's temporary file.
std::string DownloadRecordPath(const std::string& tempPath);
// True for the file name of such a record (".route.lst.part.checked").
bool IsDownloadRecordName(std::string_view name);
// Returns the temporary file's path a record at recordPath belongs to.
std::string DownloadTempOfRecord(const std::string& recordPath);

// Writes the record at path in one rename, its owner's alone (0600): a kill
// at any moment leaves the whole record or none (a half-written one is a
// temporary of an ended run, deleted at the next start). False with why in
// the system's words.
bool WriteDownloadRecord(const std::string& path, const DownloadRecord& record, std::string& why);
// Reads the record at path (at most kMaxDownloadRecordBytes). False with why
// when it is missing, cannot be read or is not a whole record.
bool ReadDownloadRecord(const std::string& path, DownloadRecord& record, std::string& why);

}  // namespace Velmar
