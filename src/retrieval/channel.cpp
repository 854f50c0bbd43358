#include "retrieval/channel.h"

#include <chrono>
#include <utility>

#include "base/log.h"
#include "base/text.h"
#include "storage/attention.h"
#include "storage/optimize.h"

namespace vantlecor::retrieval {

namespace {

constexpr std::string_view kChannelTarget = "vantlecor_desktop_lib::retrieval";
constexpr std::size_t kMinTermBytes = 3;
constexpr std::size_t kAttentionTextChars = 500;
constexpr std::chrono::seconds kRecentRead{691'200};    // 8 days
constexpr std::chrono::seconds kLatelyRead{2'678'400};  // 31 days

float channel_rank_score(std::size_t rank) { return 1.0f / (static_cast<float>(rank) + 60.0f); }

RetrievalCandidate memory_candidate(storage::ChannelMemoryRow& row, std::uint32_t rank, float factor) {
  const float base_score = channel_rank_score(rank);
  return RetrievalCandidate{
      .id = "channel-memory-" + row.server_memory_id,
      .source_type = "ChannelMemory",
      .title = row.topic_key ? std::move(*row.topic_key) : std::string("Channel Memory"),
      .timestamp = std::move(row.created_at),
      .text = std::move(row.content),
      .hits = {{"channel-memories-keyword", rank, base_score}},
      .source_id = std::move(row.server_memory_id),
      .origin = std::nullopt,
      .interruption_level = std::nullopt,
      .score = factor * base_score,
      .email = std::nullopt,
  };
}

std::string_view attention_kind(const storage::AttentionMessage& m) {
  if (m.reply_needed) return "ChannelReplyNeeded";
  if (m.waiting_on_user) return "ChannelWaitingOnUser";
  return "ChannelAttention";
}

RetrievalCandidate attention_candidate(storage::AttentionMessage& m, std::uint32_t rank) {
  const float score = channel_rank_score(rank);
  return RetrievalCandidate{
      .id = std::move(m.content_item_id),
      .source_type = std::string(attention_kind(m)),
      .title = m.title.empty() ? std::string("(no subject)") : std::move(m.title),
      .timestamp = std::move(m.timestamp),
      .text = std::string(base::first_chars(m.text, kAttentionTextChars)),
      .hits = {{"local-channel-attention", rank, score}},
      .source_id = std::nullopt,
      .origin = std::move(m.channel_type),
      .interruption_level = std::string(interruption_level_name(m.interruption_level)),
      .score = score,
      .email = std::nullopt,
  };
}

}  // namespace

std::vector<std::string> channel_memory_terms(std::string_view question) {
  std::vector<std::string> terms;
  for (std::string_view piece : base::split_at_non_alphanumeric(question)) {
    if (piece.size() >= kMinTermBytes) terms.push_back(base::to_lower(piece));
  }
  return terms;
}

float memory_access_boost(const storage::ChannelMemoryRow& row, base::SystemTime now) {
  if (!row.last_accessed_at) return 1.0f;
  const auto read_at = base::parse_rfc3339(*row.last_accessed_at);
  if (!read_at) return 1.0f;
  // Whole seconds, truncated toward zero; a read in the future counts as recent.
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - *read_at);
  if (row.access_count >= 3 && age < kRecentRead) return 1.15f;
  if (row.access_count >= 5 && age < kLatelyRead) return 1.1f;
  return 1.0f;
}

std::vector<RetrievalCandidate> retrieve_channel_memories(const VaultReads& reads, bool armed,
                                                          std::string_view question, bool exclude_sensitive,
                                                          const std::optional<TimeWindow>& window, std::uint32_t limit,
                                                          std::stop_token stop) {
  if (!armed) return {};
  auto complete = run_storage_step<bool>(
      *reads.pool, [storage = reads.storage] { return storage::sync_backfill_complete(storage); }, stop);
  if (!complete || !*complete || !**complete) return {};
  std::vector<std::string> terms = channel_memory_terms(question);
  if (terms.empty()) return {};

  std::optional<std::string> since = window ? window->min_timestamp : std::nullopt;
  std::optional<std::string> until = window ? window->max_timestamp : std::nullopt;
  using Rows = base::Result<std::vector<storage::ChannelMemoryRow>>;
  auto found = run_storage_step<Rows>(
      *reads.pool,
      [storage = reads.storage, terms = std::move(terms), exclude_sensitive, since = std::move(since),
       until = std::move(until), limit] {
        return storage::keyword_search_channel_memories(*storage, terms, exclude_sensitive, since, until, limit);
      },
      std::move(stop));
  if (!found || !*found || !**found) return {};

  std::vector<storage::ChannelMemoryRow>& rows = ***found;
  const base::SystemTime now = reads.clock->now();
  std::vector<RetrievalCandidate> out;
  out.reserve(rows.size());
  std::size_t boosted = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const float factor = memory_access_boost(rows[i], now);
    boosted += factor != 1.0f;
    out.push_back(memory_candidate(rows[i], static_cast<std::uint32_t>(i + 1), factor));
  }
  if (boosted > 0)
    log::debug(kChannelTarget, "retrieve_channel_memories: access-strengthening boost applied",
               {log::display("access_boost_applied", boosted), log::display("total", out.size())});
  return out;
}

std::string_view interruption_level_name(std::int64_t level) {
  if (level <= 0) return "Noise";
  switch (level) {
    case 1: return "Silent";
    case 2: return "Digest";
    case 3: return "FYI";
    case 4: return "Important";
    default: return "Urgent";
  }
}

std::vector<RetrievalCandidate> retrieve_channel_attention(const VaultReads& reads, bool armed,
                                                           const std::optional<TimeWindow>& window,
                                                           std::stop_token stop) {
  if (!armed || !window || !window->min_timestamp || !window->max_timestamp) return {};
  using Rows = base::Result<std::vector<storage::AttentionMessage>>;
  auto listed = run_storage_step<Rows>(
      *reads.pool,
      [storage = reads.storage, start = *window->min_timestamp, end = *window->max_timestamp] {
        return storage::list_attention_channel_messages_in_window(*storage, start, end);
      },
      std::move(stop));
  if (!listed) return {};
  auto rows = step_value(*listed, kChannelTarget, "retrieve_channel_attention: join error",
                         "retrieve_channel_attention: storage error, returning empty");
  if (!rows) return {};
  std::vector<RetrievalCandidate> out;
  out.reserve(rows->size());
  for (std::size_t i = 0; i < rows->size(); ++i)
    out.push_back(attention_candidate((*rows)[i], static_cast<std::uint32_t>(i + 1)));
  return out;
}

}  // namespace vantlecor::retrieval
