/*
 * Runs a batch's writes between "begin" and "commit", with a scope object that rolls back on an
 * early return or exception.
 */
#include "net/db_batch.h"

#include "core/sqlite_base.h"

namespace Velmar {

DbTransaction::~DbTransaction() {
  if (!committed_) db_.Exec("rollback");
}

bool DbTransaction::Commit(int* failedCode) {
  // Set before the commit runs, so that after a failed one the destructor does not roll back a
  // second time.
  committed_ = true;
  if (db_.Exec("commit")) return true;
  if (failedCode != nullptr) *failedCode = db_.LastCode();
  db_.Exec("rollback");
  return false;
}

bool DbBatch::Run() {
  if (operations_.empty()) return true;
  if (!db_.Exec("begin")) return false;
  DbTransaction transaction(db_);
  for (const Operation& op : operations_) {
    if (!op()) return false;  // the scope rolls back
  }
  return transaction.Commit();
}

}  // namespace Velmar
