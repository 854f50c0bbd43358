// One segment of a chat capture read into dated turns by a model: the cloud with cloud
// credentials (the local model after a cloud failure), else the local model under a grammar.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "inbound/chat_turn_resolution.h"
#include "inference/cloud.h"
#include "inference/mod.h"

namespace vantlecor::inbound {

inline constexpr std::size_t kTurnSegmentBytes = 12000;

// The stored session token and the configured cloud base address.
struct CloudCredentials {
  std::string token;
  std::string base_url;
};

using LocalBackendSource = std::function<base::Result<std::shared_ptr<inference::InferenceBackend>>()>;

// How one extraction reaches the models; a default cloud_options goes through the program's
// allowlist and quota record.
struct TurnModelRoutes {
  std::optional<CloudCredentials> cloud;
  LocalBackendSource local;  // empty: no local backend
  inference::CloudCallOptions cloud_options{.timeout = inference::kCloudChatTimeout};
};

// The text sent for a segment: whole up to 12000 bytes, else its tail from the first character
// boundary at or after (length - 12000).
std::string_view turn_segment_tail(std::string_view segment);

// The reply budgets for a sent text of `length` bytes: max(length / 3, 512), plus 1024 on the
// cloud.
std::uint32_t local_turn_budget(std::size_t length);
std::uint32_t cloud_turn_budget(std::size_t length);

// The extraction prompt, the observation time first and the snippet last, in one pass.
std::string build_turns_prompt(const ObservationAnchor& anchor, std::string_view snippet);

// The grammar the local model's answer follows: {"messages": [turns]}, keys in order.
const std::string& turn_grammar();

// The cloud route: the turns, or "extract_turns_cloud: stream open failed", "… stream error" or
// "… JSON parse failed" with its cause.
base::Result<std::vector<CapturedTurn>> extract_turns_cloud(const CloudCredentials& cloud,
                                                            const inference::CloudCallOptions& options,
                                                            std::string_view segment, const ObservationAnchor& anchor,
                                                            const std::vector<std::string>& owner_names);

// The local route: the turns, none on any failure (a failed completion or an unreadable answer
// with one warn line).
std::vector<CapturedTurn> extract_turns(const LocalBackendSource& local, std::string_view segment,
                                        const ObservationAnchor& anchor, const std::vector<std::string>& owner_names);

// The route selector; never fails.
std::vector<CapturedTurn> extract_segment_turns(std::string_view segment, const ObservationAnchor& anchor,
                                                const std::vector<std::string>& owner_names,
                                                const TurnModelRoutes& routes);

}  // namespace vantlecor::inbound
