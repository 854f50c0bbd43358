// The grounding check of an answer and its parts: the matching form, quoted spans, dollar
// amounts, the no-record reply and the advice for a too small context.
#include <gtest/gtest.h>

#include "answers/no_record.h"

namespace vantlecor::answers {
namespace {

TEST(MatchText, LettersAndDigitsLoweredAndEveryOtherRunOneSpace) {
  const std::pair<std::string, std::string> cases[] = {
      {"I don't have any record.", "i don t have any record"},
      {"I don\u2019t have any record.", "i don t have any record"},
      {"  ...Ünïcode\t\n 42!", "ünïcode 42"},
      {"\u0130stanbul", "i\u0307stanbul"},  // full lower-casing: one character becomes two
      {"", ""},
      {"--", ""},
  };
  for (const auto& [text, form] : cases) EXPECT_EQ(normalize_match_text(text), form) << text;
}

TEST(QuotedSpans, AnyDoubleQuoteTogglesAndAnOpenSpanIsDropped) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {R"(He said "hello there" and "" then)", {"hello there", ""}},
      {"\u201Cmixed marks\" and \"curly\u201D", {"mixed marks", "curly"}},
      {R"(closed "one" and "left open)", {"one"}},
      {"no quotes", {}},
  };
  for (const auto& [text, spans] : cases) EXPECT_EQ(answer_quoted_spans(text), spans) << text;
}

TEST(DollarAmounts, InCentsInOrderOverflowSkipped) {
  const std::pair<std::string, std::vector<std::int64_t>> cases[] = {
      {"$1,200 or $1200.00 or $ 1200", {120000, 120000, 120000}},
      {"$3.5 then $0.07 and $12.345", {350, 7, 1234}},
      {"$99999999999999999999 but $1", {100}},
      {"$92233720368547758.07 fits, $92233720368547758.08 does not", {9223372036854775807}},
      {"no money, $ , $abc", {}},
      {"$$5, $\t6, $\v7 and $  8", {500, 600, 700}},
      {"$5. and $5.x and $.5 and $5,,0", {500, 500, 5000}},
      // Past ASCII, Unicode spaces and digits take part in a match as the pattern has them: a
      // no-break space may follow "$"; a digit of another script spoils the whole amount.
      {"$\u00A09 and $\u2003" "10", {900, 1000}},
      {"$5\u0663 and $7.\u0663 and $8.5\u0663 and $\u0663 then $2", {200}},
      {"caf\u00E9 $4 \u00E9$3\u00E9", {400, 300}},
  };
  for (const auto& [text, amounts] : cases) EXPECT_EQ(answer_dollar_amounts(text), amounts) << text;
}

TEST(NoRecordReply, NamesTheQuestionsNamesOrThat) {
  EXPECT_EQ(no_record_reply("What did Acme and Bob say?"), "I don't have any record of Acme Bob in your data.");
  EXPECT_EQ(no_record_reply("what did they say?"), "I don't have any record of that in your data.");
}

TEST(NoRecordCheck, PassesOnlyWhatTheEvidenceSupports) {
  const std::string short_admission = "I couldn't find anything about that.";
  const std::string long_admission = short_admission + std::string(300, ' ') + " padding words " +
                                     std::string(320, 'x') + " \"quoted four word phrase\"";
  struct Case {
    const char* name;
    std::string answer;
    std::vector<std::string_view> evidence;
    const char* question;
    std::optional<std::string> reply;
  };
  const std::string acme = "I don't have any record of Acme in your data.";
  const std::string that = "I don't have any record of that in your data.";
  const Case cases[] = {
      {"short admission passes whatever the evidence", short_admission, {"unrelated"}, "What did Acme say?", {}},
      {"long admission is checked", long_admission, {"nothing like it"}, "what happened?", that},
      {"four-word quote found with other case and punctuation", R"(She wrote "Ship It, By Friday!")",
       {"ship-it by   friday"}, "what did she write?", {}},
      {"four-word quote missing", R"(She wrote "ship it by monday")", {"ship it by friday"}, "what?", that},
      {"three-word quote is never tested", R"(She wrote "never said this")", {"other"}, "what?", {}},
      {"question name absent", "They sent the contract.", {"the contract was sent"}, "What did Acme say?", acme},
      {"question name inside a longer word", "They sent it.", {"acmecorp sent it"}, "What did Acme say?", {}},
      {"one of two names found is enough", "They met.", {"bob was there"}, "Did Alice meet Bob?", {}},
      {"amount written differently passes", "It cost $1,200.50.", {"paid $1200.5"}, "cost?", {}},
      {"amount differs", "It cost $1,200.50.", {"paid $1,200"}, "cost?", that},
      {"amount against evidence without amounts", "It cost $5.", {"no prices here"}, "cost?", that},
      {"amount found across two chunks", "$5 and $7", {"was $5", "then $7"}, "cost?", {}},
      {"empty evidence always passes", "It cost $5.", {}, "What did Acme say?", {}},
      {"blank answer passes", " \n ", {"x"}, "What did Acme say?", {}},
      {"open quote at the end is ignored", R"(She said "this is never closed here)", {"x"}, "what?", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(no_record_check(c.answer, c.evidence, c.question), c.reply) << c.name;
}

TEST(ContextOverflow, AdviceWithTheServersNumbers) {
  const std::string advice_5000 =
      "This question needed about 5000 tokens, but your server only has 4096 loaded. Lower \"Context window\" in "
      "Settings → AI → Use your own model to match what your server actually has loaded, or increase your "
      "server's context length and reload the model.";
  EXPECT_EQ(context_overflow_message(
                "HTTP 400: request (5000 tokens) exceeds the available context size (4096 tokens), try again"),
            advice_5000);
  EXPECT_TRUE(context_overflow_message("request (1 token) exceeds the available context size (1 token)"));
  EXPECT_FALSE(context_overflow_message("connection refused"));
}

}  // namespace
}  // namespace vantlecor::answers
