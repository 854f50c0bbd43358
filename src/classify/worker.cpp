#include "classify/worker.h"

#include <algorithm>
#include <utility>

#include "base/log.h"
#include "base/text.h"
#include "classify/act.h"
#include "classify/pool.h"
#include "classify/prompts.h"
#include "classify/request.h"
#include "config/cloud_ai.h"
#include "platform/power.h"
#include "storage/message_queues.h"
#include "storage/sender_address.h"
#include "vault/registry.h"
#include "vault/settings_handle.h"

namespace vantlecor::classify {
namespace {

// What a pass decides once, at its start.
struct PassSettings {
  std::string base_url;
  bool use_cloud = false;
  std::optional<std::string> token;
  std::string system_prompt;
  std::optional<std::string> outbound_prompt;
};

std::string prompt_text(const ClassifierEnv& env, std::string_view key, const PassSettings& pass,
                        std::string_view default_text) {
  if (!env.prompts) return std::string(default_text);
  return env.prompts(key, pass.base_url, pass.token, default_text);
}

bool cloud_ai_on(const ClassifierEnv& env) {
  return env.cloud_ai_enabled ? env.cloud_ai_enabled() : config::CLOUD_AI_ENABLED.load();
}

ModelAnswer ask_model(const ClassifierEnv& env, const PassSettings& pass, std::string_view prompt,
                      std::string_view prompt_id, const storage::PendingClassificationMessage& row,
                      std::stop_token stop) {
  const MessageForClassification message = message_for_classification(row);
  if (!pass.use_cloud) return classify_via_local(env.local_backend, prompt, message, std::move(stop));
  // Signed out of the cloud: nothing can be asked, and nothing is counted against the message.
  if (!pass.token) return ModelAnswer::unavailable();
  CloudCall call{
      .start = env.cloud_chat,
      .cloud_ai_enabled = [&env] { return cloud_ai_on(env); },
      .base_url = pass.base_url,
      .session_token = *pass.token,
  };
  return classify_via_cloud(call, prompt, prompt_id, message, std::move(stop));
}

struct RowAnswer {
  ModelAnswer answer;
  bool prefiltered = false;
};

RowAnswer classify_row(const ClassifierEnv& env, const PassSettings& pass,
                       const storage::PendingClassificationMessage& row, std::stop_token stop) {
  if (is_sent_direction(row.direction)) {
    if (base::trim_unicode(row.text).empty()) return {ModelAnswer::failed()};
    return {ask_model(env, pass, *pass.outbound_prompt, kOutboundCommitmentsPromptId, row, std::move(stop))};
  }
  if (storage::is_bulk_message(row.sender_address, row.text) && !has_security_alert(row.title, row.text)) {
    return {{.classification = bulk_prefilter_classification()}, true};
  }
  return {ask_model(env, pass, pass.system_prompt, kClassifierSystemPromptId, row, std::move(stop))};
}

}  // namespace

base::Result<TickReport> classify_drain_tick(const ClassifierEnv& env, std::stop_token stop) {
  TickReport report;
  if (!env.registry) return report;
  const std::optional<vault::MountedVault> mounted = vault::vault_active_snapshot(*env.registry);
  if (!mounted || !mounted->storage) return report;
  storage::Storage& storage = *mounted->storage;

  auto listed = on_blocking_pool(
      [&storage] { return storage::list_messages_pending_classification(storage, kClassifyBatchSize); });
  if (!listed) return base::fail(std::string("list_messages_pending_classification task failed"));
  if (!*listed) return base::fail(std::move(*listed).error());
  const std::vector<storage::PendingClassificationMessage> rows = std::move(**listed);
  report.vault = true;
  report.listed = rows.size();
  if (rows.empty()) return report;

  PassSettings pass;
  bool analysis_allowed = false;
  if (mounted->config) {
    mounted->config->read([&](const config::Config& c) {
      pass.base_url = c.cloud_inference.api_base_url;
      analysis_allowed = c.cloud_message_analysis;
    });
  }
  pass.use_cloud = analysis_allowed && cloud_ai_on(env);
  if (pass.use_cloud && env.session_token) {
    if (auto token = env.session_token(pass.base_url)) pass.token = std::move(*token);
  }
  pass.system_prompt = prompt_text(env, kClassifierSystemPromptId, pass, kClassifierSystemPrompt);
  const bool any_sent = std::ranges::any_of(
      rows, [](const storage::PendingClassificationMessage& r) { return is_sent_direction(r.direction); });
  if (any_sent) pass.outbound_prompt = prompt_text(env, kOutboundCommitmentsPromptId, pass, kOutboundCommitmentsPrompt);

  const ActContext act{
      .storage = storage,
      .clock = env.clock != nullptr ? *env.clock : base::real_clock(),
      .urgent =
          {
              .shell = env.shell,
              .cascade = env.cascade ? env.cascade() : nullptr,
              .spawn = env.spawn,
              .clock = env.clock,
              .in_flight = env.escalation_flag,
          },
  };
  bool told_no_model = false;
  for (const storage::PendingClassificationMessage& row : rows) {
    if (stop.stop_requested()) break;
    auto [answer, prefiltered] = classify_row(env, pass, row, stop);
    if (answer.no_model) {
      ++report.left_pending;
      if (!told_no_model) {
        log::debug(kClassifyTarget, "classify: no model available — leaving messages pending");
        told_no_model = true;
      }
      continue;
    }
    if (!answer.classification) {
      ++report.failed;
      on_blocking_pool([&storage, &row] { return storage::record_classification_failure(storage, row.server_id); });
      continue;
    }
    ++(prefiltered ? report.prefiltered : report.classified);
    if (is_sent_direction(row.direction)) {
      act_on_sent_message(act, row, *answer.classification);
    } else if (auto urgent = act_on_received_message(act, row, *answer.classification)) {
      report.urgent.push_back(*urgent);
    }
  }
  return report;
}

void classifier_worker_loop(const ClassifierEnv& env, std::stop_token stop) {
  base::Clock& clock = env.clock != nullptr ? *env.clock : base::real_clock();
  if (!clock.sleep_for(kClassifyFirstPass, stop)) return;
  while (true) {
    if (auto done = classify_drain_tick(env, stop); !done) {
      log::debug(kClassifyTarget, "classify drain tick error", {log::text("error", done.error().chain())});
    }
    const bool on_battery = env.on_battery ? env.on_battery() : platform::is_on_battery();
    if (!clock.sleep_for(on_battery ? kClassifyBatteryInterval : kClassifyInterval, stop)) return;
  }
}

}  // namespace vantlecor::classify
