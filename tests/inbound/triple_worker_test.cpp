#include "inbound/triple_worker.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "inference/grammar_backend.h"
#include "intelligence/entity_hash.h"
#include "storage/content_test_support.h"
#include "support/log_capture.h"
#include "support/loopback_server.h"

namespace vantlecor::inbound {
namespace {

using storage::test::must;

const std::string kLongBody =
    "Hello team, quick update from my side. Since January I work at Lumen Labs and I now report to Okafor. "
    "We should sync next week about the Atlas roadmap and the budget.";

TripleExtractionJob worker_job(std::string body = kLongBody) {
  return TripleExtractionJob{.server_id = "srv-1",
                             .channel = "email",
                             .sender_email = "Priya@Lumen.example",
                             .sender_name = "Priya Raman",
                             .subject = "Update",
                             .body = std::move(body),
                             .received_at = "2026-03-01T08:00:00Z"};
}

constexpr const char* kRelayAnswer =
    R"({"triples":[{"subjectDisplayName":"Priya Raman","predicate":"works_at","objectValue":"Lumen Labs","confidence":0.9},)"
    R"({"subjectDisplayName":"Priya Raman","predicate":"reports_to","objectValue":"Okafor","confidence":0.9}]})";

class TripleWorker : public storage::test::VaultTest {
 protected:
  test::LoopbackServer cloud;
  test::LogCapture logs;
  std::shared_ptr<test::GrammarBackend> backend = std::make_shared<test::GrammarBackend>();
  CloudSettingsCopy settings{.enabled = true, .api_base_url = ""};
  bool mounted = true;
  int storage_asked = 0, tokens_asked = 0, backends_asked = 0;

  void SetUp() override {
    VaultTest::SetUp();
    settings.api_base_url = cloud.url("");
    cloud.handle("POST", "/api/intelligence/extract-triples", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kRelayAnswer, "application/json");
    });
  }

  TripleWorkerSteps steps() {
    TripleWorkerSteps s;
    s.storage = [this]() -> std::shared_ptr<storage::Storage> {
      ++storage_asked;
      return mounted ? storage_ : nullptr;
    };
    s.cloud_settings = [this]() -> std::optional<CloudSettingsCopy> {
      if (!mounted) return std::nullopt;
      return settings;
    };
    s.valid_jwt = [this](std::string_view) -> base::Result<std::string> {
      ++tokens_asked;
      return std::string("tok");
    };
    s.local_backend = [this]() -> base::Result<std::shared_ptr<inference::InferenceBackend>> {
      ++backends_asked;
      return backend;
    };
    s.relay_options.resolve_base_url = [](std::string_view b) { return std::string(b); };
    return s;
  }
  std::vector<std::string> stored() {
    return texts(
        "SELECT predicate || '|' || object_value || '|' || extractor || '|' || IFNULL(source_message_id, '-') "
        "|| '|' || (subject_entity_hash = '" +
        intelligence::sender_entity_hash("priya@lumen.example") + "') FROM relationship_triples ORDER BY id");
  }
};

TEST_F(TripleWorker, AppliesTheContentGatesInOrderBeforeAnyOtherWork) {
  struct Case {
    TripleExtractionJob job;
    int storage_asked;
  };
  auto automated = worker_job();
  automated.sender_email = "No-Reply@Lumen.example";
  const Case cases[] = {
      {worker_job(std::string(149, 'x')), 0},
      {automated, 0},
      {worker_job(kLongBody + " To unsubscribe from these emails click here."), 0},
  };
  for (const auto& c : cases) {
    process_triple_job(c.job, steps());
    EXPECT_EQ(storage_asked, c.storage_asked) << c.job.body;
  }
  mounted = false;
  process_triple_job(worker_job(), steps());
  EXPECT_EQ(storage_asked, 1);
  EXPECT_EQ(tokens_asked, 0);
  EXPECT_TRUE(cloud.requests().empty());
  EXPECT_TRUE(stored().empty());

  // Exactly 150 bytes goes on.
  mounted = true;
  std::string body = kLongBody.substr(0, 150);
  process_triple_job(worker_job(body), steps());
  EXPECT_EQ(cloud.requests().size(), 1u);
}

