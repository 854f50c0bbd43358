#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net/http_client.h"
#include "support/scripted_http_server.h"

namespace vantlecor::net {
namespace {

using namespace std::chrono_literals;
using test::ScriptedHttpServer;
using test::ScriptedPiece;
using test::ScriptedRequest;
using test::ScriptedResponse;

// Generous: these bound a hang, they do not measure.
constexpr auto kPatience = 5s;

std::shared_ptr<HttpClient> stream_client(HttpClientOptions options = {}) {
  auto c = HttpClient::create(std::move(options));
  EXPECT_TRUE(c);
  return *c;
}

HttpRequest stream_get(const std::string& url) {
  HttpRequest r;
  r.url = url;
  return r;
}

ScriptedHttpServer stream_serving(ScriptedResponse response) {
  return ScriptedHttpServer([response](const ScriptedRequest&) { return response; });
}

std::string stream_drain(HttpStream& stream) {
  auto body = stream.read_to_end(1 << 30);
  EXPECT_TRUE(body) << body.error().chain();
  return body ? *body : std::string();
}

TEST(HttpStream, HandsOverTheHeadThenThePiecesInOrder) {
  ScriptedResponse r;
  r.status = 503;
  r.headers = {{"X-Kind", "late"}};
  r.pieces = {{"first ", 0ms}, {"second", 30ms}};
  auto server = stream_serving(r);
  auto stream = stream_client()->open_stream(stream_get(server.url("/x")), {});
  ASSERT_TRUE(stream) << stream.error().chain();
  EXPECT_EQ((*stream)->head().status, 503);
  EXPECT_EQ((*stream)->head().header("x-kind"), "late");
  EXPECT_EQ(stream_drain(**stream), "first second");
  auto after = (*stream)->next();
  ASSERT_TRUE(after);
  EXPECT_FALSE(*after);
}

// A reader that does not read holds the server back: the transfer pauses with at most the
// channel's 64 pieces (and the sockets' buffers) in between, and nothing is lost.
TEST(HttpStream, AReaderThatDoesNotReadHoldsTheServerBack) {
  constexpr std::size_t kPieces = 1000;
  constexpr std::size_t kPieceBytes = 64 * 1024;
  ScriptedResponse r;
  for (std::size_t i = 0; i < kPieces; ++i)
    r.pieces.push_back({std::string(kPieceBytes, static_cast<char>('a' + i % 26)), 0ms});
  auto server = stream_serving(r);
  auto stream = stream_client()->open_stream(stream_get(server.url("/big")), {});
  ASSERT_TRUE(stream);
  std::this_thread::sleep_for(300ms);
  EXPECT_LT(server.body_bytes_written(), kPieces * kPieceBytes / 2);
  const std::string body = stream_drain(**stream);
  ASSERT_EQ(body.size(), kPieces * kPieceBytes);
  for (std::size_t i = 0; i < kPieces; ++i) ASSERT_EQ(body[i * kPieceBytes], static_cast<char>('a' + i % 26));
}

TEST(HttpStream, EachLimitEndsTheExchangeWithItsKind) {
  ScriptedResponse silent;
  silent.no_head = true;
  ScriptedResponse stalls;
  stalls.pieces = {{"x", 0ms}, {"", 30s}};
  ScriptedResponse trickles;
  for (int i = 0; i < 100; ++i) trickles.pieces.push_back({"x", 50ms});
  const struct {
    const char* name;
    ScriptedResponse response;
    StreamLimits limits;
    std::string_view kind;
    bool at_open;
  } cases[] = {
      {"head", silent, {300ms, std::nullopt, std::nullopt}, kHttpHeadTimeout, true},
      {"idle before the head", silent, {std::nullopt, 300ms, std::nullopt}, kHttpTimeout, true},
      {"idle in the body", stalls, {std::nullopt, 1s, std::nullopt}, kHttpTimeout, false},
      {"total", trickles, {std::nullopt, std::nullopt, 1s}, kHttpTimeout, false},
  };
  for (const auto& c : cases) {
    auto server = stream_serving(c.response);
    const auto start = std::chrono::steady_clock::now();
    auto stream = stream_client()->open_stream(stream_get(server.url("/")), c.limits);
    base::Error error;
    if (c.at_open) {
      ASSERT_FALSE(stream) << c.name;
      error = stream.error();
    } else {
      ASSERT_TRUE(stream) << c.name;
      auto body = (*stream)->read_to_end(1 << 20);
      ASSERT_FALSE(body) << c.name;
      error = body.error();
    }
    EXPECT_EQ(error.kind, c.kind) << c.name << ": " << error.chain();
    EXPECT_LT(std::chrono::steady_clock::now() - start, kPatience) << c.name;
    EXPECT_TRUE(server.wait_for_early_closes(1, kPatience)) << c.name << ": the server saw the connection stay";
  }
}

TEST(HttpStream, AStopOrADroppedStreamClosesTheConnectionWhileTheServerIsSilent) {
  {
    ScriptedResponse silent;
    silent.no_head = true;
    auto server = stream_serving(silent);
    std::stop_source stop;
    std::jthread stopper([&] {
      server.wait_for_requests(1);
      stop.request_stop();
    });
    auto stream = stream_client()->open_stream(stream_get(server.url("/")), {}, stop.get_token());
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error().kind, kHttpCancelled);
    EXPECT_TRUE(server.wait_for_early_closes(1, kPatience));
  }
  {
    ScriptedResponse stalls;
    stalls.pieces = {{"x", 0ms}, {"", 30s}};
    auto server = stream_serving(stalls);
    auto stream = stream_client()->open_stream(stream_get(server.url("/")), {});
    ASSERT_TRUE(stream);
    EXPECT_EQ(**(*stream)->next(), "x");
    stream->reset();
    EXPECT_TRUE(server.wait_for_early_closes(1, kPatience));
  }
  {
    ScriptedResponse stalls;
    stalls.pieces = {{"x", 0ms}, {"", 30s}};
    auto server = stream_serving(stalls);
    auto stream = stream_client()->open_stream(stream_get(server.url("/")), {});
    ASSERT_TRUE(stream);
    std::stop_source stop;
    std::jthread stopper([&] {
      std::this_thread::sleep_for(100ms);
      stop.request_stop();
    });
    auto body = (*stream)->read_to_end(1 << 20, stop.get_token());
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error().kind, kHttpCancelled);
    EXPECT_TRUE(server.wait_for_early_closes(1, kPatience));
  }
}

