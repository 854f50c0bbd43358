#include "retrieval/structured.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <utility>

#include "base/log.h"
#include "base/text.h"
#include "retrieval/steps.h"
#include "storage/assistant_notes.h"
#include "storage/channel_messages.h"
#include "storage/message_queues.h"
#include "storage/query_rows.h"

namespace vantlecor::retrieval {

namespace {

using plan::DataType;
using plan::MessageDirection;
using plan::QueryIntent;

constexpr std::array<std::string_view, 11> kPronouns = {"he",   "she",  "it",   "him",   "her",   "his",
                                                        "hers", "they", "them", "their", "theirs"};
constexpr std::size_t kLeadingRows = 12;
constexpr std::size_t kMessageTextChars = 2000;

enum class Mode { Rows, Count, ExistsRows };

std::string_view mode_name(Mode m) {
  switch (m) {
    case Mode::Rows: return "Rows";
    case Mode::Count: return "Count";
    case Mode::ExistsRows: return "ExistsRows";
  }
  return "Rows";
}

bool has_type(const plan::StructuredPlan& p, DataType t) {
  return std::ranges::find(p.data_types, t) != p.data_types.end();
}

// The value of a read run on the pool; none when it failed, raised or the caller stopped.
template <class T>
std::optional<T> quiet_read(const VaultReads& reads, std::move_only_function<base::Result<T>()> read,
                            std::stop_token stop) {
  auto outcome = run_storage_step<base::Result<T>>(*reads.pool, std::move(read), std::move(stop));
  if (!outcome || !*outcome || !**outcome) return std::nullopt;
  return std::move(***outcome);
}

std::uint32_t row_limit(const plan::StructuredPlan& p) {
  std::uint32_t limit = 0;
  switch (p.intent) {
    case QueryIntent::Exists: limit = 5; break;
    case QueryIntent::List: limit = std::min<std::uint32_t>(p.limit.value_or(50), 200); break;
    default: limit = std::min<std::uint32_t>(p.limit.value_or(5), 50); break;
  }
  return std::max<std::uint32_t>(limit, 1);
}

RetrievalCandidate answer(std::string_view kind, std::string text) {
  RetrievalCandidate c;
  c.id = "structured:" + std::string(kind);
  c.source_type = "StructuredAnswer";
  c.text = std::move(text);
  c.hits.push_back({.retriever = "structured-" + std::string(kind), .rank = 1, .score = 1.0f});
  c.score = 1.0f;
  return c;
}

RetrievalCandidate message_candidate(storage::RecentChannelMessage& row) {
  RetrievalCandidate c;
  c.id = std::move(row.content_item_id);
  c.source_type = std::move(row.source_type);
  c.title = row.title.empty() ? "(no subject)" : std::move(row.title);
  c.timestamp = std::move(row.timestamp);
  c.text = std::string(base::first_chars(row.text, kMessageTextChars));
  c.hits.push_back({.retriever = "structured-recency"});
  if (!row.sender.empty()) c.source_id = row.sender;
  if (!row.channel_type.empty()) c.origin = std::move(row.channel_type);
  return c;
}

RetrievalCandidate captured_candidate(storage::CapturedMessageRow& row) {
  RetrievalCandidate c;
  c.id = "captured:" + row.thread_key + ":" + row.content_time;
  c.source_type = "CapturedMessage";
  c.title = row.sender;
  c.timestamp = row.content_time;
  c.text = (row.from_user ? std::string("You") : row.sender) + ": " + row.text;
  c.hits.push_back({.retriever = "structured-captured"});
  c.source_id = std::move(row.sender);
  c.origin = std::move(row.app_name);
  return c;
}

std::string count_sentence(std::int64_t n, const std::optional<std::string>& direction, bool email_only) {
  std::string d;
  if (direction == "inbound") d = "received ";
  if (direction == "outbound") d = "sent ";
  return "Deterministic count from the vault: " + std::to_string(n) + " " + d + (email_only ? "email" : "message") +
         (n == 1 ? "" : "s") + " match this query.";
}

}  // namespace

std::string collapse_whitespace(std::string_view text) { return base::to_lower(base::collapse_white_space(text)); }

std::vector<RetrievalCandidate> structured_count_messages(const plan::StructuredPlan& given, const VaultReads& reads,
                                                          const std::optional<TimeWindow>& window,
                                                          std::stop_token stop) {
  std::vector<std::string> channel_types;
  plan::StructuredPlan p = given;
  if (given.party) {
    channel_types = quiet_read<std::vector<std::string>>(
                        reads, [s = reads.storage] { return storage::distinct_channel_types(*s); }, stop)
                        .value_or(std::vector<std::string>{});
    auto alias = quiet_read<std::optional<std::string>>(
        reads,
        [s = reads.storage, name = given.party->name_or_email] { return storage::resolve_person_nickname(*s, name); },
        stop);
    if (alias && *alias) p.party->name_or_email = **alias;
  }
  if (stop.stop_requested()) return {};

  std::optional<std::string> party;
  if (p.party) {
    const std::string_view trimmed = base::trim_unicode(p.party->name_or_email);
    const std::string lowered = base::to_lower(trimmed);
    if (!trimmed.empty() && std::ranges::find(kPronouns, lowered) == kPronouns.end()) party = std::string(trimmed);
  }
  const bool intent_qualifies = p.intent == QueryIntent::Lookup || p.intent == QueryIntent::Recency ||
                                p.intent == QueryIntent::Count || p.intent == QueryIntent::Exists ||
                                p.intent == QueryIntent::List;
  const bool message_kinds = has_type(p, DataType::Email) || has_type(p, DataType::ChannelMessage);
  const bool recap = p.focus == plan::PlanFocus::ActivityRecap;
  if (!party && !(intent_qualifies && (p.direction != MessageDirection::Any || (message_kinds && !recap)))) return {};

  storage::MessageCountFilter filter;
  if (p.direction == MessageDirection::Sent) filter.direction = "outbound";
  if (p.direction == MessageDirection::Received) filter.direction = "inbound";
  std::optional<std::string> channel;
  if (party) {
    for (const auto& type : channel_types) {
      if (base::ascii_iequals(type, *party)) channel = base::to_lower(*party);
    }
    if (channel) {
      filter.channel_type = channel;
    } else {
      filter.party_pattern = "%" + storage::escape_like(base::to_lower(*party)) + "%";
      filter.party_role = p.party->role == plan::PartyRole::To ? "to" : "from";
    }
  }
  const bool email_only = has_type(p, DataType::Email) && !channel;
  if (email_only) filter.source_type = "ChannelEmail";
  if (window) {
    filter.since = window->min_timestamp;
    filter.before = window->max_timestamp;
  }
  const std::uint32_t limit = row_limit(p);
  const Mode mode = p.intent == QueryIntent::Count    ? Mode::Count
                    : p.intent == QueryIntent::Exists ? Mode::ExistsRows
                                                      : Mode::Rows;
  log::info(kRetrievalTarget, "structured retriever: firing",
            {log::display("mode", mode_name(mode)), log::text("direction", filter.direction.value_or("any")),
             log::display("email_only", email_only), log::display("has_party", filter.party_pattern.has_value()),
             log::text("channel", channel.value_or("")), log::display("limit", limit)});

  if (mode == Mode::Count) {
    auto n = quiet_read<std::int64_t>(
        reads, [s = reads.storage, filter] { return storage::count_channel_messages(*s, filter); }, stop);
    if (!n) return {};
    log::info(kRetrievalTarget, "structured retriever: count result", {log::display("count", *n)});
    return {answer("count", count_sentence(*n, filter.direction, email_only))};
  }

  auto listed = run_storage_step<base::Result<std::vector<storage::RecentChannelMessage>>>(
      *reads.pool, [s = reads.storage, filter, limit] { return storage::recent_channel_messages(*s, filter, limit); },
      stop);
  if (!listed) return {};
  auto rows =
      step_value(*listed, kRetrievalTarget, "structured retriever: join error", "structured retriever: storage error");
  if (!rows) return {};

  std::vector<storage::CapturedMessageRow> captured;
  if (!channel && !(email_only && !filter.party_pattern)) {
    storage::CapturedMessageFilter cf{.since = filter.since, .until = filter.before};
    if (filter.direction) {
      cf.from_user = *filter.direction == "outbound";
    } else if (filter.party_role) {
      cf.from_user = *filter.party_role == "to";
    }
    (filter.party_role == "to" ? cf.thread_pattern : cf.sender_pattern) = filter.party_pattern;
    captured =
        quiet_read<std::vector<storage::CapturedMessageRow>>(
            reads, [s = reads.storage, cf, limit] { return storage::query_captured_messages(*s, cf, limit); }, stop)
            .value_or(std::vector<storage::CapturedMessageRow>{});
  }
  log::info(kRetrievalTarget, "structured retriever: rows fetched",
            {log::display("channel_rows", rows->size()), log::display("captured_turns", captured.size())});
  if (rows->empty() && captured.empty()) {
    if (mode == Mode::ExistsRows)
      return {answer("exists-none", "Deterministic check of the vault: no messages match this query.")};
    return {};
  }

  std::set<std::pair<std::string, std::string>> seen;
  std::vector<RetrievalCandidate> out;
  for (auto& row : *rows) {
    seen.emplace(collapse_whitespace(row.sender), collapse_whitespace(row.text));
    out.push_back(message_candidate(row));
  }
  for (auto& row : captured) {
    if (seen.contains({collapse_whitespace(row.sender), collapse_whitespace(row.text)})) continue;
    out.push_back(captured_candidate(row));
  }
  std::ranges::stable_sort(
      out, [](const RetrievalCandidate& a, const RetrievalCandidate& b) { return a.timestamp > b.timestamp; });
  if (out.size() > limit) out.resize(limit);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const float score = 1.0f - 0.01f * static_cast<float>(i);
    out[i].score = score;
    out[i].hits.front().rank = static_cast<std::uint32_t>(i + 1);
    out[i].hits.front().score = score;
  }
  return out;
}

