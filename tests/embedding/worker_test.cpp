// The embedding worker: the real program in its worker mode with the test model, and the
// parent's client against it and against the stand-in worker.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "base/json.h"
#include "embedding/worker.h"
#include "embedding/worker_main.h"
#include "embedding_data.h"
#include "support/build_paths.h"
#include "support/log_capture.h"
#include "support/processes.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace vantlecor::embedding {
namespace {

using namespace std::chrono_literals;

vantlecor::test::SubprocessRequest worker_request(const std::filesystem::path& model = test::test_model()) {
  return {vantlecor::test::desktop_exe(), {"--embed-worker", model.string(), test::test_tokenizer().string()}, {}};
}

std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < out.size()) {
    const std::size_t feed = out.find('\n', from);
    lines.push_back(out.substr(from, feed - from));
    from = feed == std::string::npos ? out.size() : feed + 1;
  }
  return lines;
}

TEST(EmbedWorkerChild, AnswersEachRequestLineOnceInOrder) {
  const std::string input =
      "{\"text\":\"hello\",\"extra\":[1,{\"text\":2}]}\n"
      "[\"hello\"]\n"
      "{\"text\":1}\n"
      "{}\n"
      "{\"text\":\"a\",\"text\":\"b\"}\n"
      "{\"text\":\"a\"} trailing\n"
      "\n"
      "   \t\n"
      "{\"text\":\"line\\nbreak \\\"quoted\\\"\"}\r\n"
      "{\"text\":\"after\"}\n";
  const auto result = vantlecor::test::run_subprocess(worker_request(), input);
  EXPECT_EQ(result.status, 0) << result.err;
  const auto lines = lines_of(result.out);
  ASSERT_EQ(lines.size(), 9u) << result.out;
  EXPECT_EQ(lines[0], R"({"ready":true})");
  const auto hello = base::Json::parse(lines[1]);
  ASSERT_EQ(hello.at("vector").size(), 384u);
  EXPECT_EQ(lines[2], lines[1]);  // the one-string array is the same request
  for (int i : {3, 4, 5, 6}) {
    SCOPED_TRACE(lines[i]);
    EXPECT_TRUE(base::Json::parse(lines[i]).at("error").get<std::string>().starts_with("bad request: "));
  }
  EXPECT_EQ(base::Json::parse(lines[7]).at("vector").size(), 384u);
  EXPECT_NE(lines[7], lines[1]);
  EXPECT_EQ(base::Json::parse(lines[8]).at("vector").size(), 384u);
  EXPECT_EQ(result.out.find('\r'), std::string::npos);
}

TEST(EmbedWorkerChild, InvalidUtf8OrAClosedInputEndsItQuietly) {
  for (const char* input : {"{\"text\":\"\xff\xfe\"}\n{\"text\":\"x\"}\n", ""}) {
    const auto result = vantlecor::test::run_subprocess(worker_request(), input);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "{\"ready\":true}\n");
  }
}

TEST(EmbedWorkerChild, AMissingModelSaysSoOnBothStreams) {
  const auto result = vantlecor::test::run_subprocess(worker_request("/nonexistent/model.onnx"), "");
  EXPECT_EQ(result.status, 1);
  const auto lines = lines_of(result.out);
  ASSERT_EQ(lines.size(), 1u);
  const auto failure = base::Json::parse(lines[0]);
  EXPECT_TRUE(lines[0].starts_with(R"({"error":"failed to load ONNX model from /nonexistent/model.onnx: )"));
  EXPECT_EQ(failure.at("ready"), false);
  EXPECT_TRUE(result.err.starts_with("[embed-worker pid=")) << result.err;
  EXPECT_NE(result.err.find("] failed to load model: failed to load ONNX model from "), std::string::npos);
}

TEST(EmbedWorkerChild, RepliesAreSortedSingleLinesWithRoundTripNumbers) {
  EXPECT_EQ(vector_reply_line({1.0f, 0.1f, -2.5f, std::numeric_limits<float>::infinity(), std::nanf("")}),
            R"({"vector":[1.0,0.10000000149011612,-2.5,null,null]})");
  EXPECT_EQ(error_reply_line("two\nlines \"quoted\""), R"({"error":"two\nlines \"quoted\""})");
}

// The parent's side against the stand-in worker, whose "model path" is a folder of the test.
class WorkerClient : public ::testing::Test {
 protected:
  WorkerOptions fake_options() {
    WorkerOptions options;
    options.program = vantlecor::test::fake_embed_worker_exe();
    return options;
  }
  std::unique_ptr<EmbeddingWorker> start_fake(const std::string& folder_name = "worker") {
    const auto folder = dir.path() / folder_name;
    std::filesystem::create_directories(folder);
    auto worker = spawn_embedding_worker(folder, "tokenizer.json", fake_options());
    EXPECT_TRUE(worker) << worker.error().chain();
    return worker ? std::move(*worker) : nullptr;
  }
  vantlecor::test::TempDir dir;
};

