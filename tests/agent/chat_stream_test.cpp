// The agent chat's event stream: blocks framed by exactly "\n\n", their data lines joined and
// read strictly as events, and every way a stream ends (the turn's "stop", the body's end, one
// unreadable block, a dropped connection, a reader that goes away).
#include "agent/chat_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "agent/client.h"
#include "agent_cloud.h"
#include "base/text.h"
#include "support/log_capture.h"

namespace vantlecor::agent {
namespace {

using namespace std::chrono_literals;
using testing::AgentCloud;

RawSseEvent content(std::string text) { return RawSseEvent{.type = "content", .text = std::move(text)}; }
const AgentStreamItem kUnreadable = AgentStreamError{std::string(kAgentStreamUnreadable)};
const AgentStreamItem kDropped = AgentStreamError{std::string(kAgentStreamDropped)};

std::vector<AgentStreamItem> drain(AgentChatStream& stream) {
  std::vector<AgentStreamItem> items;
  while (auto item = stream.next()) items.push_back(std::move(*item));
  EXPECT_FALSE(stream.next()) << "the stream goes on after its end";
  return items;
}

// The items of a 200 answer whose body is written in `pieces`.
std::vector<AgentStreamItem> items_of(const std::vector<std::string>& pieces, bool abort = false) {
  AgentCloud cloud;
  test::ScriptedResponse answer;
  for (const std::string& p : pieces) answer.pieces.push_back({p});
  answer.abort = abort;
  cloud.push(answer);
  auto stream = agent_chat_request({}, cloud.url(), "tok", cloud.options());
  EXPECT_TRUE(stream) << stream.error().chain();
  return stream ? drain(**stream) : std::vector<AgentStreamItem>{};
}

TEST(AgentEventReader, ReadsTheSixMembersStrictly) {
  EXPECT_EQ(parse_raw_sse_event(R"({"type":"tool_call","toolCallId":"c1","toolName":"t","toolArguments":"{}",)"
                                R"("finishReason":null,"text":"x","extra":{"type":1,"k":[1,2]}})"),
            (RawSseEvent{"tool_call", "x", "c1", "t", "{}", std::nullopt}));
  EXPECT_EQ(parse_raw_sse_event(R"({"type":"custom","text":null})"), (RawSseEvent{.type = "custom"}));
  for (const char* bad : {R"({"text":"a"})", R"({"type":null})", R"({"type":1})", R"({"type":"content","text":1})",
                          R"({"type":"content","text":"a","text":"b"})", R"({"type":"a","x":1,"x":2})",
                          R"({"type":"stop","finishReason":["stop"]})", R"(["content"])", R"("content")", "[DONE]",
                          R"({"type":"content"} x)", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_raw_sse_event(bad));
  }
}

TEST(AgentChatStream, FramesBlocksByTwoLineFeedsAndJoinsTheirDataLines) {
  const std::string a = R"({"type":"content","text":"a"})";
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<AgentStreamItem> items;
  };
  const Case cases[] = {
      {"no blank, several blanks", {"data:" + a + "\n\n", "data:    " + a + "\n\n"}, {content("a"), content("a")}},
      {"two data lines joined", {"data: {\"type\":\"content\",\ndata: \"text\":\"a\\nb\"}\n\n"}, {content("a\nb")}},
      {"carriage returns at line ends", {"data: " + a + "\r\r\n\n"}, {content("a")}},
      {"comment and name blocks give nothing", {": hi\n\n", "event: ping\nid: 4\n\n", "data: " + a + "\n\n"},
       {content("a")}},
      {"CRLF framing never completes a block", {"data: " + a + "\r\n\r\n", "data: " + a + "\r\n\r\n"}, {}},
      {"a block of bad UTF-8 is skipped", {"data: {\"type\":\"content\",\"text\":\"\xff\"}\n\n", "data: " + a + "\n\n"},
       {content("a")}},
      {"a character split between pieces", {"data: {\"type\":\"content\",\"text\":\"\xc3", "\xa9\"}\n", "\n"},
       {content("\xc3\xa9")}},
      {"a block end split between pieces", {"data: " + a + "\n", "\ndata: " + a + "\n\n"}, {content("a"), content("a")}},
      {"an extra key is passed over", {R"(data: {"type":"content","text":"a","meta":1})" "\n\n"}, {content("a")}},
      {"nothing is read after stop",
       {"data: " + a + "\n\ndata: {\"type\":\"stop\"}\n\ndata: " + a + "\n\n"},
       {content("a"), RawSseEvent{.type = "stop"}}},
      {"an unfinished block at the end is dropped", {"data: " + a + "\n\ndata: " + a + "\n"}, {content("a")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(items_of(c.pieces), c.items);
  }
}

TEST(AgentChatStream, AnUnreadableBlockEndsTheStreamWithOneErrorAndAWarning) {
  const std::string after = "data: {\"type\":\"content\",\"text\":\"late\"}\n\n";
  struct Case {
    const char* name;
    std::string block;
    std::string error;  // the warning's error field starts with it
  };
  const Case cases[] = {
      {"not JSON", "data: DONE\n\n", "[json.exception"},
      {"a repeated key", "data: {\"type\":\"content\",\"type\":\"stop\"}\n\n", "duplicate field `type`"},
      {"no type", "data: {\"text\":\"a\"}\n\n", "missing field `type`"},
      {"a type that is no string", "data: {\"type\":7}\n\n", "invalid type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture logs;
    EXPECT_EQ(items_of({"data: {\"type\":\"content\",\"text\":\"a\"}\n\n", c.block, after}),
              (std::vector<AgentStreamItem>{content("a"), kUnreadable}));
    const auto warning = logs.find("agent chat: failed to parse SSE event");
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->target, kAgentClientTarget);
    EXPECT_TRUE(warning->fields.at("error").starts_with(c.error)) << warning->fields.at("error");
    EXPECT_EQ(warning->fields.at("payload"), base::first_chars(c.block.substr(6, c.block.size() - 8), 120));
  }
}

TEST(AgentSseDecoder, ABlockStillOpenPast16MiBEndsTheStream) {
  test::LogCapture logs;
  AgentSseDecoder decoder;
  const std::string head = R"(data: {"type":"content","text":")";
  decoder.feed("data: {\"type\":\"content\",\"text\":\"a\"}\n\n" + head);
  EXPECT_EQ(decoder.next(), std::optional<AgentStreamItem>(content("a")));
  decoder.feed(std::string(kMaxAgentBlockBytes - head.size(), 'x'));
  EXPECT_FALSE(decoder.next());  // open, but not past the limit
  decoder.feed("y");
  EXPECT_EQ(decoder.next(), std::optional<AgentStreamItem>(kUnreadable));
  EXPECT_TRUE(decoder.ended());
  decoder.feed("\"}\n\n");
  EXPECT_FALSE(decoder.next());
  const auto warning = logs.find("agent chat: failed to parse SSE event");
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->fields.at("payload"), head + std::string(120 - head.size(), 'x'));
}

TEST(AgentChatStream, AConnectionDroppedMidBlockIsOneErrorAfterWhatCameWhole) {
  test::LogCapture logs;
  EXPECT_EQ(items_of({"data: {\"type\":\"content\",\"text\":\"a\"}\n\n", "data: {\"type\":\"con"}, true),
            (std::vector<AgentStreamItem>{content("a"), kDropped}));
  EXPECT_EQ(logs.count("agent chat: SSE byte stream error"), 1);
}

TEST(AgentChatStream, AReaderThatGoesAwayClosesTheExchangeAtOnce) {
  AgentCloud cloud;
  test::ScriptedResponse answer = testing::sse_answer({testing::content_event("a")});
  answer.pieces.push_back({testing::sse_block(testing::content_event("never")), 30s});
  cloud.push(answer);
  auto stream = agent_chat_request({}, cloud.url(), "tok", cloud.options());
  ASSERT_TRUE(stream);
  EXPECT_EQ((*stream)->next(), std::optional<AgentStreamItem>(content("a")));
  const std::size_t written = cloud.server().body_bytes_written();
  stream->reset();
  ASSERT_TRUE(cloud.server().wait_for_early_closes(1, 5s));
  EXPECT_EQ(cloud.server().body_bytes_written(), written);
}

TEST(AgentChatStream, AStopAskedWhileWaitingEndsWithTheDroppedError) {
  AgentCloud cloud;
  test::ScriptedResponse answer;
  answer.pieces = {{"", 30s}};
  cloud.push(answer);
  auto stream = agent_chat_request({}, cloud.url(), "tok", cloud.options());
  ASSERT_TRUE(stream);
  std::stop_source stop;
  std::thread asker([&] {
    std::this_thread::sleep_for(50ms);
    stop.request_stop();
  });
  EXPECT_EQ((*stream)->next(stop.get_token()), std::optional<AgentStreamItem>(kDropped));
  asker.join();
  EXPECT_FALSE((*stream)->next());
  EXPECT_TRUE(cloud.server().wait_for_early_closes(1, 5s));
}

}  // namespace
}  // namespace vantlecor::agent
