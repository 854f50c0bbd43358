// A deferred transaction on one connection that rolls back unless committed.
#pragma once

#include "base/result.h"
#include "storage/connection.h"

namespace vantlecor::storage {

class Transaction {
 public:
  // "BEGIN DEFERRED"; the error is the database's own.
  static base::Result<Transaction> begin(const Connection& conn);
  ~Transaction();
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // "COMMIT"; when it fails the transaction is rolled back and the database error returned.
  base::Status commit();

 private:
  explicit Transaction(const Connection* conn) : conn_(conn) {}
  void rollback();
  const Connection* conn_;  // null once committed or rolled back
};

}  // namespace vantlecor::storage
