// A failed bind is reported by the step that would have run the statement with the value missing.
#include "storage/connection.h"

#include <gtest/gtest.h>

#include "storage_test_support.h"

namespace vantlecor::storage {
namespace {

using test::must;

class StatementBind : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    conn_ = must(storage_open_encrypted(path("bind.db"), test::test_key(3)));
    ASSERT_TRUE(conn_->exec("CREATE TABLE t (a, b);"));
  }
  std::int64_t rows() { return must(query_int64(*conn_, "SELECT COUNT(*) FROM t")).value_or(-1); }
  std::optional<Connection> conn_;
};

TEST_F(StatementBind, AParameterPastTheCountFailsTheStepAndWritesNothing) {
  const std::vector<std::pair<const char*, std::function<void(Statement&)>>> binds = {
      {"int64", [](Statement& s) { s.bind(3, std::int64_t{7}); }},
      {"double", [](Statement& s) { s.bind(3, 1.5); }},
      {"text", [](Statement& s) { s.bind(3, std::string_view("x")); }},
      {"blob", [](Statement& s) { s.bind_blob(3, "xy", 2); }},
      {"null", [](Statement& s) { s.bind_null(3); }},
  };
  for (const auto& [kind, bind_past_end] : binds) {
    SCOPED_TRACE(kind);
    auto st = must(Statement::prepare(*conn_, "INSERT INTO t (a, b) VALUES (?1, ?2)"));
    st.bind(1, std::int64_t{1}).bind(2, std::int64_t{2});
    bind_past_end(st);
    auto stepped = st.step();
    ASSERT_FALSE(stepped);
    EXPECT_EQ(stepped.error().message, "binding parameter 3 failed: column index out of range");
    EXPECT_EQ(rows(), 0);
  }
}

TEST_F(StatementBind, TheFirstFailureIsKeptUntilReset) {
  auto st = must(Statement::prepare(*conn_, "INSERT INTO t (a, b) VALUES (?1, ?2)"));
  st.bind(0, std::int64_t{1}).bind(5, std::int64_t{2}).bind(1, std::int64_t{1}).bind(2, std::int64_t{2});
  auto stepped = st.step();
  ASSERT_FALSE(stepped);
  EXPECT_EQ(stepped.error().message, "binding parameter 0 failed: column index out of range");
  EXPECT_FALSE(st.step());  // still refused: the statement never ran with its values missing

  ASSERT_TRUE(st.reset());
  st.bind(1, std::int64_t{1}).bind(2, std::int64_t{2});
  EXPECT_EQ(must(st.step()), false);
  EXPECT_EQ(rows(), 1);
}

}  // namespace
}  // namespace vantlecor::storage