TEST_F(WorkerClient, EachFailureHasItsText) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"[error]", "embedding worker error: tokenization failed: refused"},
      {"[short]", "embedding worker returned 383 values; expected 384"},
      {"[exit]", "embedding worker closed stdout unexpectedly"},  // an ended child closes its output
      {"[junk]", "failed to parse worker response: not json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto worker = start_fake();
    ASSERT_TRUE(worker);
    auto vector = embed_via_worker(*worker, c.text);
    ASSERT_FALSE(vector);
    EXPECT_EQ(vector.error().message, c.error);
  }
  // After the child has gone, the next request says how it ended.
  auto worker = start_fake();
  ASSERT_TRUE(worker);
  ASSERT_FALSE(embed_via_worker(*worker, "[exit]"));
  ASSERT_TRUE(vantlecor::test::wait_gone(worker->pid()));
  auto vector = embed_via_worker(*worker, "again");
  ASSERT_FALSE(vector);
  EXPECT_EQ(vector.error().chain(), "embedding worker exited unexpectedly (status: exit code: 3)");
}

TEST_F(WorkerClient, RepliesAreReadStrictly) {
  struct Case {
    std::string line;
    std::string outcome;  // "vector", "error: ..." or the parse error
  };
  const std::vector<Case> cases = {
      {R"({"vector":[0.5],"extra":{"a":1}})", "vector"},
      {R"({"vector":[0.5],"error":"both"})", "error: both"},
      {R"({"vector":null,"error":null})", "neither"},
      {R"({})", "neither"},
      {R"({"vector":[0.5],"vector":[0.5]})", "parse"},
      {R"({"vector":[null]})", "parse"},
      {R"(not json)", "parse"},
      {R"([1,2])", "parse"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto response = parse_embed_response(c.line);
    if (c.outcome == "parse") {
      EXPECT_FALSE(response);
      continue;
    }
    ASSERT_TRUE(response) << response.error().message;
    if (c.outcome == "vector") {
      EXPECT_EQ(response->vector, std::vector<float>{0.5f});
      EXPECT_FALSE(response->error);
    } else if (c.outcome == "neither") {
      EXPECT_FALSE(response->vector);
      EXPECT_FALSE(response->error);
    } else {
      EXPECT_EQ("error: " + response->error.value_or(""), c.outcome);
    }
  }
}

TEST_F(WorkerClient, AFailedStartShowsWhatTheChildSaid) {
  std::filesystem::create_directories(dir.path() / "bad-ready");
  auto bad = spawn_embedding_worker(dir.path() / "bad-ready", "t.json", fake_options());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().chain(), R"(embedding worker failed to start (got: {"loading":true}))");

  // The real program with a missing model: its failure object inside the parentheses.
  WorkerOptions real;
  real.program = vantlecor::test::desktop_exe();
  auto missing = spawn_embedding_worker("/nonexistent/model.onnx", test::test_tokenizer(), real);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with(
      R"(embedding worker failed to start (got: {"error":"failed to load ONNX model from /nonexistent/model.onnx)"))
      << missing.error().message;

  // A program that ends without a word: nothing between the parentheses.
  real.program = "/bin/true";
  auto silent = spawn_embedding_worker("m", "t", real);
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().message, "embedding worker failed to start (got: )");
}

TEST_F(WorkerClient, TheRealChildEmbedsExactTextsInOrder) {
  WorkerOptions real;
  real.program = vantlecor::test::desktop_exe();
  auto worker = spawn_embedding_worker(test::test_model(), test::test_tokenizer(), real);
  ASSERT_TRUE(worker) << worker.error().chain();
  EmbeddingModel model = *EmbeddingModel::load(test::test_model(), test::test_tokenizer());
  for (const std::string text : {"plain", "two\nlines with \"quotes\" and \\ backslash", "last"}) {
    SCOPED_TRACE(text);
    auto from_worker = embed_via_worker(**worker, text);
    ASSERT_TRUE(from_worker) << from_worker.error().chain();
    EXPECT_EQ(*from_worker, *model.embed(text));  // the same floats: the text arrived exactly
  }
  vantlecor::test::LogCapture logs;
  const pid_t pid = (*worker)->pid();
  kill_embedding_worker(std::move(*worker));
  EXPECT_FALSE(vantlecor::test::process_alive(pid));
  EXPECT_EQ(logs.count("embedding worker subprocess killed"), 1);
}

TEST_F(WorkerClient, AKillAfterTheChildEndedStillLogsAndReturns) {
  auto worker = start_fake();
  ASSERT_TRUE(worker);
  ASSERT_FALSE(embed_via_worker(*worker, "[exit]"));
  ASSERT_TRUE(vantlecor::test::wait_gone(worker->pid()));
  vantlecor::test::LogCapture logs;
  kill_embedding_worker(std::move(worker));
  EXPECT_EQ(logs.count("embedding worker subprocess killed"), 1);
}

TEST_F(WorkerClient, TerminateFromAnotherThreadUnblocksAWaitingEmbed) {
  auto worker = start_fake();
  ASSERT_TRUE(worker);
  // Once the child holds the request, the embed is writing no more: it waits for the reply.
  std::thread stopper([&] {
    const auto hanging = dir.path() / "worker" / "hanging";
    for (int i = 0; i < 3000 && !std::filesystem::exists(hanging); ++i) std::this_thread::sleep_for(10ms);
    worker->terminate();
  });
  auto vector = embed_via_worker(*worker, "[hang]");
  stopper.join();
  ASSERT_FALSE(vector);
  EXPECT_EQ(vector.error().message, "failed to read from embedding worker stdout");
  EXPECT_TRUE(vantlecor::test::wait_gone(worker->pid(), 5s));
}

}  // namespace
}  // namespace vantlecor::embedding
