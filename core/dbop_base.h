#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace Velmar {

class FixedBuffer;

// One queued piece of work of a blob cache: the table work runs on the cache's
// worker (or at once without one), then Deliver hands the result to the
// operation's callable on the owner's thread. Shared between the queue, the
// list of finished work and the caller.
class DBOPBase {
 public:
  // Kind codes.
  static constexpr int32_t kGetBinary = 1;
  static constexpr int32_t kSetBinary = 2;
  static constexpr int32_t kRemove = 3;
  static constexpr int32_t kIsExists = 4;
  static constexpr int32_t kGetCount = 5;
  static constexpr int32_t kInsertID = 6;
  static constexpr int32_t kRemoveID = 7;
  static constexpr int32_t kGetIDs = 8;
  static constexpr int32_t kQuery = 9;
  static constexpr int32_t kQueryIDs = 10;

  DBOPBase(int32_t kind, std::string k) : type(kind), key(std::move(k)) {}
  virtual ~DBOPBase() = default;
  DBOPBase(const DBOPBase&) = delete;
  DBOPBase& operator=(const DBOPBase&) = delete;

  // Calls the callable, when one is set, with the result.
  virtual void Deliver() = 0;
  // True for the kinds that change the table (2, 3, 6, 7).
  bool IsWrite() const { return type == kSetBinary || type == kRemove || type == kInsertID || type == kRemoveID; }

  const int32_t type;
  const std::string key;  // the prefix for kQuery and kQueryIDs
};

// Reads the key's bytes; an empty pointer when there is no value.
class DBOPGetBinary : public DBOPBase {
 public:
  using Callback = std::function<void(std::shared_ptr<FixedBuffer>)>;
  DBOPGetBinary(std::string k, Callback cb) : DBOPBase(kGetBinary, std::move(k)), callback(std::move(cb)) {}
  void Deliver() override {
    if (callback) callback(result);
  }
  Callback callback;
  std::shared_ptr<FixedBuffer> result;
};

// Stores the bytes under the key, or removes the key when value is empty.
class DBOPSetBinary : public DBOPBase {
 public:
  using Callback = std::function<void(bool)>;
  DBOPSetBinary(std::string k, std::shared_ptr<FixedBuffer> v, Callback cb)
      : DBOPBase(kSetBinary, std::move(k)), value(std::move(v)), callback(std::move(cb)) {}
  void Deliver() override {
    if (callback) callback(result);
  }
  std::shared_ptr<FixedBuffer> value;
  Callback callback;
  bool result = false;
};

// Removes the key.
class DBOPRemove : public DBOPBase {
 public:
  using Callback = std::function<void(bool)>;
  DBOPRemove(std::string k, Callback cb) : DBOPBase(kRemove, std::move(k)), callback(std::move(cb)) {}
  void Deliver() override {
    if (callback) callback(result);
  }
  Callback callback;
  bool result = false;
};

// Tells whether the key holds a value.
class DBOPIsExists : public DBOPBase {
 public:
  using Callback = std::function<void(bool hasValue)>;
  DBOPIsExists(std::string k, Callback cb) : DBOPBase(kIsExists, std::move(k)), callback(std::move(cb)) {}
  void Deliver() override {
    if (callback) callback(hasValue);
  }
  Callback callback;
  bool hasValue = false;
};

// Counts the rows; -1 on failure.
class DBOPGetCount : public DBOPBase {
 public:
  using Callback = std::function<void(int64_t)>;
  explicit DBOPGetCount(Callback cb) : DBOPBase(kGetCount, std::string()), callback(std::move(cb)) {}
  void Deliver() override {
    if (callback) callback(count);
  }
  Callback callback;
  int64_t count = -1;
};

// Adds an id to the key's id set.
class DBOPInsertID : public DBOPBase {
 public:
  using Callback = std::function<void(bool)>;
  DBOPInsertID(std::string k, int64_t i, Callback cb)
      : DBOPBase(kInsertID, std::move(k)), id(i), callback(std::move(cb)) {}
  void Deliver() override {
    if (callback) callback(result);
  }
  int64_t id;
  Callback callback;
  bool result = false;
};

// Removes an id from the key's id set.
class DBOPRemoveID : public DBOPBase {
 public:
  using Callback = std::function<void(bool)>;
  DBOPRemoveID(std::string k, int64_t i, Callback cb)
      : DBOPBase(kRemoveID, std::move(k)), id(i), callback(std::move(cb)) {}
  void Deliver() override {
    if (callback) callback(result);
  }
  int64_t id;
  Callback callback;
  bool result = false;
};

// Reads the key's id set.
class DBOPGetIDs : public DBOPBase {
 public:
  using Callback = std::function<void(bool, const std::set<int64_t>&)>;
  DBOPGetIDs(std::string k, Callback cb) : DBOPBase(kGetIDs, std::move(k)), callback(std::move(cb)) {}
  void Deliver() override {
    if (callback) callback(result, ids);
  }
  Callback callback;
  std::set<int64_t> ids;
  bool result = false;
};

// Lists the keys starting with the prefix, at most limit of them (0 = all).
class DBOPQuery : public DBOPBase {
 public:
  using Callback = std::function<void(bool, const std::set<std::string>&)>;
  DBOPQuery(std::string prefix, uint32_t max, Callback cb)
      : DBOPBase(kQuery, std::move(prefix)), limit(max), callback(std::move(cb)) {}
  void Deliver() override {
    if (callback) callback(result, keys);
  }
  uint32_t limit;
  Callback callback;
  std::set<std::string> keys;
  bool result = false;
};

// Reads the id sets of the keys starting with the prefix, up to limit ids.
class DBOPQueryIDs : public DBOPBase {
 public:
  using Callback = std::function<void(bool, const std::map<std::string, std::set<int64_t>>&)>;
  DBOPQueryIDs(std::string prefix, uint32_t max, Callback cb)
      : DBOPBase(kQueryIDs, std::move(prefix)), limit(max), callback(std::move(cb)) {}
  void Deliver() override {
    if (callback) callback(result, sets);
  }
  uint32_t limit;
  Callback callback;
  std::map<std::string, std::set<int64_t>> sets;
  bool result = false;
};

}  // namespace Velmar
