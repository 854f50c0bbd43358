#include "storage/transaction.h"

#include <sqlite3.h>

#include <utility>

namespace vantlecor::storage {

base::Result<Transaction> Transaction::begin(const Connection& conn) {
  VTRY(conn.exec("BEGIN DEFERRED"));
  return Transaction(&conn);
}

Transaction::~Transaction() { rollback(); }

Transaction::Transaction(Transaction&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}

base::Status Transaction::commit() {
  const Connection* conn = std::exchange(conn_, nullptr);
  if (conn == nullptr) return base::fail("transaction already finished");
  if (auto st = conn->exec("COMMIT"); !st) {
    // A commit that failed may leave the transaction open (a busy database); end it.
    if (sqlite3_get_autocommit(conn->raw()) == 0) (void)conn->exec("ROLLBACK");
    return st;
  }
  return {};
}

void Transaction::rollback() {
  const Connection* conn = std::exchange(conn_, nullptr);
  if (conn != nullptr && sqlite3_get_autocommit(conn->raw()) == 0) (void)conn->exec("ROLLBACK");
}

}  // namespace vantlecor::storage
