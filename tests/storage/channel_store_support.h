// An encrypted vault at the current schema for the channel store tests: the writer
// connection behind its lock, a manual clock, and row helpers for checking what was stored.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/time.h"
#include "storage/channel_sync.h"
#include "storage/database.h"
#include "storage/schema.h"
#include "storage_test_support.h"

namespace vantlecor::storage::test {

class ChannelVaultTest : public TempDirTest {
 public:
  // 2026-03-10T12:00:00Z
  static constexpr base::SystemTime kNow{std::chrono::seconds(1773144000)};

 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    open_vault("memory.db");
  }

  // Points the test at a new, empty vault file in the test folder (for one case of a table).
  void open_vault(const std::string& file) {
    Connection conn = must(storage_open_encrypted(path(file), test_key(9)));
    ASSERT_TRUE(storage_migrate(conn));
    storage_ = std::make_shared<Storage>(std::move(conn));
  }

  const Connection& writer() { return *writer_guard(); }
  GuardedConnection::Guard writer_guard() { return storage_->writer.lock(); }

  void exec(const std::string& sql) {
    auto st = storage_->writer.lock()->exec(sql);
    ASSERT_TRUE(st) << st.error().chain() << " in " << sql;
  }

  std::int64_t number(const std::string& sql) {
    auto guard = storage_->writer.lock();
    return must(query_int64(*guard, sql)).value_or(-1);
  }

  // Every row of a query, its columns joined by "|" ("NULL" for NULL).
  std::vector<std::string> rows(const std::string& sql) {
    auto guard = storage_->writer.lock();
    auto stmt = must(Statement::prepare(*guard, sql));
    std::vector<std::string> out;
    while (must(stmt.step())) {
      std::string line;
      for (int c = 0; c < stmt.column_count(); ++c) {
        if (c > 0) line += '|';
        line += stmt.column_is_null(c) ? "NULL" : stmt.column_text(c);
      }
      out.push_back(std::move(line));
    }
    return out;
  }
  std::string row(const std::string& sql) {
    auto all = rows(sql);
    return all.empty() ? "<none>" : all.front();
  }

  // The whole content of every table, in a stable order, to compare before and after.
  std::vector<std::string> dump() {
    std::vector<std::string> out;
    for (const std::string& table :
         rows("SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
              "AND sql NOT LIKE 'CREATE VIRTUAL%' ORDER BY name")) {
      for (std::string& r : rows("SELECT * FROM \"" + table + "\"")) out.push_back(table + ": " + r);
    }
    std::ranges::sort(out);
    return out;
  }

  // An inbound e-mail asking for a reply, in thread "th-1"; tests change what they need.
  static BatchMessage message(std::string server_id, std::string received_at = "2026-03-10T11:50:00Z") {
    BatchMessage m;
    m.server_id = std::move(server_id);
    m.channel_type = "email";
    m.sender_raw = "Ann Lee <Ann@Firm.com>";
    m.body = "Can we meet on Friday?";
    m.received_at = std::move(received_at);
    m.direction = "inbound";
    m.subject = "Friday";
    m.thread_id = "th-1";
    m.interruption_level = 2;
    m.reply_needed = true;
    return m;
  }

  // Writes messages and the other lists through the sync apply, as the cloud sync does.
  base::Status apply(const ChannelSyncBatch& batch) {
    return apply_channel_sync_bundle(storage_->writer, batch, clock_);
  }
  base::Status apply_messages(std::vector<BatchMessage> messages) {
    ChannelSyncBatch batch;
    batch.messages = messages;
    return apply(batch);
  }
  void apply_ok(const ChannelSyncBatch& batch) {
    auto st = apply(batch);
    ASSERT_TRUE(st) << st.error().chain();
  }
  void apply_ok(std::vector<BatchMessage> messages) {
    auto st = apply_messages(std::move(messages));
    ASSERT_TRUE(st) << st.error().chain();
  }

  // A failure forced on a fresh vault: `setup` breaks the seeded tables, and `op` must then
  // fail with exactly `want` as its error chain.
  struct FailureCase {
    std::string setup;
    std::function<base::Status(Storage&)> op;
    std::string want;
  };
  // An operation's outcome without its value.
  template <class Op>
  static std::function<base::Status(Storage&)> outcome_of(Op op) {
    return [op](Storage& s) -> base::Status {
      auto r = op(s);
      if (!r) return base::fail(std::move(r).error());
      return {};
    };
  }
  template <class Seed>
  void expect_failures(const std::vector<FailureCase>& cases, Seed&& seed) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const FailureCase& c = cases[i];
      open_vault("failure" + std::to_string(i) + ".db");
      seed();
      exec(c.setup);
      auto st = c.op(*storage_);
      ASSERT_FALSE(st) << c.want;
      EXPECT_EQ(st.error().chain(), c.want);
    }
  }
  // Puts a view in place of `table` whose rows fail to compute ("integer overflow") on the
  // first step of any statement that reads it.
  static std::string failing_view_over(const std::string& table) {
    return "ALTER TABLE " + table + " RENAME TO " + table + "_kept; CREATE VIEW " + table + " AS SELECT * FROM " +
           table + "_kept WHERE abs(-9223372036854775807 - 1) > 0;";
  }

  static std::string at(base::SystemTime t) { return base::format_rfc3339(t, base::Fraction::None, base::Zone::Colon); }

  std::shared_ptr<Storage> storage_;
  base::ManualClock clock_{kNow};
};

}  // namespace vantlecor::storage::test
