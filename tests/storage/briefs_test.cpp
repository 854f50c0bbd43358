#include "storage/briefs.h"

#include "content_test_support.h"
#include "storage/style_rules.h"

namespace vantlecor::storage {
namespace {

using test::must;

class GuidanceTest : public test::VaultTest {};

std::vector<std::string> brief_titles(const std::vector<Brief>& briefs) {
  std::vector<std::string> out;
  for (const auto& b : briefs) out.push_back(b.title);
  return out;
}

std::vector<std::string> rule_texts(const std::vector<StyleRule>& rules) {
  std::vector<std::string> out;
  for (const auto& r : rules) out.push_back(r.never_text);
  return out;
}

TEST_F(GuidanceTest, EnabledBriefsComePinnedFirstThenNewest) {
  EXPECT_TRUE(must(enabled_briefs(*storage_)).empty());
  exec(
      "INSERT INTO briefs (title, content_md, pinned, enabled, updated_at) VALUES "
      "('today', 'm', 0, 1, '2026-06-01T00:00:00.000Z'), "
      "('pinned last year', 'm', 1, 1, '2025-06-01T00:00:00.000Z'), "
      "('pinned newer', 'm', 7, 1, '2025-07-01T00:00:00.000Z'), "
      "('disabled pinned', 'm', 1, 0, '2026-07-01T00:00:00.000Z'), "
      "('older', 'm', 0, 1, '2026-05-01T00:00:00.000Z')");
  const auto briefs = must(enabled_briefs(*storage_));
  EXPECT_EQ(brief_titles(briefs), (std::vector<std::string>{"pinned newer", "pinned last year", "today", "older"}));
  EXPECT_TRUE(briefs[0].pinned);
  EXPECT_FALSE(briefs[2].pinned);
  EXPECT_TRUE(briefs[2].enabled);
  EXPECT_EQ(briefs[2].updated_at, "2026-06-01T00:00:00.000Z");
}

TEST_F(GuidanceTest, ABriefRowOfTheWrongTypeFailsTheList) {
  exec("INSERT INTO briefs (title, content_md, pinned) VALUES ('ok', 'm', 0), ('bad', 'm', 'yes')");
  auto briefs = enabled_briefs(*storage_);
  ASSERT_FALSE(briefs);
  EXPECT_EQ(briefs.error().message, "collect enabled_briefs");
  EXPECT_EQ(enabled_briefs(*test::unmigrated_storage()).error().message, "prepare enabled_briefs");
}

TEST_F(GuidanceTest, EnabledRulesKeepTheUsersOrder) {
  EXPECT_TRUE(enabled_style_rules(*storage_).empty());
  exec(
      "INSERT INTO style_rules (never_text, instead_text, enabled, position) VALUES "
      "('second', 'b', 1, 1), ('first', 'a', 1, 0), ('off', '', 0, 0), ('tie later', '', 1, 1)");
  const auto rules = enabled_style_rules(*storage_);
  EXPECT_EQ(rule_texts(rules), (std::vector<std::string>{"first", "second", "tie later"}));
  EXPECT_EQ(rules[0].instead_text, "a");
  EXPECT_EQ(rules[1].position, 1);
}

TEST_F(GuidanceTest, UnreadableRulesGiveAnEmptyList) {
  exec("INSERT INTO style_rules (never_text, position) VALUES ('fine', 0), ('bad', 'first')");
  EXPECT_TRUE(enabled_style_rules(*storage_).empty());
  {
    auto guard = storage_->writer.lock();
    auto stmt =
        must(Statement::prepare(*guard, "SELECT " + std::string(kStyleRuleColumns) + " FROM style_rules ORDER BY id"));
    auto rows = style_rules_list_rows(stmt);
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().message, "invalid column type at index 4");
  }
  exec("DROP TABLE style_rules");
  EXPECT_TRUE(enabled_style_rules(*storage_).empty());
}

}  // namespace
}  // namespace vantlecor::storage
