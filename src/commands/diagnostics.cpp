// The privacy and diagnostics commands: counting and deleting the user's stored data by class
// and time window, paging through the screen activity log and removing single entries, and
// the screen pipeline's counters. Signed out, they answer empty (zeros, [] or null).
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "base/time.h"
#include "commands/call.h"
#include "commands/families.h"
#include "commands/guarded.h"
#include "commands/json_numbers.h"
#include "inbound/pipeline.h"
#include "screenshots/frames_delete.h"
#include "storage/privacy_window.h"
#include "storage/screen_audit.h"
#include "vault/paths.h"
#include "vault/registry.h"

namespace vantlecor::commands {

namespace {

constexpr const char* kDiagnosticsTarget = "vantlecor_desktop_lib::commands::diagnostics";
constexpr std::int64_t kActivityPageCap = 1000;

// The scope's classes in their order, the JSON key and the field of each.
struct ScopeClass {
  std::string_view key;
  bool storage::PrivacyDeleteScope::*flag;
  std::uint64_t storage::PrivacyCounts::*count;
  bool required;
};
constexpr std::array<ScopeClass, 6> kScopeClasses{{
    {"screen_captures", &storage::PrivacyDeleteScope::screen_captures, &storage::PrivacyCounts::screen_captures, true},
    {"screen_images", &storage::PrivacyDeleteScope::screen_images, &storage::PrivacyCounts::screen_images, false},
    {"activity_log", &storage::PrivacyDeleteScope::activity_log, &storage::PrivacyCounts::activity_log, true},
    {"meetings", &storage::PrivacyDeleteScope::meetings, &storage::PrivacyCounts::meetings, true},
    {"channel_messages", &storage::PrivacyDeleteScope::channel_messages, &storage::PrivacyCounts::channel_messages,
     true},
    {"documents", &storage::PrivacyDeleteScope::documents, &storage::PrivacyCounts::documents, true},
}};

// An object of the six keys (screen_images optional, unknown keys ignored) or an array of
// exactly six booleans in class order.
base::Result<storage::PrivacyDeleteScope> read_scope(const Json& value) {
  storage::PrivacyDeleteScope scope;
  if (value.is_array()) {
    if (value.size() != kScopeClasses.size()) {
      return base::fail(fmt::format("invalid length {}, expected an array of 6 booleans", value.size()));
    }
    for (std::size_t i = 0; i < kScopeClasses.size(); ++i) {
      if (!value[i].is_boolean())
        return base::fail(fmt::format("invalid type: {}, expected a boolean", value[i].type_name()));
      scope.*(kScopeClasses[i].flag) = value[i].get<bool>();
    }
    return scope;
  }
  if (!value.is_object()) {
    return base::fail(
        fmt::format("invalid type: {}, expected a scope object or an array of 6 booleans", value.type_name()));
  }
  for (const ScopeClass& c : kScopeClasses) {
    auto it = value.find(c.key);
    if (it == value.end()) {
      if (c.required) return base::fail(fmt::format("missing field `{}`", c.key));
      continue;
    }
    if (!it->is_boolean()) {
      return base::fail(fmt::format("invalid type for `{}`: {}, expected a boolean", c.key, it->type_name()));
    }
    scope.*(c.flag) = it->get<bool>();
  }
  return scope;
}

Json counts_json(const storage::PrivacyCounts& counts) {
  Json out = Json::object();
  for (const ScopeClass& c : kScopeClasses) out[std::string(c.key)] = counts.*(c.count);
  return out;
}

// A window bound read as RFC 3339 (with an offset) and written as the same instant in UTC,
// "+00:00", a fraction only when it is not zero. The error is the parser's.
base::Result<std::string> utc_bound(std::string_view text) {
  const base::SystemTime at = VTRY(base::parse_rfc3339(text));
  return base::format_rfc3339(at, base::Fraction::Auto, base::Zone::Colon);
}

// A privacy bound: trimmed, empty as none; "invalid timestamp '{input}': {reason}".
base::Result<std::optional<std::string>> privacy_bound(const std::optional<std::string>& input) {
  if (!input) return std::optional<std::string>{};
  const std::string_view trimmed = base::trim_unicode(*input);
  if (trimmed.empty()) return std::optional<std::string>{};
  auto bound = utc_bound(trimmed);
  if (!bound) return base::fail(fmt::format("invalid timestamp '{}': {}", *input, bound.error().message));
  return std::optional<std::string>(std::move(*bound));
}

// What both privacy commands decode, in their order.
struct PrivacyArgs {
  storage::PrivacyDeleteScope scope;
  std::optional<std::string> since;
  std::optional<std::string> until;
};
base::Result<PrivacyArgs> privacy_args(Call& call) {
  PrivacyArgs args;
  args.scope = VTRY(call.arg_read<storage::PrivacyDeleteScope>("scope", read_scope));
  args.since = VTRY(call.opt<std::string>("since"));
  args.until = VTRY(call.opt<std::string>("until"));
  return args;
}

base::Result<storage::PrivacyWindow> privacy_window(const PrivacyArgs& args) {
  storage::PrivacyWindow window;
  window.since = VTRY(privacy_bound(args.since));
  window.until = VTRY(privacy_bound(args.until));
  return window;
}

// What both privacy commands share: the arguments decoded, all zeros while signed out (the
// bounds unread), then the bounds normalised and `work` run on the mounted vault.
template <class Work>
Answer with_privacy_window(Call& call, Work work) {
  const PrivacyArgs args = VTRY(privacy_args(call));
  auto registry = VTRY(call.state<vault::VaultRegistry>("registry"));
  auto storage = vault::vault_storage(*registry);
  if (!storage) return counts_json({});
  const storage::PrivacyWindow window = VTRY(privacy_window(args));
  return answer_guarded([&]() -> Answer { return work(*registry, *storage, args.scope, window); });
}

Answer count_privacy_data(Call& call) {
  return with_privacy_window(
      call,
      [](const vault::VaultRegistry& registry, storage::Storage& storage, const storage::PrivacyDeleteScope& scope,
         const storage::PrivacyWindow& window) -> Answer {
        storage::PrivacyCounts counts = VTRY(storage::privacy_bulk_count(storage, scope, window));
        if (scope.screen_images) {
          if (auto frames = vault::vault_frames_db(registry)) {
            auto n = screenshots::count_frames_in_range(*frames, window.since, window.until);
            if (n) {
              counts.screen_images = *n;
            } else {
              log::warn(kDiagnosticsTarget, "privacy count: screen images could not be counted",
                        {log::text("error", n.error().chain())});
            }
          }
        }
        return counts_json(counts);
      });
}

Answer delete_privacy_data(Call& call) {
  return with_privacy_window(
      call,
      [](const vault::VaultRegistry& registry, storage::Storage& storage, const storage::PrivacyDeleteScope& scope,
         const storage::PrivacyWindow& window) -> Answer {
        storage::PrivacyCounts counts = VTRY(storage::privacy_bulk_delete(storage, scope, window));
        if (!scope.screen_images) return counts_json(counts);
        const auto user = vault::vault_active_user(registry);
        const auto frames = vault::vault_frames_db(registry);
        if (!user || !frames) return counts_json(counts);
        // The storage deletions above stand; a failure here is still the user's to know.
        auto deleted = [&]() -> base::Result<std::uint64_t> {
          const vault::VaultPaths paths = VTRY(vault::vault_paths(*user));
          return screenshots::delete_frames_in_range(paths.dir, *frames, window.since, window.until);
        }();
        if (!deleted) {
          log::warn(kDiagnosticsTarget, "privacy delete: screen frames could not be deleted",
                    {log::text("error", deleted.error().chain())});
          return base::fail(base::Error::wrap("screen images", deleted.error()));
        }
        counts.screen_images = *deleted;
        if (*deleted > 0) {
          log::info(kDiagnosticsTarget, "privacy delete: removed screen frames in window",
                    {log::display("frames", *deleted)});
        }
        return counts_json(counts);
      });
}

// A JSON column read leniently: an array of strings, else [].
Json string_array_or_empty(const std::string& text) {
  auto parsed = base::parse_json(text);
  if (!parsed || !parsed->is_array()) return Json::array();
  if (!std::ranges::all_of(*parsed, [](const Json& v) { return v.is_string(); })) return Json::array();
  return std::move(*parsed);
}

Json activity_row_json(const storage::ScreenAuditRow& row) {
  Json action = nullptr;
  if (row.action_taken_json) {
    if (auto parsed = base::parse_json(*row.action_taken_json)) action = std::move(*parsed);
  }
  return Json{{"id", row.id},
              {"timestamp", row.timestamp},
              {"app_name", row.app_name},
              {"window_title", row.window_title},
              {"category", row.category},
              {"snippet", row.snippet},
              {"detectors_evaluated", string_array_or_empty(row.detectors_evaluated_json)},
              {"detectors_fired", string_array_or_empty(row.detectors_fired_json)},
              {"action_taken", std::move(action)},
              {"created_at", row.created_at}};
}

Answer get_screen_activity(Call& call) {
  const std::uint32_t limit = VTRY(call.arg_read<std::uint32_t>("limit", read_u32));
  const std::uint32_t offset = VTRY(call.arg_read<std::uint32_t>("offset", read_u32));
  const auto since_text = VTRY(call.opt<std::string>("since"));
  auto registry = VTRY(call.state<vault::VaultRegistry>("registry"));
  auto storage = vault::vault_storage(*registry);
  if (!storage) return Json::array();
  std::optional<std::string> since;
  if (since_text) {
    auto bound = utc_bound(*since_text);
    if (!bound) return base::fail("invalid since timestamp: " + bound.error().message);
    since = std::move(*bound);
  }
  const std::int64_t capped = std::min<std::int64_t>(limit, kActivityPageCap);
  return answer_guarded([&]() -> Answer {
    Json out = Json::array();
    for (const auto& row : VTRY(storage::list_audit_log_since(*storage, since, capped, offset)))
      out.push_back(activity_row_json(row));
    return out;
  });
}

Answer delete_screen_activity_row(Call& call) {
  const std::int64_t id = VTRY(call.arg<std::int64_t>("id"));
  auto registry = VTRY(call.state<vault::VaultRegistry>("registry"));
  auto storage = vault::vault_storage(*registry);
  if (!storage) return nullptr;
  return answer_guarded([&]() -> Answer {
    VTRY(storage::delete_audit_log_row(*storage, id));
    return nullptr;
  });
}

Json counts_object(const inbound::NamedCounts& counts) {
  Json out = Json::object();
  for (const auto& [name, n] : counts) out[name] = n;
  return out;
}

// The pipeline's counters: the maps copied one at a time, then the totals, each read alone.
Answer screen_as_channel_report(Call& call) {
  auto pipeline = VTRY(call.state<inbound::InboundPipeline>("pipeline"));
  inbound::ScreenChannelStats& s = pipeline->stats;
  Json by_category = counts_object(inbound::copy_counts(s.by_category));
  Json matches = counts_object(inbound::copy_counts(s.detector_matches));
  Json drops = counts_object(inbound::copy_counts(s.detector_dedup_drops));
  return Json{{"captures_seen", s.captures_seen.load()},
              {"captures_skipped_locked_off", s.captures_skipped_locked_off.load()},
              {"captures_skipped_no_title", s.captures_skipped_no_title.load()},
              {"deltas_computed", s.deltas_computed.load()},
              {"deltas_full_replacement", s.deltas_full_replacement.load()},
              {"deltas_with_appended_text", s.deltas_with_appended_text.load()},
              {"deltas_empty", s.deltas_empty.load()},
              {"by_category", std::move(by_category)},
              {"detector_matches", std::move(matches)},
              {"detector_dedup_drops", std::move(drops)}};
}

}  // namespace

void register_diagnostics_commands(CommandRegistry& r) {
  r.add("count_privacy_data", count_privacy_data);
  r.add("delete_privacy_data", delete_privacy_data);
  r.add("get_screen_activity", get_screen_activity);
  r.add("delete_screen_activity_row", delete_screen_activity_row);
  r.add("screen_as_channel_report", screen_as_channel_report);
}

}  // namespace vantlecor::commands
