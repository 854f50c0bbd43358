#include "retrieval/router.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <utility>

#include "base/log.h"
#include "base/text.h"
#include "base/time.h"
#include "retrieval/activity.h"
#include "retrieval/calendar.h"
#include "retrieval/channel.h"
#include "retrieval/code_repo.h"
#include "retrieval/entity_captures.h"
#include "retrieval/focus.h"
#include "retrieval/graph_stream.h"
#include "retrieval/hybrid.h"
#include "retrieval/meetings.h"
#include "retrieval/surfaces.h"
#include "retrieval/vault_reads.h"
#include "retrieval/window_activity.h"
#include "retrieval/windows.h"
#include "retrieval/words.h"

namespace vantlecor::retrieval {

namespace {

constexpr std::chrono::seconds kPastWindow{2'592'000};  // 30 days
constexpr std::string_view kWidenedSuffix = "+widened-to-day";

constexpr std::array<std::string_view, 13> kMeetingWords = {
    "meeting", "meetings",   "stand-up",   "standup", "stand up",  "transcript", "huddle",
    "1:1",     "one-on-one", "one on one", "my call", "last call", "recent call"};

bool has_bounds(const std::optional<TimeWindow>& window) {
  return window && (window->min_timestamp || window->max_timestamp);
}

bool has_types(const std::optional<std::vector<std::string>>& types) { return types && !types->empty(); }

bool types_allow(const std::optional<std::vector<std::string>>& types, std::string_view type) {
  return !has_types(types) || std::ranges::find(*types, type) != types->end();
}

bool names_a_meeting(std::string_view query) {
  const std::string lowered = base::to_lower(query);
  return std::ranges::any_of(kMeetingWords, [&](std::string_view w) { return lowered.find(w) != std::string::npos; });
}

std::string now_text_of(base::SystemTime t) { return base::format_rfc3339(t, base::Fraction::Auto, base::Zone::Colon); }

HybridSources hybrid_sources(const RetrievalSources& s) {
  return {.storage = s.storage,
          .embedder = s.embedder,
          .vector_index_available = s.vector_index_available,
          .pool = s.pool,
          .clock = s.clock};
}

void mark_widened(std::vector<RetrievalCandidate>& list) {
  for (auto& c : list) {
    for (auto& h : c.hits) h.retriever += kWidenedSuffix;
  }
}

std::string window_debug(const std::optional<TimeWindow>& w) {
  if (!w) return "None";
  return "Some(TimeWindow { min_timestamp: " + w->min_timestamp.value_or("None") +
         ", max_timestamp: " + w->max_timestamp.value_or("None") + " })";
}

}  // namespace

StorageSources storage_sources(const RetrievalSources& s) {
  return {.storage = s.storage, .steps = s.steps, .clock = s.clock};
}

VaultReads vault_reads(const RetrievalSources& s) { return {.storage = s.storage, .pool = s.pool, .clock = s.clock}; }

RetrieverArming arm_retrievers(const RetrievalRequest& request, base::SystemTime now) {
  RetrieverArming a;
  const bool window = has_bounds(request.time_window);
  const bool secondary = request.secondary;
  const auto& types = request.data_types;
  a.broad_mode = window;
  a.per_retriever = window ? 50 : 25;
  a.now_text = now_text_of(now);
  a.is_future_window =
      request.time_window && request.time_window->min_timestamp && *request.time_window->min_timestamp > a.now_text;
  if (request.time_window || has_types(types)) {
    a.hybrid_filter =
        storage::SearchFilter{.source_types = types,
                              .min_timestamp = request.time_window ? request.time_window->min_timestamp : std::nullopt,
                              .max_timestamp = request.time_window ? request.time_window->max_timestamp : std::nullopt};
  }
  if (a.is_future_window) {
    a.past_filter = storage::SearchFilter{
        .source_types = types, .min_timestamp = now_text_of(now - kPastWindow), .max_timestamp = a.now_text};
  }
  a.names_meeting = names_a_meeting(request.query);
  const bool direct = window && !secondary;
  auto arm = [&](Slot s, bool on) { a.armed[slot_index(s)] = on; };
  arm(Slot::LocalHybrid, true);
  arm(Slot::PastLocal, a.past_filter.has_value());
  arm(Slot::CloudInbox, request.cloud_base && !secondary && types_allow(types, "InboxItem"));
  arm(Slot::Calendar, types_allow(types, "CalendarEvent") && direct);
  arm(Slot::CloudFollowups, request.cloud_base && !secondary && types_allow(types, "Followup"));
  arm(Slot::Contacts, false);
  arm(Slot::Focus, direct && types_allow(types, "FocusSummary"));
  arm(Slot::Meetings, types_allow(types, "MeetingTranscript") && (direct || a.names_meeting));
  arm(Slot::CodeRepo, direct && types_allow(types, "CodeRepo"));
  arm(Slot::WindowActivity, request.activity_timeline && direct);
  arm(Slot::ActivitySegments,
      request.activity_timeline && !request.segments_off && direct && types_allow(types, "ScreenCapture"));
  arm(Slot::ChannelMemories, !secondary && types_allow(types, "ChannelMemory"));
  arm(Slot::ChannelAttention,
      direct && (types_allow(types, "ChannelReplyNeeded") || types_allow(types, "ChannelWaitingOnUser") ||
                 types_allow(types, "ChannelAttention")));
  arm(Slot::RecentCaptures, !secondary && types_allow(types, "ScreenCapture"));
  arm(Slot::GraphMultihop, !secondary && types_allow(types, "GraphTriple"));
  if (types_allow(types, "CalendarEvent") && !window && !secondary)
    a.calendar_keywords = query_content_words(request.phrase.value_or(request.query));
  return a;
}

Branches build_branches(const RetrievalRequest& request, const RetrieverArming& arming, const RetrievalSources& sources,
                        std::stop_token stop) {
  Branches b;
  auto armed = [&](Slot s) { return arming.armed[slot_index(s)]; };
  auto set = [&](Slot s, BranchWork work) { b[slot_index(s)] = std::move(work); };
  const std::optional<TimeWindow> window = request.time_window;
  const StorageSources store = storage_sources(sources);
  const VaultReads reads = vault_reads(sources);
  const HybridSources hybrid = hybrid_sources(sources);
  const std::uint32_t per = arming.per_retriever;

  set(Slot::LocalHybrid, [hybrid, q = request.query, p = request.phrase, f = arming.hybrid_filter, stop] {
    return retrieve_local_hybrid(hybrid, q, p, f ? &*f : nullptr, kHybridLimit, kHybridLimit, stop);
  });
  if (armed(Slot::PastLocal)) {
    set(Slot::PastLocal, [hybrid, q = request.query, p = request.phrase, f = *arming.past_filter, stop] {
      return retrieve_local_hybrid(hybrid, q, p, &f, kHybridLimit, kHybridLimit, stop);
    });
  }
  if (armed(Slot::CloudInbox)) {
    set(Slot::CloudInbox, [cloud = sources.cloud, window, search = request.phrase.value_or(request.query), per,
                           base = *request.cloud_base, stop] {
      auto found = retrieve_cloud_inbox(cloud, window, search, per, base, true, stop);
      return found ? std::move(*found) : std::vector<RetrievalCandidate>{};
    });
  }
  if (armed(Slot::Calendar)) {
    set(Slot::Calendar, [window, store] { return retrieve_local_calendar(window, store); });
  } else if (!arming.calendar_keywords.empty()) {
    set(Slot::Calendar,
        [keywords = arming.calendar_keywords, store] { return calendar_keyword_path(keywords, store); });
  }
  if (armed(Slot::CloudFollowups)) {
    set(Slot::CloudFollowups, [cloud = sources.cloud, window, base = *request.cloud_base, stop] {
      auto found = retrieve_cloud_followups(cloud, window, 8, base, true, stop);
      return found ? std::move(*found) : std::vector<RetrievalCandidate>{};
    });
  }
  if (armed(Slot::Focus)) set(Slot::Focus, [window, store] { return retrieve_focus_summary(true, window, store); });
  if (armed(Slot::Meetings)) {
    set(Slot::Meetings, [window, store, recent = arming.names_meeting] {
      return retrieve_meeting_transcripts(true, recent, window, store);
    });
  }
  if (armed(Slot::CodeRepo))
    set(Slot::CodeRepo, [window, store] { return retrieve_code_repo_today(true, window, store); });
  if (armed(Slot::WindowActivity)) {
    set(Slot::WindowActivity, [window, store, types = request.data_types] {
      return keep_data_types(retrieve_window_activity(window, store), types);
    });
  }
  if (armed(Slot::ActivitySegments))
    set(Slot::ActivitySegments, [window, store] { return retrieve_activity_segments(window, store); });
  if (armed(Slot::ChannelMemories)) {
    set(Slot::ChannelMemories,
        [reads, q = request.query, sensitive = request.exclude_high_sensitivity, window, per, stop] {
          return retrieve_channel_memories(reads, true, q, sensitive, window, per, stop);
        });
  }
  if (armed(Slot::ChannelAttention))
    set(Slot::ChannelAttention,
        [reads, window, stop] { return retrieve_channel_attention(reads, true, window, stop); });
  if (armed(Slot::RecentCaptures)) {
    set(Slot::RecentCaptures,
        [reads, q = request.query, window, stop] { return retrieve_entity_captures(reads, q, window, true, stop); });
  }
  if (armed(Slot::GraphMultihop)) {
    set(Slot::GraphMultihop, [reads, embedder = sources.embedder, q = request.query, per, stop] {
      return retrieve_graph_stream(reads, embedder, true, q, per, stop);
    });
  }
  return b;
}

DayLoaders day_loaders(const RetrievalSources& sources) {
  const StorageSources store = storage_sources(sources);
  return {
      .activity_segments = [store](const std::optional<TimeWindow>& w) { return retrieve_activity_segments(w, store); },
      .window_activity = [store](const std::optional<TimeWindow>& w) { return retrieve_window_activity(w, store); },
      .calendar = [store](const std::optional<TimeWindow>& w) { return retrieve_local_calendar(w, store); }};
}

std::string logged_query(std::string_view query) {
  if (base::char_count(query) <= kLoggedQueryChars) return std::string(query);
  return std::string(base::first_chars(query, kLoggedQueryChars)) + "\u2026";
}

std::vector<RetrievalCandidate> fuse_retriever_lists(SlotLists lists, const RetrievalRequest& request,
                                                     const RetrieverArming& arming, const DayLoaders& loaders,
                                                     const base::Clock& clock) {
  auto list = [&](Slot s) -> std::vector<RetrievalCandidate>& { return lists[slot_index(s)]; };
  auto armed = [&](Slot s) { return arming.armed[slot_index(s)]; };
  auto& calendar = list(Slot::Calendar);
  auto& activity = list(Slot::WindowActivity);
  auto& segments = list(Slot::ActivitySegments);

  activity = keep_newer_than_reference(std::move(activity), segments);

  const bool any_direct = armed(Slot::Calendar) || armed(Slot::WindowActivity) || armed(Slot::ActivitySegments);
  if (request.day_window && calendar.empty() && activity.empty() && segments.empty() && any_direct) {
    log::debug(kRetrievalTarget, "part-of-day slice returned nothing — widening direct loaders to the full day",
               {log::display("slice", window_debug(request.time_window)),
                log::display("day", window_debug(request.day_window))});
    if (armed(Slot::ActivitySegments)) segments = loaders.activity_segments(request.day_window);
    if (armed(Slot::WindowActivity))
      activity = keep_newer_than_reference(
          keep_data_types(loaders.window_activity(request.day_window), request.data_types), segments);
    if (armed(Slot::Calendar)) calendar = loaders.calendar(request.day_window);
    mark_widened(calendar);
    mark_widened(segments);
    mark_widened(activity);
  }

  list(Slot::LocalHybrid) = drop_ai_chat_candidates(std::move(list(Slot::LocalHybrid)));
  list(Slot::PastLocal) = drop_ai_chat_candidates(std::move(list(Slot::PastLocal)));

  static constexpr std::array<std::string_view, kSlotCount> kCountNames = {"local_count",
                                                                           "past_local_count",
                                                                           "inbox_count",
                                                                           "calendar_count",
                                                                           "followups_count",
                                                                           "contacts_count",
                                                                           "focus_count",
                                                                           "meetings_count",
                                                                           "code_repo_count",
                                                                           "window_activity_count",
                                                                           "activity_segments_count",
                                                                           "channel_memories_count",
                                                                           "channel_attention_count",
                                                                           "entity_captures_count",
                                                                           "graph_count"};
  auto count = [&](Slot s) { return log::display(std::string(kCountNames[slot_index(s)]), list(s).size()); };
  log::debug(kRetrievalTarget, "retrieve_all_unranked: per-source candidate counts",
             {log::display("broad_mode", arming.broad_mode),
              log::display("per_retriever", arming.per_retriever),
              log::display("is_future_window", arming.is_future_window),
              count(Slot::LocalHybrid),
              count(Slot::PastLocal),
              count(Slot::CloudInbox),
              count(Slot::Calendar),
              count(Slot::CloudFollowups),
              count(Slot::Contacts),
              count(Slot::Focus),
              count(Slot::Meetings),
              count(Slot::CodeRepo),
              count(Slot::WindowActivity),
              count(Slot::ActivitySegments),
              count(Slot::ChannelMemories),
              count(Slot::ChannelAttention),
              count(Slot::RecentCaptures),
              count(Slot::GraphMultihop),
              log::display("time_window", window_debug(request.time_window)),
              log::text("query", logged_query(request.query))});

  std::vector<RetrievalCandidate> fused;
  std::unordered_map<std::string, std::size_t> at;
  for (auto& slot : lists) {
    for (auto& c : slot) {
      const auto [it, fresh] = at.try_emplace(c.id, fused.size());
      if (fresh) {
        fused.push_back(std::move(c));
        continue;
      }
      RetrievalCandidate& kept = fused[it->second];
      kept.score += c.score;
      kept.hits.insert(kept.hits.end(), std::make_move_iterator(c.hits.begin()), std::make_move_iterator(c.hits.end()));
    }
  }
  std::ranges::stable_sort(fused,
                           [](const RetrievalCandidate& a, const RetrievalCandidate& b) { return a.score > b.score; });
  if (fused.size() > kFusedCap) fused.resize(kFusedCap);

  if (request.time_window && window_is_forward_looking(*request.time_window, clock)) {
    const std::size_t before = fused.size();
    std::erase_if(fused, [](const RetrievalCandidate& c) { return !is_forward_looking_kind(c.source_type); });
    log::debug(kRetrievalTarget, "retrieve_all_unranked: forward-looking suppression",
               {log::display("forward", true), log::display("kept", fused.size()),
                log::display("dropped", before - fused.size())});
  }
  log::debug(kRetrievalTarget, "retrieve_all_unranked: fused candidates", {log::display("fused_count", fused.size())});
  return fused;
}

std::vector<RetrievalCandidate> retrieve_all_unranked(const RetrievalRequest& request, const RetrievalSources& sources,
                                                      std::stop_token stop) {
  const RetrieverArming arming = arm_retrievers(request, sources.clock->now());
  SlotLists lists = run_retrievers(build_branches(request, arming, sources, stop), *sources.pool, *sources.clock, stop);
  if (stop.stop_requested()) return {};
  return fuse_retriever_lists(std::move(lists), request, arming, day_loaders(sources), *sources.clock);
}

}  // namespace vantlecor::retrieval
