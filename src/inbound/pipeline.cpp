#include "inbound/pipeline.h"

#include <algorithm>
#include <utility>

#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "inbound/app_category.h"
#include "inference/actionable_item.h"
#include "inference/screen_facts.h"
#include "storage/content_items.h"
#include "storage/screen_audit.h"

namespace vantlecor::inbound {

namespace {

// A capture's new text with this many redaction tags or more starts no relationship-fact task.
constexpr std::size_t kRedactionMarkerLimit = 4;

std::size_t count_redaction_markers(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = text.find("[REDACTED"); at != std::string_view::npos; at = text.find("[REDACTED", at + 1)) {
    ++count;
  }
  return count;
}

bool contains(const std::vector<std::string>& ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Starts `task` on the pool without waiting; runs it here when no pool was given.
void start_task(const InboundHandles& handles, std::move_only_function<void()> task) {
  if (!handles.spawn) {
    task();
    return;
  }
  (void)handles.spawn(std::move(task));
}

std::string compact_array(const std::vector<std::string>& ids) { return base::Json(ids).dump(); }

}  // namespace

void bump(base::Poisonable<NamedCounts>& counts, const std::string& name) {
  auto guard = counts.lock();
  ++(*guard)[name];
}

NamedCounts copy_counts(base::Poisonable<NamedCounts>& counts) {
  auto guard = counts.lock();
  return *guard;
}

CaptureForIngest capture_for_ingest(const storage::ContentItem& item) {
  CaptureForIngest capture;
  capture.source_id = item.source_id;
  capture.text = item.text_content;
  if (item.app_name) capture.app_name = *item.app_name;
  if (item.title) capture.window_title = *item.title;
  capture.capture_time = item.timestamp;
  return capture;
}

void inbound_ingest_capture(InboundPipeline& pipeline, const CaptureForIngest& capture) {
  if (capture.ingestion_exempt) return;
  ScreenChannelStats& stats = pipeline.stats;
  const InboundHandles& handles = pipeline.handles;
  ++stats.captures_seen;

  const std::string app_name(capture.app_name.value_or(""));
  const AppCategory category = app_category_for_process(app_name);
  const std::string category_name(app_category_name(category));
  bump(stats.by_category, category_name);

  if (category == AppCategory::PasswordManager || category == AppCategory::Terminal) {
    ++stats.captures_skipped_locked_off;
    log::debug(kInboundTraceTarget, "ingest=skipped reason=locked_off_category",
               {log::text("app", app_name), log::text("category", category_name)});
    return;
  }
  if (!capture.window_title || capture.window_title->empty()) {
    ++stats.captures_skipped_no_title;
    log::trace(
        kInboundTraceTarget, "ingest=skipped reason=no_title",
        {log::text("app", std::string(capture.app_name.value_or("?"))), log::display("text_len", capture.text.size())});
    return;
  }
  const std::string title(*capture.window_title);

  auto history = pipeline.history.lock();
  if (history.poisoned()) log::warn(kInboundTraceTarget, "history lock poisoned; recovering");

  TextDelta delta = text_delta(history->find(title), capture.text);
  ++stats.deltas_computed;
  if (delta.is_full) {
    ++stats.deltas_full_replacement;
  } else if (!delta.text.empty()) {
    ++stats.deltas_with_appended_text;
  } else {
    ++stats.deltas_empty;
  }
  log::info(kInboundTraceTarget, "ingest=delta",
            {log::text("app", app_name), log::text("category", category_name), log::text("window", title),
             log::display("full_len", capture.text.size()), log::display("delta_len", delta.text.size()),
             log::display("is_full", delta.is_full)});
  history->store(title, capture.text);

  DetectorContext context;
  context.app_name = app_name;
  context.window_title = title;
  context.speech_model_installed = handles.speech_model_installed && handles.speech_model_installed();

  if (handles.vault && handles.contacts && handles.contacts->scan_finds_anyone(delta.text, app_name, title)) {
    start_task(handles,
               [contacts = handles.contacts, context, text = delta.text] { contacts->observe(context, text); });
  }

  if (!handles.detectors || delta.text.empty()) return;
  std::vector<std::string> hit;
  std::vector<std::string> fired;
  for (const DetectorHit& found : handles.detectors->prefilter_match(context, delta.text)) {
    hit.push_back(found.detector_id);
    if (pipeline.dedup.admit(found.detector_id, delta.text, handles.clock->now())) {
      bump(stats.detector_matches, found.detector_id);
      fired.push_back(found.detector_id);
      log::info(kInboundTraceTarget, "ingest=detector_match",
                {log::text("detector", found.detector_id), log::text("instance_key", found.instance_key),
                 log::text("title", found.title)});
    } else {
      bump(stats.detector_dedup_drops, found.detector_id);
      log::debug(kInboundTraceTarget, "ingest=detector_dedup_skip", {log::text("detector", found.detector_id)});
    }
  }

  if (contains(fired, inference::kActionableItemDetector) && handles.actionable_extraction) {
    start_task(handles, [run = handles.actionable_extraction,
                         input = ActionableInput{delta.text, app_name, handles.clock->now()}]() mutable {
      run(std::move(input));
    });
  }
  if (category == AppCategory::Chat && !base::trim_unicode(capture.text).empty() && handles.chat_turns) {
    start_task(handles, [run = handles.chat_turns,
                         input = ChatTurnInput{std::string(capture.text), app_name, title, capture.capture_time,
                                               std::string(capture.source_id)}]() mutable { run(std::move(input)); });
  }
  if (contains(fired, inference::kRelationshipFactDetector) && category != AppCategory::Browser &&
      count_redaction_markers(delta.text) < kRedactionMarkerLimit && handles.relationship_facts) {
    start_task(handles, [run = handles.relationship_facts, snippet = delta.text, app_name,
                         source_id = std::string(capture.source_id)]() mutable {
      run(std::move(snippet), std::move(app_name), std::move(source_id));
    });
  }
  if (!hit.empty() && handles.vault) {
    ScreenAuditInput audit{handles.clock->now(),  app_name,       title,           category_name,
                           std::move(delta.text), std::move(hit), std::move(fired)};
    start_task(handles, [vault_storage = handles.vault_storage, clock = handles.clock, audit = std::move(audit)] {
      record_screen_audit(vault_storage, audit, *clock);
    });
  }
}

void record_screen_audit(const std::function<std::shared_ptr<storage::Storage>()>& vault_storage,
                         const ScreenAuditInput& input, const base::Clock& clock) {
  const std::shared_ptr<storage::Storage> storage = vault_storage ? vault_storage() : nullptr;
  if (!storage) return;
  storage::ScreenAuditRow row;
  row.timestamp = storage::content_timestamp_text(input.started);
  row.app_name = input.app_name;
  row.window_title = input.window_title;
  row.category = input.category;
  row.snippet = input.snippet;
  row.detectors_evaluated_json = compact_array(input.evaluated);
  row.detectors_fired_json = compact_array(input.fired);
  row.created_at = storage::content_timestamp_text(clock.now());
  if (auto inserted = storage::insert_screen_audit_row(*storage, row); !inserted) {
    log::warn(kInboundTraceTarget, "failed to insert screen_audit_log row",
              {log::text("error", inserted.error().chain())});
  }
}

}  // namespace vantlecor::inbound
