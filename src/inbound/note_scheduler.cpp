#include "inbound/note_scheduler.h"

#include <atomic>
#include <thread>
#include <unordered_set>

#include "base/log.h"
#include "base/text.h"
#include "capture/privacy/redact.h"
#include "inbound/note_extraction.h"
#include "storage/assistant_notes.h"
#include "storage/note_matching.h"

namespace vantlecor::inbound {
namespace {

constexpr float kMinNoteConfidence = 0.6f;
constexpr float kActiveNoteConfidence = 0.85f;

note_extractor::NoteBuffer& buffer_of(const NoteSchedulerSteps& steps) {
  return steps.buffer != nullptr ? *steps.buffer : note_extractor::note_buffer();
}

struct BatchCounts {
  std::uint64_t inserted_active = 0, inserted_pending = 0, reinforced = 0;
  std::uint64_t dropped_low_confidence = 0, dropped_duplicate = 0, dropped_bad_category = 0;
};

// The answer of the cloud model within the batch's limit on the clock; none (logged) when the
// call fails or the limit passes first.
std::optional<std::string> answer_in_time(std::string_view base_url, std::string_view token, const std::string& prompt,
                                          const NoteSchedulerSteps& steps, std::stop_token stop) {
  std::stop_source call;
  std::stop_callback caller_stop(stop, [&call] { call.request_stop(); });
  std::atomic<bool> timed_out{false};
  std::jthread watcher([&](std::stop_token done) {
    if (steps.clock->sleep_for(kNoteCallLimit, done)) {
      timed_out = true;
      call.request_stop();
    }
  });
  auto reply = note_extractor_cloud_call(base_url, token, prompt, steps.cloud_options, call.get_token());
  watcher.request_stop();
  watcher.join();
  if (timed_out) {
    log::warn(kNoteExtractorTarget, "note extractor: LLM call timed out — batch dropped");
    return std::nullopt;
  }
  if (!reply) {
    log::warn(kNoteExtractorTarget, "note extractor: LLM call failed — batch dropped",
              {log::text("error", reply.error().chain())});
    return std::nullopt;
  }
  return std::move(*reply);
}

}  // namespace

void note_extractor_run_batch(storage::Storage& storage, std::string_view base_url, std::string_view session_token,
                              std::vector<note_extractor::BufferedNote> items, const NoteSchedulerSteps& steps,
                              std::stop_token stop) {
  if (items.empty()) return;
  log::info(kNoteExtractorTarget, "note extractor: running batch", {log::display("items", items.size())});
  auto known = storage::list_assistant_notes(storage, std::string("All"));
  if (!known) {
    log::warn(kNoteExtractorTarget, "note extractor: failed to list existing notes — skipping batch",
              {log::text("error", known.error().chain())});
    return;
  }
  std::unordered_set<std::string> known_contents;
  for (const auto& note : *known) known_contents.insert(storage::note_normal_form(note.content));

  const std::string prompt = note_extraction_rules(items, *known);
  const auto reply = answer_in_time(base_url, session_token, prompt, steps, stop);
  if (!reply) return;
  const auto candidates = read_extraction_response(*reply);
  if (!candidates) {
    // The reply can quote what the user saw on screen: credentials in it never reach the log.
    const std::string shown = truncate_chars_4000(capture::privacy::redact_secrets(*reply).text);
    log::warn(kNoteExtractorTarget, "note extractor: failed to parse LLM JSON — batch dropped",
              {log::display("response_len", reply->size()), log::text("response", shown)});
    return;
  }

  BatchCounts n;
  std::unordered_set<std::string> batch_contents;
  for (const ExtractedCandidate& candidate : *candidates) {
    const std::string_view content = base::trim_unicode(candidate.content);
    if (content.empty()) continue;
    if (candidate.confidence < kMinNoteConfidence) {
      ++n.dropped_low_confidence;
      continue;
    }
    const auto category = note_category_parse(candidate.category);
    if (!category) {
      ++n.dropped_bad_category;
      continue;
    }
    const std::string normal = storage::note_normal_form(content);
    if (normal.empty()) continue;
    if (known_contents.contains(normal)) {
      // A repeat of a note the user already has: its own status again refreshes it.
      if (auto id = storage::find_note_by_normal_form(storage, normal); id && *id) {
        const auto listed = std::ranges::find(*known, **id, &storage::AssistantNote::id);
        if (listed != known->end()) {
          (void)storage::assistant_note_set_status(storage, listed->id, listed->status, *steps.clock);
          ++n.reinforced;
        }
      }
      ++n.dropped_duplicate;
      continue;
    }
    if (!batch_contents.insert(normal).second) {
      ++n.dropped_duplicate;
      continue;
    }
    const bool active = candidate.confidence >= kActiveNoteConfidence;
    auto inserted = storage::insert_assistant_note(storage,
                                                   {.content = std::string(content),
                                                    .category = std::string(*category),
                                                    .source = "AutoExtracted",
                                                    .status = active ? "Active" : "Pending",
                                                    .confidence = std::min(candidate.confidence, 1.0f),
                                                    .contact_server_id = std::nullopt},
                                                   *steps.clock);
    if (!inserted) {
      log::warn(kNoteExtractorTarget, "note extractor: insert failed", {log::text("error", inserted.error().chain())});
      continue;
    }
    ++(active ? n.inserted_active : n.inserted_pending);
  }
  log::info(kNoteExtractorTarget, "note extractor: batch complete",
            {log::display("items", items.size()), log::display("inserted", n.inserted_active + n.inserted_pending),
             log::display("inserted_active", n.inserted_active), log::display("inserted_pending", n.inserted_pending),
             log::display("reinforced", n.reinforced), log::display("dropped_low_confidence", n.dropped_low_confidence),
             log::display("dropped_duplicate", n.dropped_duplicate),
             log::display("dropped_bad_category", n.dropped_bad_category)});
}

void note_extractor_tick(const NoteSchedulerSteps& steps, std::stop_token stop) {
  note_extractor::NoteBuffer& buffer = buffer_of(steps);
  const auto peek = buffer.peek();
  if (peek.count == 0) return;
  std::string_view trigger;
  if (peek.count >= kNoteCountTrigger) {
    trigger = "count";
  } else if (peek.oldest_pushed_at && steps.clock->steady_now() - *peek.oldest_pushed_at >= kNoteIdleTrigger) {
    trigger = "idle";
  } else {
    return;
  }

  const auto storage = steps.storage ? steps.storage() : nullptr;
  const auto settings = steps.cloud_settings ? steps.cloud_settings() : std::nullopt;
  if (!storage || !settings) {
    buffer.drain();
    return;
  }
  if (!settings->enabled) {
    log::debug(kNoteSchedulerTarget,
               "note extractor: Cloud features off — dropping batch (no local fact-extraction pipeline yet)");
    buffer.drain();
    return;
  }
  if (settings->api_base_url.empty()) {
    log::debug(kNoteSchedulerTarget, "note extractor: no cloud relay configured — dropping batch");
    buffer.drain();
    return;
  }
  auto token =
      steps.valid_jwt ? steps.valid_jwt(settings->api_base_url) : base::Result<std::string>(base::fail("no session"));
  if (!token) {
    log::debug(kNoteSchedulerTarget, "note extractor: no fresh JWT — dropping batch",
               {log::text("error", token.error().chain())});
    buffer.drain();
    return;
  }
  log::info(kNoteSchedulerTarget, "note extractor: trigger met, draining",
            {log::display("items", peek.count), log::text("trigger", std::string(trigger))});
  note_extractor_run_batch(*storage, settings->api_base_url, *token, buffer.drain(), steps, stop);
}

void note_extractor_scheduler(const NoteSchedulerSteps& steps, std::stop_token stop) {
  log::info(kNoteSchedulerTarget, "note extractor scheduler started");
  for (;;) {
    const bool battery = steps.on_battery && steps.on_battery();
    if (!steps.clock->sleep_for(battery ? kNoteTickOnBattery : kNoteTick, stop)) return;
    note_extractor_tick(steps, stop);
  }
}

}  // namespace vantlecor::inbound
