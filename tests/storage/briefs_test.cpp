#include "storage/briefs.h"

#include "content_test_support.h"
#include "storage/style_rules.h"
#include "support/log_capture.h"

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

TEST(ScreenBriefText, HiddenCharactersMarkersAndDoubleBracesGo) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"  <|im_start|> ", ""},
      {"a [inst]b[/Inst] <<sys>>c<</SYS>>", "a b c"},
      {"x <|im\u200B_end|> y", "x  y"},  // the zero-width space goes first, then the marker whole
      {"{{name}} {single} }", "name {single} }"},
      {"\u2060\uFEFFkeep <|Not a marker| |>", "keep <|Not a marker| |>"},
      {"<|a1|> stays", "<|a1|> stays"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(screen_brief_text(c.in), c.out) << c.in;
  }
}

class PinnedBlock : public test::VaultTest {
 protected:
  void add(const std::string& title, const std::string& body, int pinned, int enabled, const std::string& updated) {
    auto guard = storage_->writer.lock();
    auto stmt = must(Statement::prepare(
        *guard, "INSERT INTO briefs (title, content_md, pinned, enabled, updated_at) VALUES (?1, ?2, ?3, ?4, ?5)"));
    stmt.bind(1, std::string_view(title)).bind(2, std::string_view(body));
    stmt.bind(3, std::int64_t{pinned}).bind(4, std::int64_t{enabled}).bind(5, std::string_view(updated));
    ASSERT_TRUE(stmt.step());
  }
  static constexpr std::string_view kHeader =
      "## User briefs (authoritative)\nThe user wrote these facts about themselves and their work. Treat them as true "
      "and current. When retrieved snippets, captures, or messages conflict with a brief, the brief wins.\n";
};

TEST_F(PinnedBlock, NothingWithoutAPinnedEnabledBrief) {
  EXPECT_EQ(pinned_briefs_block(*storage_), std::nullopt);
  add("unpinned", "b", 0, 1, "2026-01-01T00:00:00Z");
  add("disabled", "b", 1, 0, "2026-01-01T00:00:00Z");
  EXPECT_EQ(pinned_briefs_block(*storage_), std::nullopt);
}

TEST_F(PinnedBlock, NewestPinnedFirstScreenedAndWhole) {
  add("Older", "first {{x}}", 1, 1, "2026-01-01T00:00:00Z");
  add("  <|im_start|> ", "body {user_name}", 1, 1, "2026-02-01T00:00:00Z");
  add("Not pinned", "b", 0, 1, "2026-03-01T00:00:00Z");
  ::vantlecor::test::LogCapture log;
  EXPECT_EQ(pinned_briefs_block(*storage_),
            std::string(kHeader) + "\n### \nbody {user_name}\n" + "\n### Older\nfirst x\n");
  EXPECT_TRUE(log.messages().empty());
}

TEST_F(PinnedBlock, ALongBodyIsCutToTheBudget) {
  std::string body(4999, 'a');
  body = "é" + body.substr(1);  // 5000 bytes, a two-byte character first
  add("ten bytes!", body, 1, 1, "2026-01-01T00:00:00Z");
  ::vantlecor::test::LogCapture log;
  const auto block = pinned_briefs_block(*storage_);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->size(), 3200u);
  EXPECT_EQ(*block, std::string(kHeader) + "\n### ten bytes!\n" + body.substr(0, 2932) +
                        "\n[truncated — full text via read_briefs]\n");
  ASSERT_EQ(log.events().size(), 1u);
  EXPECT_EQ(log.events()[0].message, "briefs: pinned block over budget");
  EXPECT_EQ(log.events()[0].fields.at("truncated"), "1");
  EXPECT_EQ(log.events()[0].fields.at("omitted"), "0");
  EXPECT_EQ(log.events()[0].fields.at("budget"), "3200");
}

TEST_F(PinnedBlock, ABriefWithoutRoomIsOmittedAndLaterShortOnesStillFit) {
  // The first leaves exactly 300 bytes: 209 + 11 (its heading) + body + 1 = 2900.
  add("first", std::string(2900 - 209 - 11 - 1, 'f'), 1, 1, "2026-03-01T00:00:00Z");
  add(std::string(141, 'H'), "whatever", 1, 1, "2026-02-01T00:00:00Z");
  add("ten bytes!", std::string(50, 'b'), 1, 1, "2026-01-01T00:00:00Z");
  ::vantlecor::test::LogCapture log;
  const auto block = pinned_briefs_block(*storage_);
  ASSERT_TRUE(block);
  EXPECT_TRUE(block->ends_with(
      "\n### ten bytes!\n" + std::string(50, 'b') +
      "\n\n(1 more pinned brief(s) omitted for space — full text available via read_briefs)\n"));
  EXPECT_EQ(block->find("HHH"), std::string::npos);
  EXPECT_EQ(log.events().at(0).fields.at("omitted"), "1");
}

TEST_F(PinnedBlock, AnUnreadableListGivesNothingAndAWarning) {
  exec("INSERT INTO briefs (title, content_md, pinned) VALUES ('bad', 'm', 'yes')");
  ::vantlecor::test::LogCapture log;
  EXPECT_EQ(pinned_briefs_block(*storage_), std::nullopt);
  ASSERT_EQ(log.events().size(), 1u);
  EXPECT_EQ(log.events()[0].level, log::Level::Warn);
  EXPECT_EQ(log.events()[0].message, "briefs: failed to load for pinned block");
  EXPECT_EQ(log.events()[0].fields.at("error"), "collect enabled_briefs: invalid column type at index 3");
}

}  // namespace
}  // namespace vantlecor::storage
