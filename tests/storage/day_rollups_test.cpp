// Replacing a day's project rollups: the swap, its one timestamp, a failure that keeps the
// earlier rows, and the entries' compact JSON.
#include <gtest/gtest.h>

#include <tuple>

#include "base/clock.h"
#include "base/time.h"
#include "storage/content_test_support.h"
#include "storage/database.h"
#include "storage/day_rollups.h"

namespace vantlecor::storage {
namespace {

using DayRow = std::tuple<std::string, std::int64_t, std::int64_t, std::string, std::string>;

class DayRollups : public test::VaultTest {
 protected:
  std::vector<DayRow> stored() {
    std::vector<DayRow> out;
    auto conn = storage_->writer.lock();
    auto stmt = Statement::prepare(*conn,
                                   "SELECT day, project_id, active_seconds, entries_json, updated_at "
                                   "FROM project_day_rollups ORDER BY day, project_id");
    while (*stmt->step())
      out.emplace_back(stmt->column_text(0), stmt->column_int64(1), stmt->column_int64(2), stmt->column_text(3),
                       stmt->column_text(4));
    return out;
  }

  static ProjectDayRollupRow row(std::int64_t project, std::int64_t seconds) {
    return {"ignored", "[]", project, seconds};
  }

  base::ManualClock clock_{*base::parse_rfc3339("2026-03-02T01:00:00.5Z")};
};

TEST_F(DayRollups, ReplacingSwapsTheWholeDayOnly) {
  ASSERT_TRUE(replace_day_rollups(*storage_, "2026-03-01", {row(3, 10), row(0, 5)}, clock_));
  ASSERT_TRUE(replace_day_rollups(*storage_, "2026-03-02", {row(3, 7)}, clock_));
  clock_.advance(std::chrono::seconds(1));
  ASSERT_TRUE(replace_day_rollups(*storage_, "2026-03-01", {row(5, 20), row(0, 1)}, clock_));
  const std::string first = "2026-03-02T01:00:00.500+00:00";
  const std::string second = "2026-03-02T01:00:01.500+00:00";
  EXPECT_EQ(stored(), (std::vector<DayRow>{{"2026-03-01", 0, 1, "[]", second},
                                           {"2026-03-01", 5, 20, "[]", second},
                                           {"2026-03-02", 3, 7, "[]", first}}));
}

TEST_F(DayRollups, AFailedInsertKeepsTheEarlierRows) {
  ASSERT_TRUE(replace_day_rollups(*storage_, "2026-03-01", {row(3, 10)}, clock_));
  const auto before = stored();
  // A repeated project breaks the table's key at the second row.
  auto dup = replace_day_rollups(*storage_, "2026-03-01", {row(4, 1), row(4, 2), row(0, 3)}, clock_);
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message, "insert rollup row");
  EXPECT_EQ(stored(), before);
  {
    auto conn = storage_->writer.lock();
    ASSERT_TRUE(conn->exec("DROP TABLE project_day_rollups"));
  }
  auto missing = replace_day_rollups(*storage_, "2026-03-01", {row(1, 1)}, clock_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "clear day rollups");
}

TEST(DayRollupEntries, CompactJsonInKeyOrderWithBrokenTextReplaced) {
  const std::string one = rollup_entries_json({{"code", 90}});
  EXPECT_EQ(one, R"([{"label":"code","seconds":90}])");
  EXPECT_EQ(one.size(), 31u);
  EXPECT_EQ(rollup_entries_json({}), "[]");
  EXPECT_EQ(rollup_entries_json({{"a\"b", -1}, {std::string("x\xC3("), 2}}),
            "[{\"label\":\"a\\\"b\",\"seconds\":-1},{\"label\":\"x\xEF\xBF\xBD(\",\"seconds\":2}]");
}

}  // namespace
}  // namespace vantlecor::storage
