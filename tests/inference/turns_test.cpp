#include "inference/turns.h"

#include <gtest/gtest.h>

namespace vantlecor::inference {
namespace {

RawTurn turn(std::string sender, std::string text, RawWhen when = {"clock", "", "9:00 AM"}) {
  return RawTurn{std::move(sender), std::move(when), std::move(text)};
}

TEST(TurnsFindJson, DropsFencesAndWhiteSpaceOnly) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"  ```json\n{\"messages\":[]}\n```  ", "{\"messages\":[]}"},
      {"```\n{}\n```", "{}"},
      {"```python\n{}```", "python\n{}"},
      {"{\"a\":1}", "{\"a\":1}"},
      {"``", "``"},
  };
  for (const auto& [answer, json] : cases) EXPECT_EQ(turns_find_json(answer), json) << answer;
}

TEST(TurnsAnswer, ReadsStrictlyThenSalvagesCompleteTurns) {
  const std::string a =
      R"({"sender":"Ann","when":{"kind":"clock","value":"","time":"9:00 AM"},"text":"hi {x} [y] \"q\""})";
  const std::string b = R"({"sender":"Bo","when":{"kind":"none"},"text":"yo"})";
  const std::string c = R"({"sender":"Cy","when":{"kind":"clock","value":"","time":"9:00 AM"},"text":"third"})";
  const RawTurn ta = turn("Ann", "hi {x} [y] \"q\"");
  const RawTurn tb = turn("Bo", "yo", {"none", "", ""});
  const RawTurn tc = turn("Cy", "third");
  using Turns = std::vector<RawTurn>;
  struct Case {
    std::string answer;
    std::optional<Turns> turns;  // none: the strict error
  };
  const Case cases[] = {
      {"```json\n{\"messages\":[" + a + "," + b + "]}\n```", Turns{ta, tb}},
      {R"({"messages":[]})", Turns{}},
      {"{}", Turns{}},
      {"{\"messages\":[" + a + "," + b + "," + c.substr(0, 30), Turns{ta, tb}},
      {"{\"messages\":[" + a + "]} That is all.", Turns{ta}},
      {"Here you go: {\"messages\":[" + a + "," + c + "]}", Turns{ta, tc}},
      {"{\"messages\":[" + a + R"(,{"sender":"Bo","when":{"kind":"clock"},"text":null},)" + c + "]", Turns{ta}},
      {R"({"messages":[{"sender":"Bo","when":{"kind":"x"},"text":null}]})", std::nullopt},
      {R"({"messages":[{"sender":"Bo","sender":"B","when":{"kind":"x"},"text":"t"}]})", std::nullopt},
      {"no json at all {", std::nullopt},
  };
  for (const auto& k : cases) {
    const auto read = parse_turns_answer(k.answer);
    if (k.turns) {
      ASSERT_TRUE(read.has_value()) << k.answer << ": " << read.error().chain();
      EXPECT_EQ(*read, *k.turns) << k.answer;
    } else {
      EXPECT_FALSE(read.has_value()) << k.answer;
    }
  }
}

}  // namespace
}  // namespace vantlecor::inference
