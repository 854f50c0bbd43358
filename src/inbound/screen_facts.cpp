#include "inbound/screen_facts.h"

#include "base/log.h"
#include "inference/screen_facts.h"
#include "storage/fact_store.h"

namespace vantlecor::inbound {
namespace {

constexpr const char* kScreenFactTarget = "inbound::trace";

void fact_line(std::string_view message, std::initializer_list<log::Field> fields = {}) {
  log::info(kScreenFactTarget, message, fields);
}

}  // namespace

void relationship_fact_branch(const std::string& snippet, const std::string& app_name, const std::string& source_id,
                              const RelationshipFactSteps& steps) {
  fact_line("relationship_fact: branch entered — checking cloud screen gates");
  const auto settings = steps.cloud_settings ? steps.cloud_settings() : std::nullopt;
  if (!settings) {
    fact_line("relationship_fact: skipped — vault not mounted");
    return;
  }
  if (!settings->enabled) {
    fact_line("relationship_fact: skipped — Cloud AI is off");
    return;
  }
  const auto token = steps.stored_jwt ? steps.stored_jwt() : std::nullopt;
  if (!token) {
    fact_line("relationship_fact: skipped — no valid JWT (signed out?)");
    return;
  }
  fact_line("relationship_fact: gates ok — extracting via cloud");
  const auto facts = steps.extract
                         ? steps.extract(settings->api_base_url, *token, snippet, app_name)
                         : inference::extract_relationship_facts(settings->api_base_url, *token, snippet, app_name);
  if (facts.empty()) {
    fact_line("relationship_fact: cloud returned no triples for this snippet");
    return;
  }
  fact_line("relationship_fact: extracted triples, resolving + storing", {log::display("count", facts.size())});
  const auto storage = steps.storage ? steps.storage() : nullptr;
  if (!storage) {
    fact_line("relationship_fact: skipped — storage unavailable");
    return;
  }
  const auto stored =
      storage::resolve_capture_relationship_facts(*storage, source_id, facts, "ScreenCapture", *steps.clock);
  fact_line("relationship_fact: store complete", {log::display("stored", stored)});
}

}  // namespace vantlecor::inbound
