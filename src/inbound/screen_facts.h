// The relationship-fact branch of a capture: when the capture's text fired the
// "relationship_fact" detector, its new text goes to the cloud (cloud AI on, a stored session)
// and the facts that come back are stored against the capture's content item. Info lines to
// "inbound::trace".
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "inbound/cloud_settings.h"
#include "intelligence/triples.h"

namespace vantlecor::storage {
struct Storage;
}

namespace vantlecor::inbound {

// What the branch reads for one capture. `cloud_settings` and `storage` give nothing while no
// vault is mounted; `stored_jwt` the session token as stored (never refreshed here), none when
// signed out. `extract` asks the cloud; empty: the program's screen-extract call.
struct RelationshipFactSteps {
  std::function<std::optional<CloudSettingsCopy>()> cloud_settings;
  std::function<std::optional<std::string>()> stored_jwt;
  std::function<std::shared_ptr<storage::Storage>()> storage;
  std::function<std::vector<intelligence::RelationshipTripleWire>(std::string_view base_url, std::string_view token,
                                                                  std::string_view snippet, std::string_view app_name)>
      extract;
  base::Clock* clock = &base::real_clock();
};

// The branch for one capture, run on a task of its own (it blocks on the cloud and the
// database); `source_id` is the capture's content-item source id. Never fails.
void relationship_fact_branch(const std::string& snippet, const std::string& app_name, const std::string& source_id,
                              const RelationshipFactSteps& steps);

}  // namespace vantlecor::inbound