TEST_F(TripleWorker, StoresTheRelaysFactsWithTheMessagesProvenance) {
  put({.id = "item-srv-1", .source_type = "ChannelEmail", .source_id = "srv-1"});
  exec(
      "INSERT INTO channel_messages_index (content_item_id, server_id, channel_type, received_at, direction) "
      "VALUES ('item-srv-1', 'srv-1', 'email', '2026-03-01T08:00:00Z', 'inbound')");
  const auto local_id = number("SELECT id FROM channel_messages_index WHERE server_id = 'srv-1'");
  process_triple_job(worker_job(), steps());
  EXPECT_EQ(tokens_asked, 1);
  EXPECT_EQ(stored(), (std::vector<std::string>{"works_at|Lumen Labs|groq-cloud|" + std::to_string(local_id) + "|1",
                                                "reports_to|Okafor|groq-cloud|" + std::to_string(local_id) + "|1"}));
  const auto line = logs.find("knowledge-graph triples stored");
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->fields.at("stored"), "2");
  EXPECT_EQ(line->fields.at("server_id"), "srv-1");

  // The same facts again: all duplicates, so no line.
  test::LogCapture again;
  process_triple_job(worker_job(), steps());
  EXPECT_EQ(again.count("knowledge-graph triples stored"), 0);
  EXPECT_EQ(stored().size(), 2u);
}

TEST_F(TripleWorker, EachBackEndPathEndsAsItShould) {
  // Cloud AI on without an address: no token is asked for.
  settings.api_base_url.clear();
  process_triple_job(worker_job(), steps());
  EXPECT_EQ(tokens_asked, 0);

  // Cloud AI on without a session.
  settings.api_base_url = cloud.url("");
  auto no_token = steps();
  no_token.valid_jwt = [](std::string_view) -> base::Result<std::string> { return base::fail("signed out"); };
  process_triple_job(worker_job(), no_token);
  EXPECT_TRUE(cloud.requests().empty());

  // A relay client that cannot be built.
  auto no_client = steps();
  no_client.relay_client = []() -> base::Result<std::shared_ptr<net::HttpClient>> { return base::fail("boom"); };
  process_triple_job(worker_job(), no_client);
  const auto dropped = logs.find("triple extraction dropped this message");
  ASSERT_TRUE(dropped.has_value());
  EXPECT_EQ(dropped->fields.at("error"), "failed to build relay HTTP client: boom");

  // Cloud AI off: no slot registered, then a slot that cannot start its backend.
  settings.enabled = false;
  auto no_slot = steps();
  no_slot.local_backend = nullptr;
  process_triple_job(worker_job(), no_slot);
  auto unavailable = steps();
  unavailable.local_backend = []() -> base::Result<std::shared_ptr<inference::InferenceBackend>> {
    return base::fail("model missing");
  };
  process_triple_job(worker_job(), unavailable);
  EXPECT_TRUE(backend->prompts.empty());
  EXPECT_TRUE(stored().empty());
  EXPECT_EQ(logs.count("triple extraction dropped this message"), 1);

  // The local model, for a message the index does not know: stored without a message id.
  backend->answer = std::string(
      R"({"triples":[{"subject":"Priya Raman","predicate":"works_at","object":"Lumen Labs","valid_from_raw":null,)"
      R"("deadline_raw":null,"confidence":0.9}]})");
  process_triple_job(worker_job(), steps());
  EXPECT_EQ(backends_asked, 1);
  EXPECT_EQ(stored(), (std::vector<std::string>{"works_at|Lumen Labs|local-qwen3-4b|-|1"}));
}

TEST_F(TripleWorker, StartsOnceAndTakesJobsFromABoundedQueue) {
  TripleExtractionWorker idle;
  for (std::size_t i = 0; i < kTripleQueueCapacity; ++i) ASSERT_TRUE(idle.enqueue(worker_job("short")));
  EXPECT_FALSE(idle.enqueue(worker_job("short")));
  EXPECT_EQ(logs.count("triple-extraction queue full — dropping message"), 1);

  std::mutex mutex;
  std::condition_variable seen;
  int settings_asked = 0;
  auto counting = steps();
  counting.cloud_settings = [&]() -> std::optional<CloudSettingsCopy> {
    std::lock_guard lock(mutex);
    ++settings_asked;
    seen.notify_all();
    return std::nullopt;  // as if signed out: the job ends there
  };
  TripleExtractionWorker worker;
  EXPECT_TRUE(worker.start(counting));
  EXPECT_FALSE(worker.start(counting));
  kg_enqueue_channel_message(worker, worker_job());  // never reaches the worker
  ASSERT_TRUE(worker.enqueue(worker_job()));
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(seen.wait_for(lock, std::chrono::seconds(30), [&] { return settings_asked >= 1; }));
  }
  worker.stop();
  EXPECT_EQ(settings_asked, 1);
  EXPECT_EQ(logs.count("triple-extraction worker started"), 1);
}

}  // namespace
}  // namespace vantlecor::inbound
