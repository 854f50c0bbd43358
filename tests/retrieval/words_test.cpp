#include "retrieval/fts_expr.h"
#include "retrieval/question.h"
#include "retrieval/words.h"

#include <gtest/gtest.h>

namespace vantlecor::retrieval {
namespace {

using Words = std::vector<std::string>;

TEST(QueryContentWords, KeepsJoinedWordsAndDropsShortAndStopWords) {
  struct Case {
    std::string text;
    Words words;
  };
  const std::vector<Case> cases = {
      {"What did Anna say about the Q3 budget?", {"anna", "say", "q3", "budget"}},
      {"Meeting.", {"meeting."}},
      {"mail ana.lopez@example.com re: follow-up on v2.1.3", {"mail", "ana.lopez@example.com", "re", "follow-up", "v2.1.3"}},
      {"a I x 7 is an OF", {}},  // one letter, and stop words in any case
      {"those beings WERE being there", {"beings", "there"}},
      {"ÜBER Straße naïve 東京 ü", {"über", "straße", "naïve", "東京", "ü"}},  // "ü" is 2 bytes
      {"budget budget, budget", {"budget", "budget", "budget"}},
      {"snake_case -- x", {"snake_case", "--"}},
      {std::string("bad\xFF") + "bytes\xC3", {"bad", "bytes"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(query_content_words(c.text), c.words);
  }
}

TEST(FtsExpressions, QuoteEachWordAndFallBackToTheSentinel) {
  const std::string sentinel = "\"___fts5_empty_query_sentinel___\"";
  ASSERT_EQ(std::string(kFtsEmptyQuerySentinel), sentinel);
  ASSERT_EQ(sentinel.size(), 33u);
  struct Case {
    std::string question, words, phrase;
  };
  const std::vector<Case> cases = {
      {"Quarterly budget review for Q3, pls!", R"("quarterly"* OR "budget" OR "review" OR "for" OR "q3" OR "pls")",
       R"("Quarterly budget review for Q3, pls!")"},
      {"a ?", sentinel, R"("a ?")"},
      {"", sentinel, sentinel},
      {" \t\u3000\n", sentinel, sentinel},
      {"?!.,;:()", sentinel, "\"?!.,;:()\""},
      {"a b 1", sentinel, R"("a b 1")"},
      {"\"\"**", sentinel, sentinel},
      // Joining characters stay and count: 9 characters is a prefix, 6 is exact.
      {"follow-up e-mail notes_v2.final ana@x.io", R"("follow-up"* OR "e-mail" OR "notes_v2.final"* OR "ana@x.io"*)",
       R"("follow-up e-mail notes_v2.final ana@x.io")"},
      // Characters, not bytes: café (5 bytes) is exact, a 7-letter word outside ASCII a prefix.
      {"café ÜBER Çalışma é", R"("café" OR "über" OR "çalışma"* OR "é")", R"("café ÜBER Çalışma é")"},
      {"  \"Ana Ruiz\" re: Q3*  ", R"("ana" OR "ruiz" OR "re" OR "q3")", R"("Ana Ruiz re: Q3")"},
      {"Q3: Plan", R"("q3" OR "plan")", R"("Q3: Plan")"},
      {"budget budget", R"("budget" OR "budget")", R"("budget budget")"},
      {"it's a (test) OR NOT x*y", R"("it" OR "test" OR "or" OR "not")", R"("it's a (test) OR NOT xy")"},
      {std::string("x\xFF\xFE") + "ab", R"("ab")", std::string("\"x\xFF\xFE") + "ab\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.question);
    EXPECT_EQ(fts_or_query(c.question), c.words);
    EXPECT_EQ(fts_trigram_phrase(c.question), c.phrase);
  }
}

TEST(FtsExpressions, AHugeQuestionIsBuiltInOnePass) {
  std::string huge;
  for (int i = 0; i < 200000; ++i) huge += "word\"* ";
  const std::string words = fts_or_query(huge);
  EXPECT_EQ(words.size(), 200000 * std::string(R"("word" OR )").size() - 4);
  EXPECT_EQ(fts_trigram_phrase(huge).size(), 200000u * 5 - 1 + 2);
}

TEST(WrapQuestionWithContext, PutsTheLocalDateAndAnyContextBeforeTheQuestion) {
  const base::ZonedInstant evening{*base::parse_rfc3339("2025-03-04T23:30:00Z"), std::chrono::minutes(-300)};
  const base::ZonedInstant next_day{*base::parse_rfc3339("2025-03-04T23:30:00Z"), std::chrono::minutes(60)};
  EXPECT_EQ(wrap_question_with_context("Who is <b>?", std::nullopt, evening),
            "<context>\nToday is 2025-03-04 (Tuesday).\n</context>\n<question>Who is <b>?</question>");
  EXPECT_EQ(wrap_question_with_context("q", std::string(""), evening),
            "<context>\nToday is 2025-03-04 (Tuesday).\n</context>\n<question>q</question>");
  EXPECT_EQ(wrap_question_with_context("q", std::string(" "), next_day),
            "<context>\nToday is 2025-03-05 (Wednesday).\n \n</context>\n<question>q</question>");
  EXPECT_EQ(wrap_question_with_context(" q ", std::string("open: A\nB"), next_day),
            "<context>\nToday is 2025-03-05 (Wednesday).\nopen: A\nB\n</context>\n<question> q </question>");
}

}  // namespace
}  // namespace vantlecor::retrieval