std::vector<RetrievalCandidate> structured_retrieve(std::vector<RetrievalCandidate> pool,
                                                    const plan::StructuredPlan& plan, const VaultReads& reads,
                                                    const std::optional<TimeWindow>& window, std::stop_token stop) {
  std::vector<RetrievalCandidate> rows = structured_count_messages(plan, reads, window, std::move(stop));
  if (rows.empty()) return pool;
  std::set<std::string_view> ids;
  for (const auto& r : rows) ids.insert(r.id);
  const bool drop_captures = plan.intent == QueryIntent::Recency && plan.party.has_value();
  std::erase_if(pool, [&](const RetrievalCandidate& c) {
    return ids.contains(c.id) || (drop_captures && c.source_type == "ScreenCapture");
  });
  std::vector<RetrievalCandidate> out;
  out.reserve(rows.size() + pool.size());
  const std::size_t leading = std::min(rows.size(), kLeadingRows);
  for (std::size_t i = 0; i < leading; ++i) out.push_back(std::move(rows[i]));
  for (auto& c : pool) out.push_back(std::move(c));
  if (rows.size() > kLeadingRows) {
    log::debug(kRetrievalTarget, "structured retriever: demoted overflow rows behind the ranked pool",
               {log::display("leading", kLeadingRows), log::display("demoted", rows.size() - kLeadingRows)});
    for (std::size_t i = kLeadingRows; i < rows.size(); ++i) out.push_back(std::move(rows[i]));
  }
  return out;
}

}  // namespace vantlecor::retrieval
