// The triple-extraction worker: channel messages queued for relationship facts, one at a time,
// each through cheap content gates, then the cloud relay (cloud AI on) or the local model
// (off), and the facts stored with the message's provenance. Logs to
// "vantlecor_desktop_lib::intelligence::ingest".
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "base/channel.h"
#include "base/result.h"
#include "base/task.h"
#include "inbound/cloud_settings.h"
#include "inference/cloud.h"
#include "inference/mod.h"

namespace vantlecor::net {
class HttpClient;
}
namespace vantlecor::storage {
struct Storage;
}

namespace vantlecor::inbound {

inline constexpr const char* kTripleIngestTarget = "vantlecor_desktop_lib::intelligence::ingest";
inline constexpr std::size_t kTripleQueueCapacity = 1000;
inline constexpr std::size_t kMinTripleBodyBytes = 150;

struct TripleExtractionJob {
  std::string server_id;
  std::string channel;
  std::string sender_email;
  std::string sender_name;  // empty when the message has none
  std::string subject;      // empty when none
  std::string body;
  std::string received_at;
};

// What the worker reads afresh for each job. `storage` and `cloud_settings` give nothing while
// no vault is mounted. `local_backend` is the local model's slot: left empty, no slot is
// registered; when set, it makes the backend ready (starting it when needed, on the measured
// device) or says why it cannot.
struct TripleWorkerSteps {
  std::function<std::shared_ptr<storage::Storage>()> storage;
  std::function<std::optional<CloudSettingsCopy>()> cloud_settings;
  std::function<base::Result<std::string>(std::string_view base_url)> valid_jwt;
  std::function<base::Result<std::shared_ptr<inference::InferenceBackend>>()> local_backend;
  // The relay's client for one job; empty: a cloud client with a 30 s limit.
  std::function<base::Result<std::shared_ptr<net::HttpClient>>()> relay_client;
  // How the relay reaches the cloud; empty resolver: the program's allowlist.
  inference::CloudCallOptions relay_options;
  base::Clock* clock = &base::real_clock();
};

// One job from the gates to the store; failures are logged, nothing is returned.
void process_triple_job(const TripleExtractionJob& job, const TripleWorkerSteps& steps, std::stop_token stop = {});

// The queue and its one worker task, which takes one job at a time. Any thread may enqueue (the
// channel has its own lock); `started_` lets one start win; `task_` is set by that start and
// stopped by stop() or the destructor.
class TripleExtractionWorker {
 public:
  TripleExtractionWorker() = default;
  ~TripleExtractionWorker();
  TripleExtractionWorker(const TripleExtractionWorker&) = delete;
  TripleExtractionWorker& operator=(const TripleExtractionWorker&) = delete;

  // Starts the worker task; a second call starts nothing and answers false.
  bool start(TripleWorkerSteps steps);
  // Queues a job; a full queue (1,000 jobs) drops it with a warning and answers false.
  bool enqueue(TripleExtractionJob job);
  // Closes the queue and waits for the task to end.
  void stop();

 private:
  base::Channel<TripleExtractionJob> queue_{kTripleQueueCapacity};
  std::atomic<bool> started_{false};
  base::OwnedTask task_;  // set once by the start that won
};

// The channel-message ingest's hand-off: extraction of channel messages is switched off, so
// the job is dropped (with a debug line) and nothing reaches the worker.
void kg_enqueue_channel_message(TripleExtractionWorker& worker, TripleExtractionJob job);

}  // namespace vantlecor::inbound