TEST(HttpStream, ABodyCutShortIsABodyError) {
  ScriptedResponse cut;
  cut.pieces = {{"part", 0ms}};
  cut.abort = true;
  auto server = stream_serving(cut);
  auto stream = stream_client()->open_stream(stream_get(server.url("/")), {});
  ASSERT_TRUE(stream);
  auto body = (*stream)->read_to_end(1 << 20);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().kind, kHttpBodyError);
}

TEST(HttpStream, WithoutRedirectsARedirectIsTheAnswer) {
  ScriptedResponse moved;
  moved.status = 302;
  moved.headers = {{"Location", "http://127.0.0.1:1/elsewhere"}};
  moved.pieces = {{"moved", 0ms}};
  auto server = stream_serving(moved);
  HttpClientOptions options;
  options.max_redirects = 0;
  auto stream = stream_client(options)->open_stream(stream_get(server.url("/")), {});
  ASSERT_TRUE(stream);
  EXPECT_EQ((*stream)->head().status, 302);
  EXPECT_EQ(stream_drain(**stream), "moved");
}

TEST(HttpStream, ABodyPastTheReadLimitFailsAndLetsGo) {
  ScriptedResponse big;
  big.pieces = {{std::string(1000, 'x'), 0ms}, {std::string(1000, 'y'), 0ms}, {"", 30s}};
  auto server = stream_serving(big);
  auto stream = stream_client()->open_stream(stream_get(server.url("/")), {});
  ASSERT_TRUE(stream);
  auto body = (*stream)->read_to_end(1500);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().kind, kHttpBodyError);
  EXPECT_TRUE(server.wait_for_early_closes(1, kPatience));
}

}  // namespace
}  // namespace vantlecor::net
