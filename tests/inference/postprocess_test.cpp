#include "inference/postprocess.h"

#include <gtest/gtest.h>

#include "inference/local_chat.h"
#include "inference/scripted_backend.h"

namespace vantlecor::inference {
namespace {

TEST(StripThinkBlocks, RemovesOnlyALeadingReasoningBlock) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"  <think>plan</think>  Answer", "Answer"},
      {"<think>plan</think>", ""},
      {"<think>unfinished reasoning", ""},
      {"Answer <think>x</think>", "Answer <think>x</think>"},
      {"  Hello", "  Hello"},
      {"<think>a</think><think>b</think>Answer", ""},
      {"<THINK>x</THINK>Answer", "<THINK>x</THINK>Answer"},
      {"<think>line one\nline two\n</think>\n\nAnswer\n", "Answer\n"},
      {"\u00A0\u2003<think>x</think>\u3000Hi", "Hi"},  // Unicode white space
      {"<think>x</think>\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_think_blocks(c.in), c.out) << c.in;
}

TEST(ExtractJsonObject, TakesTheSliceFromTheFirstToTheLastBraceWhenItParses) {
  EXPECT_EQ(extract_json_object("Sure. {\"a\": {\"b\": 1}} done"), "{\"a\": {\"b\": 1}}");
  EXPECT_EQ(extract_json_object("{\"a\":1} and {\"b\":2}"), std::nullopt);
  EXPECT_EQ(extract_json_object("} {"), std::nullopt);
  EXPECT_EQ(extract_json_object("no json"), std::nullopt);
  EXPECT_EQ(extract_json_object(strip_think_blocks("<think>{x}</think> Here: {\"ok\":true} bye")), "{\"ok\":true}");
}

TEST(LocalCompleteText, CollectsTheWholeAnswerAndStripsTheReasoning) {
  test::ScriptedBackend backend;
  backend.items = {test::tok("<think>x</think>"), test::tok(" Hi"), test::tok("", true), test::tok("never")};
  EXPECT_EQ(*local_complete_text(backend, "sys", {{ChatRole::User, "q"}}, {}), "Hi");
  backend.items = {test::tok("Hel"), base::Error("stream read error: gone")};
  auto failed = local_complete_text(backend, "sys", {}, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "stream read error: gone");
  backend.open_error = base::Error("llama-server returned 500 Internal Server Error: x");
  EXPECT_EQ(local_complete_text(backend, "sys", {}, {}).error().message, backend.open_error->message);
}

TEST(CollectResponse, StopsAtTheFirstDoneItemOrTheEndAndPassesAnErrorOn) {
  using test::ScriptedTokenStream;
  using test::tok;
  auto collect = [](std::vector<test::ScriptedItem> items) {
    return collect_response(std::make_unique<ScriptedTokenStream>(std::move(items)));
  };
  EXPECT_EQ(*collect({tok("Hel"), tok("lo", true), tok("x")}), "Hello");
  EXPECT_EQ(*collect({tok("Hel")}), "Hel");
  auto failed = collect({tok("Hel"), base::Error("boom")});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "boom");
}

}  // namespace
}  // namespace vantlecor::inference
