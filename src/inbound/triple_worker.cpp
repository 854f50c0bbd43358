#include "inbound/triple_worker.h"

#include "base/log.h"
#include "base/text.h"
#include "contacts/entity_kind.h"
#include "inference/triple_relay.h"
#include "inference/triples.h"
#include "intelligence/entity_hash.h"
#include "net/cloud_request.h"
#include "storage/fact_store.h"
#include "storage/sender_address.h"

namespace vantlecor::inbound {
namespace {

// The back end chosen for one job, or none when the job is dropped (already logged).
struct ChosenExtractor {
  std::unique_ptr<inference::TripleExtractor> extractor;
  storage::TripleExtractor kind = storage::TripleExtractor::CloudRelay;
};

base::Result<std::optional<ChosenExtractor>> choose_extractor(const TripleExtractionJob& job,
                                                              const CloudSettingsCopy& settings,
                                                              const TripleWorkerSteps& steps) {
  using Chosen = std::optional<ChosenExtractor>;
  if (settings.enabled) {
    if (settings.api_base_url.empty()) {
      log::debug(kTripleIngestTarget, "no cloud relay configured — skipping triple extraction",
                 {log::text("server_id", job.server_id)});
      return Chosen{};
    }
    auto token =
        steps.valid_jwt ? steps.valid_jwt(settings.api_base_url) : base::Result<std::string>(base::fail("no session"));
    if (!token) {
      log::debug(kTripleIngestTarget, "no fresh JWT — dropping triple-extraction batch",
                 {log::text("error", token.error().chain()), log::text("server_id", job.server_id)});
      return Chosen{};
    }
    auto client = steps.relay_client ? steps.relay_client() : net::cloud_client(inference::kTripleRelayTimeout);
    if (!client) return base::fail(base::Error::wrap("failed to build relay HTTP client", client.error()));
    return Chosen{
        ChosenExtractor{std::make_unique<inference::CloudTripleRelay>(settings.api_base_url, std::move(*token),
                                                                      std::move(*client), steps.relay_options),
                        storage::TripleExtractor::CloudRelay}};
  }
  if (!steps.local_backend) {
    log::debug(kTripleIngestTarget, "Cloud AI off and no local backend registered — skipping triple extraction",
               {log::text("server_id", job.server_id)});
    return Chosen{};
  }
  auto backend = steps.local_backend();
  if (!backend) {
    log::debug(kTripleIngestTarget, "Cloud AI off and local sidecar unavailable — skipping triple extraction",
               {log::text("error", backend.error().chain()), log::text("server_id", job.server_id)});
    return Chosen{};
  }
  return Chosen{ChosenExtractor{std::make_unique<inference::LocalTripleExtractor>(std::move(*backend), *steps.clock),
                                storage::TripleExtractor::LocalModel}};
}

base::Status run_triple_job(const TripleExtractionJob& job, const TripleWorkerSteps& steps, std::stop_token stop) {
  // The cheap gates first: no lock, network or model work for short, automated or bulk mail.
  if (job.body.size() < kMinTripleBodyBytes) return {};
  if (contacts::is_automated_sender(base::ascii_lower(job.sender_email))) return {};
  if (storage::is_bulk_mail(job.body)) return {};
  std::shared_ptr<storage::Storage> storage = steps.storage ? steps.storage() : nullptr;
  const auto settings = steps.cloud_settings ? steps.cloud_settings() : std::nullopt;
  if (!storage || !settings) return {};

  auto chosen = VTRY(choose_extractor(job, *settings, steps));
  if (!chosen) return {};
  const inference::ExtractionMessage message{.message_id = job.server_id,
                                             .sender_name = job.sender_name,
                                             .sender_email = job.sender_email,
                                             .subject = job.subject,
                                             .body_text = job.body,
                                             .received_at = job.received_at,
                                             .channel = job.channel,
                                             .message_type = std::nullopt};
  const auto triples = chosen->extractor->extract(message, stop);
  if (triples.empty()) return {};

  auto local_id = storage::find_channel_message_local_id_by_server_id(*storage, job.server_id);
  const storage::TripleSource source{.subject_identity_id = std::nullopt,
                                     .source_message_id = local_id ? *local_id : std::nullopt,
                                     .subject_entity_hash = intelligence::sender_entity_hash(job.sender_email),
                                     .source_channel = job.channel,
                                     .sensitivity_tier = "Low",
                                     .created_at = job.received_at,
                                     .source_content_item_id = std::nullopt,
                                     .extractor = chosen->kind};
  const auto stats = VTRY(storage::store_relationship_triples(*storage, triples, source, *steps.clock));
  if (stats.inserted > 0 || stats.superseded > 0) {
    log::info(kTripleIngestTarget, "knowledge-graph triples stored",
              {log::text("server_id", job.server_id), log::display("stored", stats.inserted),
               log::display("superseded", stats.superseded), log::display("deduped", stats.duplicate),
               log::display("dropped_unknown", stats.unlisted_predicate),
               log::display("dropped_low_conf", stats.low_confidence), log::display("dropped_empty", stats.empty)});
  }
  return {};
}

}  // namespace

void process_triple_job(const TripleExtractionJob& job, const TripleWorkerSteps& steps, std::stop_token stop) {
  if (auto done = run_triple_job(job, steps, stop); !done) {
    log::warn(kTripleIngestTarget, "triple extraction dropped this message",
              {log::text("error", done.error().chain()), log::text("server_id", job.server_id)});
  }
}

TripleExtractionWorker::~TripleExtractionWorker() { stop(); }

bool TripleExtractionWorker::start(TripleWorkerSteps steps) {
  if (started_.exchange(true)) {
    log::debug(kTripleIngestTarget, "triple-extraction worker already started");
    return false;
  }
  task_ = base::OwnedTask("triple-worker", [this, steps = std::move(steps)](std::stop_token stop) {
    log::info(kTripleIngestTarget, "triple-extraction worker started");
    while (auto job = queue_.recv(stop)) process_triple_job(*job, steps, stop);
    if (!stop.stop_requested()) log::info(kTripleIngestTarget, "triple-extraction worker channel closed; exiting");
  });
  return true;
}

bool TripleExtractionWorker::enqueue(TripleExtractionJob job) {
  const std::string server_id = job.server_id;
  if (queue_.try_send(std::move(job))) return true;
  log::warn(kTripleIngestTarget, "triple-extraction queue full — dropping message",
            {log::text("server_id", server_id)});
  return false;
}

void TripleExtractionWorker::stop() {
  queue_.close();
  task_.stop();
}

void kg_enqueue_channel_message(TripleExtractionWorker&, TripleExtractionJob job) {
  log::debug(kTripleIngestTarget, "channel-message KG extraction disabled — not enqueuing (no cloud egress)",
             {log::text("server_id", job.server_id)});
}

}  // namespace vantlecor::inbound
