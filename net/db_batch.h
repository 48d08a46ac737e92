#pragma once

#include <functional>
#include <vector>

namespace Velmar {

class SqliteBase;

// A transaction scope on one database: its destructor rolls back unless
// Commit was called. Begins nothing itself; the owner runs "begin" first.
class DbTransaction {
 public:
  explicit DbTransaction(SqliteBase& db) : db_(db) {}
  ~DbTransaction();
  DbTransaction(const DbTransaction&) = delete;
  DbTransaction& operator=(const DbTransaction&) = delete;

  // Marks the scope committed and runs "commit"; when that fails runs
  // "rollback". Returns whether "commit" succeeded; failedCode (may be null)
  // receives SQLite's code of a commit that failed.
  bool Commit(int* failedCode = nullptr);

 private:
  SqliteBase& db_;
  bool committed_ = false;
};

// A set of writes to one database done in one transaction: all of them or
// none. The database must outlive the batch.
class DbBatch {
 public:
  using Operation = std::function<bool()>;

  explicit DbBatch(SqliteBase& db) : db_(db) {}

  void Add(Operation op) { operations_.push_back(std::move(op)); }

  // Runs the operations in order inside "begin"/"commit". Returns true at once
  // when there are none; false, rolled back, when "begin" fails, an operation
  // returns false or "commit" fails. An empty operation throws
  // std::bad_function_call after rolling back.
  bool Run();

 private:
  SqliteBase& db_;
  std::vector<Operation> operations_;
};

}  // namespace Velmar
