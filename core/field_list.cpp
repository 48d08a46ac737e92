/*
 * Keeps an ordered list of field descriptions beside an index from lowercased name to position,
 * and converts the list to and from the registry's binary form. The vector defines the order, and
 * the index must agree with it: appending adds one entry, while changes at the front rebuild the
 * index because every position shifts. Add and InsertFront make a clashing name unique through
 * MakeUnique; AddShared refuses it instead. ParseFieldsBlob feeds Add, so names read from a blob
 * follow the same rules.
 */
#include "core/field_list.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/text_util.h"

namespace Velmar {

namespace {

constexpr std::array<std::string_view, 7> kReservedNames = {"velmar_id", "velmar_rd", "velmar_ge", "velmar_x1",
                                                            "velmar_x2", "velmar_y1", "velmar_y2"};

std::string Lowered(std::string_view name) {
  std::string key(name);
  ToLowerInPlace(key);
  return key;
}

}  // namespace

bool IsReservedFieldName(std::string_view name) {
  const std::string key = Lowered(name);
  for (std::string_view reserved : kReservedNames) {
    if (key == reserved) return true;
  }
  return false;
}

std::shared_ptr<const FieldInfo> FieldList::At(int32_t position) const {
  if (position < 0 || position >= size()) return nullptr;
  return fields_[static_cast<size_t>(position)];
}

int32_t FieldList::IndexOf(std::string_view name) const {
  const auto it = index_.find(Lowered(name));
  return it == index_.end() ? -1 : it->second;
}

// The stored name keeps its letter case, while key receives the lowercased form for the index. If
// "Depth" is already present, adding "DEPTH" gives "DEPTH_0" with key "depth_0", and a third gives
// the suffix "_1". An empty name becomes "_0", and a reserved one such as "velmar_id" gets a
// suffix too.
std::shared_ptr<FieldInfo> FieldList::MakeUnique(std::string_view name, uint8_t type, std::string& key) const {
  const std::string base = Lowered(name);
  std::string suffix;
  if (base.empty() || IsReservedFieldName(base) || index_.count(base) != 0) {
    // At most size() + 1 suffixes can be taken before a free one comes.
    for (unsigned n = 0;; ++n) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "_%u", n);
      if (index_.count(base + buf) == 0) {
        suffix = buf;
        break;
      }
    }
  }
  key = base + suffix;
  auto info = std::make_shared<FieldInfo>();
  info->name = std::string(name) + suffix;
  info->type = type;
  return info;
}

bool FieldList::Add(std::string_view name, uint8_t type) {
  try {
    std::string key;
    std::shared_ptr<FieldInfo> info = MakeUnique(name, type, key);
    fields_.push_back(std::move(info));
    index_[key] = size() - 1;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool FieldList::InsertFront(std::string_view name, uint8_t type) {
  try {
    std::string key;
    std::shared_ptr<FieldInfo> info = MakeUnique(name, type, key);
    fields_.insert(fields_.begin(), std::move(info));
    RebuildIndex();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool FieldList::AddShared(std::shared_ptr<const FieldInfo> info) {
  if (info == nullptr) return false;
  try {
    std::string key = Lowered(info->name);
    // The entry is const and may be shared with another list, so a duplicate cannot be renamed
    // here and is refused.
    if (index_.count(key) != 0) return false;
    fields_.push_back(std::move(info));
    index_[std::move(key)] = size() - 1;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool FieldList::RemoveFront() {
  if (fields_.empty()) return false;
  fields_.erase(fields_.begin());
  RebuildIndex();
  return true;
}

void FieldList::RebuildIndex() {
  index_.clear();
  for (int32_t i = 0; i < size(); ++i) index_[Lowered(fields_[static_cast<size_t>(i)]->name)] = i;
}

bool ParseFieldsBlob(std::span<const uint8_t> blob, FieldList& list) {
  if (blob.size() < 4) return false;
  int32_t count;
  std::memcpy(&count, blob.data(), 4);
  if (count < 0) return false;
  // Every field takes at least three bytes: a count beyond that is a lie, and
  // checking it first keeps a huge count from running a long loop.
  size_t pos = 4;
  // Widening to 64 bits keeps the multiplication from overflowing. A count of 5 needs at least 15
  // bytes after the header, so a 16-byte blob with 12 left fails.
  if (static_cast<uint64_t>(count) * 3 > blob.size() - pos) return false;

  struct Entry {
    std::string_view name;
    uint8_t type;
  };
  // The whole blob is checked before the first Add, so malformed bytes leave the list unchanged.
  // The names are views into the blob, and Add makes its own copies.
  std::vector<Entry> entries;
  entries.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    if (blob.size() - pos < 3) return false;
    const uint8_t type = blob[pos];
    // The length is stored low byte first: 0x05 followed by 0x01 means 261.
    const size_t length = size_t{blob[pos + 1]} | (size_t{blob[pos + 2]} << 8);
    pos += 3;
    if (blob.size() - pos < length) return false;
    const std::string_view name(reinterpret_cast<const char*>(blob.data() + pos), length);
    if (name.find('\0') != std::string_view::npos) return false;
    entries.push_back({name, type});
    pos += length;
  }
  for (const Entry& e : entries) {
    if (!list.Add(e.name, e.type)) return false;
  }
  return true;
}

bool BuildFieldsBlob(const FieldList& list, std::vector<uint8_t>& out) {
  // Assembled separately and appended at the end, so a name too long for the 16-bit length leaves
  // out unchanged. Existing contents of out are kept. A two-letter name takes 5 bytes: type, two
  // length bytes and the letters.
  std::vector<uint8_t> blob;
  const int32_t count = list.size();
  uint8_t head[4];
  std::memcpy(head, &count, 4);
  blob.insert(blob.end(), head, head + 4);
  for (int32_t i = 0; i < count; ++i) {
    const std::shared_ptr<const FieldInfo> field = list.At(i);
    if (field->name.size() > 0xFFFF) return false;
    const auto length = static_cast<uint16_t>(field->name.size());
    blob.push_back(field->type);
    blob.push_back(static_cast<uint8_t>(length & 0xFF));
    blob.push_back(static_cast<uint8_t>(length >> 8));
    blob.insert(blob.end(), field->name.begin(), field->name.end());
  }
  out.insert(out.end(), blob.begin(), blob.end());
  return true;
}

}  // namespace Velmar
