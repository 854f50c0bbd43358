#include "storage/note_matching.h"

#include "content_test_support.h"
#include "storage/assistant_notes.h"

namespace vantlecor::storage {
namespace {

using test::must;

TEST(NoteNormalForm, FoldsCaseSpacingAndClosingPunctuation) {
  const std::pair<const char*, const char*> cases[] = {
      {"  User's wife is  named\tSelka. ", "user's wife is named selka"},
      {"USER LIKES TEA!?", "user likes tea"},
      {"Ends with space then dot .", "ends with space then dot "},
      {"\u00C9T\u00C9\u3000Caf\u00C9", "\u00E9t\u00E9 caf\u00E9"},
      {"\u0130stanbul", "istanbul"},  // the first character of the lower-case mapping
      {"...", ""},
      {"", ""},
  };
  for (const auto& [text, normal] : cases) EXPECT_EQ(note_normal_form(text), normal) << text;
}

class NoteStatusTest : public test::VaultTest {
 protected:
  base::ManualClock clock_{base::SystemTime(std::chrono::sys_days(std::chrono::year{2026} / 3 / 2))};
  std::int64_t note(const std::string& content, const std::string& status) {
    return must(insert_assistant_note(
        *storage_, {.content = content, .category = "Person", .source = "User", .status = status}, clock_));
  }
};

TEST_F(NoteStatusTest, FindsByNormalFormAndReinforcesOnlyWhenActive) {
  const auto archived = note("User drives a Tiguan.", "Archived");
  const auto active = note("User likes tea", "Active");
  EXPECT_EQ(must(find_note_by_normal_form(*storage_, "user drives a tiguan")), archived);
  EXPECT_EQ(must(find_note_by_normal_form(*storage_, "user likes coffee")), std::nullopt);

  clock_.advance(std::chrono::hours(1));
  ASSERT_TRUE(assistant_note_set_status(*storage_, archived, "Archived", clock_));
  ASSERT_TRUE(assistant_note_set_status(*storage_, active, "ACTIVE", clock_));
  EXPECT_EQ(texts("SELECT status || '|' || updated_at || '|' || last_reinforced_at FROM assistant_notes ORDER BY id"),
            (std::vector<std::string>{"Archived|2026-03-02T01:00:00+00:00|2026-03-02T00:00:00+00:00",
                                      "ACTIVE|2026-03-02T01:00:00+00:00|2026-03-02T01:00:00+00:00"}));
  EXPECT_TRUE(assistant_note_set_status(*storage_, 999, "Active", clock_));
}

}  // namespace
}  // namespace vantlecor::storage
