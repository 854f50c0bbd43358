#include "storage/tell_dispositions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "storage/tell_queries.h"
#include "tells_support.h"

namespace vantlecor::storage::test {
namespace {

using Keys = std::vector<TellDispositionKey>;

// 2025-03-04T09:00:00Z
constexpr base::SystemTime kNineOClock{std::chrono::seconds(1741078800)};

class TellDispositionsTest : public TellsVaultTest {
 protected:
  Keys active() {
    auto keys = must(list_active_tell_dispositions(*storage_, clock_));
    std::ranges::sort(keys, {}, [](const TellDispositionKey& k) { return k.detector_id + "/" + k.instance_key; });
    return keys;
  }
  std::string disposition(const std::string& instance) {
    return row(
        "SELECT snoozed_until, dismissed_at, created_at, updated_at FROM tell_dispositions WHERE "
        "detector_id = 'busy' AND instance_key = '" +
        instance + "'");
  }
  std::string commitment(const std::string& id) {
    return row("SELECT snoozed_until, dismissed_at FROM channel_commitments WHERE server_commitment_id = '" + id + "'");
  }
  void ok(const base::Status& st) { ASSERT_TRUE(st) << st.error().chain(); }

  base::ManualClock clock_{kNineOClock};
};

TEST_F(TellDispositionsTest, SnoozeLastsADayToTheSecondAndDismissalForEver) {
  EXPECT_EQ(active(), Keys{});
  ok(snooze_tell(*storage_, "busy", "2025-03-06", clock_));
  EXPECT_EQ(disposition("2025-03-06"), "2025-03-05T09:00:00Z|NULL|2025-03-04T09:00:00Z|2025-03-04T09:00:00Z");
  ok(dismiss_tell(*storage_, "busy", "2025-03-07", clock_));
  EXPECT_EQ(active(), (Keys{{"busy", "2025-03-06"}, {"busy", "2025-03-07"}}));

  clock_.set(kNineOClock + std::chrono::hours{24} - std::chrono::seconds{1});
  EXPECT_EQ(active(), (Keys{{"busy", "2025-03-06"}, {"busy", "2025-03-07"}}));
  clock_.set(kNineOClock + std::chrono::hours{24});  // the stored end equals now
  EXPECT_EQ(active(), (Keys{{"busy", "2025-03-07"}}));
  clock_.set(kNineOClock + std::chrono::days{3650});
  EXPECT_EQ(active(), (Keys{{"busy", "2025-03-07"}}));
  EXPECT_EQ(number("SELECT count(*) FROM tell_dispositions"), 2);  // an expired snooze stays stored
}

TEST_F(TellDispositionsTest, AnswersToTheSameTellKeepTheFirstTimeAndEachOthersField) {
  ok(snooze_tell(*storage_, "busy", "a", clock_));
  clock_.set(kNineOClock + std::chrono::hours{1});
  ok(dismiss_tell(*storage_, "busy", "a", clock_));  // keeps the snooze
  EXPECT_EQ(disposition("a"), "2025-03-05T09:00:00Z|2025-03-04T10:00:00Z|2025-03-04T09:00:00Z|2025-03-04T10:00:00Z");
  clock_.set(kNineOClock + std::chrono::hours{2});
  ok(snooze_tell(*storage_, "busy", "a", clock_));  // stays dismissed
  EXPECT_EQ(disposition("a"), "2025-03-05T11:00:00Z|2025-03-04T10:00:00Z|2025-03-04T09:00:00Z|2025-03-04T11:00:00Z");
  clock_.set(kNineOClock + std::chrono::hours{3});
  ok(dismiss_tell(*storage_, "busy", "a", clock_));
  EXPECT_EQ(disposition("a"), "2025-03-05T11:00:00Z|2025-03-04T12:00:00Z|2025-03-04T09:00:00Z|2025-03-04T12:00:00Z");
  EXPECT_EQ(number("SELECT count(*) FROM tell_dispositions"), 1);
  clock_.set(kNineOClock + std::chrono::days{2});
  EXPECT_EQ(active(), (Keys{{"busy", "a"}}));
}

TEST_F(TellDispositionsTest, MutedSubjectsComeMostRecentFirst) {
  EXPECT_EQ(must(list_muted_subjects(*storage_)), std::vector<std::string>{});
  exec(
      "INSERT INTO muted_subjects (keyword, muted_at) VALUES ('newsletter', '2025-03-02T00:00:00Z'), "
      "('invoice', '2025-03-04T00:00:00Z'), ('webinar', '2025-03-01T00:00:00Z')");
  EXPECT_EQ(must(list_muted_subjects(*storage_)), (std::vector<std::string>{"invoice", "newsletter", "webinar"}));
}

TEST_F(TellDispositionsTest, CommitmentDismissalAndSnoozeRoundTrip) {
  add_commitment({"c", "2025-03-01"});
  clock_.set(kNineOClock + std::chrono::minutes{30});
  ok(snooze_commitment(*storage_, "c", 24, clock_));
  EXPECT_EQ(commitment("c"), "2025-03-05T09:30:00Z|NULL");
  ok(snooze_commitment(*storage_, "c", 1, clock_));  // a new end replaces the old, even an earlier one
  EXPECT_EQ(commitment("c"), "2025-03-04T10:30:00Z|NULL");
  ok(dismiss_commitment(*storage_, "c", clock_));
  EXPECT_EQ(commitment("c"), "2025-03-04T10:30:00Z|2025-03-04T09:30:00Z");
  clock_.set(kNineOClock + std::chrono::hours{5});
  ok(dismiss_commitment(*storage_, "c", clock_));    // dismissing again moves the time
  ok(snooze_commitment(*storage_, "c", 2, clock_));  // a later snooze leaves the dismissal
  EXPECT_EQ(commitment("c"), "2025-03-04T16:00:00Z|2025-03-04T14:00:00Z");
  ok(snooze_commitment(*storage_, "c", 2'000'000, clock_));  // 228 years on, still representable
  EXPECT_EQ(commitment("c"), "2253-05-01T22:00:00Z|2025-03-04T14:00:00Z");
  EXPECT_EQ(must(query_due_commitment_tells(*storage_, "2025-03-04", clock_)).size(), 0u);

  const auto before = dump();
  ok(dismiss_commitment(*storage_, "no-such-id", clock_));
  ok(snooze_commitment(*storage_, "no-such-id", 24, clock_));
  EXPECT_EQ(dump(), before);
}

TEST_F(TellDispositionsTest, SnoozePastTheLatestRepresentableTimeChangesNothing) {
  add_commitment({.id = "c", .due = "2025-03-01", .snoozed_until = "2025-03-02T00:00:00Z"});
  const auto before = dump();
  for (std::uint32_t hours : {std::numeric_limits<std::uint32_t>::max(), 3'000'000u}) {
    SCOPED_TRACE(hours);
    auto st = snooze_commitment(*storage_, "c", hours, clock_);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().chain(), "snooze_commitment: snooze end out of range");
  }
  EXPECT_EQ(dump(), before);
}

TEST_F(TellDispositionsTest, FailuresCarryTheirTexts) {
  const auto list = outcome_of([this](Storage& s) { return list_active_tell_dispositions(s, clock_); });
  const auto muted = outcome_of([](Storage& s) { return list_muted_subjects(s); });
  const auto dismiss = [this](Storage& s) { return dismiss_tell(s, "busy", "a", clock_); };
  const auto snooze = [this](Storage& s) { return snooze_tell(s, "busy", "a", clock_); };
  const auto dismiss_c = [this](Storage& s) { return dismiss_commitment(s, "c", clock_); };
  const auto snooze_c = [this](Storage& s) { return snooze_commitment(s, "c", 24, clock_); };
  const std::string refuse_insert =
      "CREATE TRIGGER refuse BEFORE INSERT ON tell_dispositions BEGIN SELECT RAISE(ABORT, 'refused'); END";
  const std::string refuse_update =
      "CREATE TRIGGER refuse BEFORE UPDATE ON channel_commitments BEGIN SELECT RAISE(ABORT, 'refused'); END";
  expect_failures(
      {{"DROP TABLE tell_dispositions", list,
        "prepare list_active_tell_dispositions: no such table: tell_dispositions"},
       {failing_view_over("tell_dispositions"), list, "collect list_active_tell_dispositions: integer overflow"},
       {"DROP TABLE muted_subjects", muted, "prepare list_muted_subjects: no such table: muted_subjects"},
       {failing_view_over("muted_subjects"), muted, "collect list_muted_subjects: integer overflow"},
       {"DROP TABLE tell_dispositions", dismiss, "dismiss_tell failed: no such table: tell_dispositions"},
       {refuse_insert, dismiss, "dismiss_tell failed: refused"},
       {"DROP TABLE tell_dispositions", snooze, "snooze_tell failed: no such table: tell_dispositions"},
       {refuse_insert, snooze, "snooze_tell failed: refused"},
       {"DROP TABLE channel_commitments", dismiss_c, "dismiss_commitment failed: no such table: channel_commitments"},
       {refuse_update, dismiss_c, "dismiss_commitment failed: refused"},
       {"DROP TABLE channel_commitments", snooze_c, "snooze_commitment failed: no such table: channel_commitments"},
       {refuse_update, snooze_c, "snooze_commitment failed: refused"}},
      [&] {
        add_commitment({"c", "2025-03-01"});
        exec(
            "INSERT INTO tell_dispositions (detector_id, instance_key, dismissed_at, created_at, updated_at) "
            "VALUES ('busy', 'old', '2025-01-01T00:00:00Z', '2025-01-01T00:00:00Z', '2025-01-01T00:00:00Z'); "
            "INSERT INTO muted_subjects (keyword, muted_at) VALUES ('webinar', '2025-03-01T00:00:00Z')");
      });

  open_vault("bind.db");
  cap_bound_text_length(19);  // shorter than the stamp bound as now
  auto bound = list_active_tell_dispositions(*storage_, clock_);
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error().chain(),
            "query list_active_tell_dispositions: binding parameter 1 failed: string or blob too big");
}

TEST_F(TellDispositionsTest, PoisonedWriterWritesNothing) {
  add_commitment({"c", "2025-03-01"});
  const auto before = dump();
  storage_->writer.poison();
  const std::vector<std::function<base::Status()>> writes{
      [&] { return dismiss_tell(*storage_, "busy", "a", clock_); },
      [&] { return snooze_tell(*storage_, "busy", "a", clock_); },
      [&] { return dismiss_commitment(*storage_, "c", clock_); },
      [&] { return snooze_commitment(*storage_, "c", 24, clock_); },
  };
  for (const auto& write : writes) {
    auto st = write();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().chain(), "lock poisoned: poisoned lock: another task failed inside");
  }
  auto list = list_muted_subjects(*storage_);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().chain(), "lock poisoned: poisoned lock: another task failed inside");
  EXPECT_EQ(dump(), before);
}

}  // namespace
}  // namespace vantlecor::storage::test
