// The schedule commands of the web UI: list and read schedules with their latest run, create
// and edit them (the first run worked out from the cron expression on the local clock), run
// one now, pause, delete, list a schedule's runs and preview a cron expression; and the two
// reminder commands: a reminder from one sentence, and the pending reminders. Each command
// runs its few short statements directly in its own task; only a new reminder announces
// itself ("schedule:event", mutated).
#include "commands/schedules.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/text.h"
#include "base/uuid.h"
#include "commands/call.h"
#include "commands/families.h"
#include "commands/guarded.h"
#include "platform/shell.h"
#include "scheduler/events.h"
#include "scheduler/handle.h"
#include "storage/database.h"
#include "storage/reminders.h"
#include "time_resolution/cron.h"
#include "time_resolution/reminder.h"
#include "time_resolution/reminder_text.h"
#include "vault/registry.h"

namespace vantlecor::commands {

namespace {

constexpr std::string_view kSignIn = "Sign in to Vantlecor.AI to manage schedules.";
constexpr std::string_view kSignInToSetReminders = "Sign in to Vantlecor.AI to set reminders.";
constexpr std::string_view kSignInToSeeReminders = "Sign in to Vantlecor.AI to see reminders.";
constexpr std::string_view kNeedName = "Give the schedule a name.";
constexpr std::string_view kNeedInstructions = "Add instructions so the Orvane knows what to do.";
constexpr std::string_view kCreatedUnread = "Schedule was created but couldn't be read back.";
constexpr std::string_view kUpdatedUnread = "Schedule update succeeded but read-back failed.";
constexpr std::string_view kNotFound = "Schedule not found.";
constexpr std::string_view kPausedNoRun = "This schedule is paused. Resume it before running now.";
constexpr std::int64_t kDefaultRunsLimit = 20;
constexpr std::uint64_t kDefaultPreviewCount = 3;
constexpr std::uint64_t kMaxPreviewCount = 20;
constexpr std::int64_t kOneShotWindowSeconds = 60;

template <class T>
base::OrderedJson ordered_nullable(const std::optional<T>& value) {
  return value ? base::OrderedJson(*value) : base::OrderedJson(nullptr);
}

// The answer carries the storage error's own label alone, without the database's explanation.
base::Error outer_only(const base::Error& e) { return base::Error(e.message); }

// The mounted vault's database, or the command's sign-in sentence.
base::Result<std::shared_ptr<storage::Storage>> schedule_storage(Call& call, std::string_view sign_in = kSignIn) {
  const auto registry = call.app().get<vault::VaultRegistry>();
  std::shared_ptr<storage::Storage> storage = registry ? vault::vault_storage(*registry) : nullptr;
  if (!storage) return base::fail(std::string(sign_in));
  return storage;
}

// The program's clock, registered at set-up; the real one when none was.
std::shared_ptr<base::Clock> program_clock(Call& call) {
  if (auto clock = call.app().get<base::Clock>()) return clock;
  return std::shared_ptr<base::Clock>(&base::real_clock(), [](base::Clock*) {});
}

// Whole Unix seconds now, on the program's clock.
std::int64_t now_unix(Call& call) {
  return std::chrono::floor<std::chrono::seconds>(program_clock(call)->now().time_since_epoch()).count();
}

// The editable fields of a schedule as the editor sends them, for create and update alike.
struct ScheduleForm {
  std::string name;
  std::optional<std::string> description;
  std::string instructions;
  std::string cron_expression;
  std::optional<std::int64_t> start_at_unix;
  std::optional<std::int64_t> end_at_unix;
  std::optional<bool> paused;  // create only
  std::optional<std::string> delivery_channel;
  std::optional<std::string> delivery_fallback;
  std::optional<bool> delivery_business_hours_only;
  std::optional<std::string> delivery_window_start;
  std::optional<std::string> delivery_window_end;
  std::optional<std::string> kind;
};

// The request's keys in their declared (positional) order; update has all but `paused`.
constexpr std::array<std::string_view, 13> kCreateKeys = {
    "name",          "description",     "instructions",      "cronExpression",
    "startAtUnix",   "endAtUnix",       "paused",            "deliveryChannel",
    "deliveryFallback", "deliveryBusinessHoursOnly", "deliveryWindowStart", "deliveryWindowEnd",
    "kind"};

// Reads one field of a request; absent and null are the same (none).
class FieldReader {
 public:
  FieldReader(const Json& request, bool with_paused) : request_(request), with_paused_(with_paused) {}

  base::Status check_shape() const {
    if (request_.is_object()) return {};
    const std::size_t expected = with_paused_ ? kCreateKeys.size() : kCreateKeys.size() - 1;
    if (!request_.is_array()) return base::fail(std::string("expected an object or an array"));
    if (request_.size() != expected)
      return base::fail(fmt::format("expected an array of {} values, got {}", expected, request_.size()));
    return {};
  }

  base::Result<std::optional<std::string>> text(std::string_view key) const {
    const Json* v = value(key);
    if (v == nullptr) return std::optional<std::string>{};
    if (!v->is_string()) return base::fail(fmt::format("`{}`: expected a string", key));
    return std::optional<std::string>(v->get<std::string>());
  }
  base::Result<std::string> required_text(std::string_view key) const {
    auto t = VTRY(text(key));
    if (!t) return base::fail(fmt::format("missing field `{}`", key));
    return std::move(*t);
  }
  base::Result<std::optional<std::int64_t>> integer(std::string_view key) const {
    const Json* v = value(key);
    if (v == nullptr) return std::optional<std::int64_t>{};
    if (v->is_number_unsigned()) {
      if (v->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return base::fail(fmt::format("`{}`: integer out of range for i64", key));
      return std::optional<std::int64_t>(static_cast<std::int64_t>(v->get<std::uint64_t>()));
    }
    if (!v->is_number_integer()) return base::fail(fmt::format("`{}`: expected an integer", key));
    return std::optional<std::int64_t>(v->get<std::int64_t>());
  }
  base::Result<std::optional<bool>> boolean(std::string_view key) const {
    const Json* v = value(key);
    if (v == nullptr) return std::optional<bool>{};
    if (!v->is_boolean()) return base::fail(fmt::format("`{}`: expected a boolean", key));
    return std::optional<bool>(v->get<bool>());
  }

 private:
  // The key's value, or nullptr when it is absent or null.
  const Json* value(std::string_view key) const {
    const Json* found = nullptr;
    if (request_.is_object()) {
      const auto it = request_.find(key);
      if (it != request_.end()) found = &*it;
    } else {
      std::size_t index = 0;
      for (const auto k : kCreateKeys) {
        if (k == "paused" && !with_paused_) continue;
        if (k == key) break;
        ++index;
      }
      if (index < request_.size()) found = &request_[index];
    }
    return found == nullptr || found->is_null() ? nullptr : found;
  }

  const Json& request_;
  bool with_paused_;
};

// Decodes a create (`with_paused`) or update request; any fault refuses the whole request.
base::Result<ScheduleForm> read_form(const Json& request, bool with_paused) {
  const FieldReader r(request, with_paused);
  VTRY(r.check_shape());
  ScheduleForm f;
  f.name = VTRY(r.required_text("name"));
  f.description = VTRY(r.text("description"));
  f.instructions = VTRY(r.required_text("instructions"));
  f.cron_expression = VTRY(r.required_text("cronExpression"));
  f.start_at_unix = VTRY(r.integer("startAtUnix"));
  f.end_at_unix = VTRY(r.integer("endAtUnix"));
  if (with_paused) f.paused = VTRY(r.boolean("paused"));
  f.delivery_channel = VTRY(r.text("deliveryChannel"));
  f.delivery_fallback = VTRY(r.text("deliveryFallback"));
  f.delivery_business_hours_only = VTRY(r.boolean("deliveryBusinessHoursOnly"));
  f.delivery_window_start = VTRY(r.text("deliveryWindowStart"));
  f.delivery_window_end = VTRY(r.text("deliveryWindowEnd"));
  f.kind = VTRY(r.text("kind"));
  return f;
}

// Trimmed, and none when nothing is left.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view t = base::trim_unicode(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

bool is_one_shot(std::string_view kind) { return kind == "reminder" || kind == "agent-once"; }

// The checks and defaults create and update share, in their order: the name, the instructions,
// the cron expression, then the next run from the later of now and the start. Fills every
// editable field; the id, `paused` and the creation time are the caller's.
base::Result<storage::Schedule> settle_form(const ScheduleForm& f, std::int64_t now) {
  storage::Schedule s;
  s.name = std::string(base::trim_unicode(f.name));
  if (s.name.empty()) return base::fail(std::string(kNeedName));
  s.instructions = std::string(base::trim_unicode(f.instructions));
  if (s.instructions.empty()) return base::fail(std::string(kNeedInstructions));
  VTRY(time_resolution::cron_validate(f.cron_expression));
  s.cron_expression = f.cron_expression;
  s.kind = trimmed_or_none(f.kind).value_or("agent");
  s.start_at_unix = f.start_at_unix.value_or(now);
  s.next_run_at_unix = VTRY(time_resolution::cron_next_after(f.cron_expression, std::max(now, s.start_at_unix)));
  s.end_at_unix = f.end_at_unix;
  if (!s.end_at_unix && is_one_shot(s.kind)) s.end_at_unix = s.next_run_at_unix + kOneShotWindowSeconds;
  s.description = trimmed_or_none(f.description);
  s.delivery_channel = trimmed_or_none(f.delivery_channel);
  s.delivery_fallback = trimmed_or_none(f.delivery_fallback);
  s.delivery_business_hours_only = f.delivery_business_hours_only.value_or(true);
  s.delivery_window_start = f.delivery_window_start;
  s.delivery_window_end = f.delivery_window_end;
  return s;
}

Json answer_json(const base::OrderedJson& form) { return Json(form); }

Answer schedules_list(Call& call) {
  const auto storage = VTRY(schedule_storage(call));
  auto schedules = storage::list_schedules(*storage);
  if (!schedules) return base::fail(outer_only(schedules.error()));
  Json out = Json::array();
  for (const auto& s : *schedules) {
    auto latest = storage::latest_schedule_run(*storage, s.id);
    if (!latest) return base::fail(outer_only(latest.error()));
    out.push_back(answer_json(schedule_with_latest_run_json(s, *latest)));
  }
  return out;
}

Answer schedules_get(Call& call) {
  const auto id = VTRY(call.arg<std::string>("id"));
  const auto storage = VTRY(schedule_storage(call));
  auto found = storage::get_schedule(*storage, id);
  if (!found) return base::fail(outer_only(found.error()));
  if (!*found) return Json(nullptr);
  auto latest = storage::latest_schedule_run(*storage, (*found)->id);
  if (!latest) return base::fail(outer_only(latest.error()));
  return answer_json(schedule_with_latest_run_json(**found, *latest));
}

Answer schedules_create(Call& call) {
  const auto form = VTRY(call.arg_read<ScheduleForm>("request", [](const Json& v) { return read_form(v, true); }));
  const auto storage = VTRY(schedule_storage(call));
  const std::int64_t now = now_unix(call);
  storage::Schedule s = VTRY(settle_form(form, now));
  s.id = base::uuid_v4();
  s.paused = form.paused.value_or(true);
  s.created_at_unix = now;
  if (auto inserted = storage::insert_schedule_row(*storage, s); !inserted)
    return base::fail(outer_only(inserted.error()));
  auto back = storage::get_schedule(*storage, s.id);
  if (!back) return base::fail(outer_only(back.error()));
  if (!*back) return base::fail(std::string(kCreatedUnread));
  return answer_json(schedule_json(**back));
}

Answer schedules_update(Call& call) {
  const auto id = VTRY(call.arg<std::string>("id"));
  const auto form = VTRY(call.arg_read<ScheduleForm>("request", [](const Json& v) { return read_form(v, false); }));
  const auto storage = VTRY(schedule_storage(call));
  storage::Schedule s = VTRY(settle_form(form, now_unix(call)));
  s.id = id;
  if (auto updated = storage::update_schedule_row(*storage, s); !updated)
    return base::fail(outer_only(updated.error()));
  auto back = storage::get_schedule(*storage, id);
  if (!back) return base::fail(outer_only(back.error()));
  if (!*back) return base::fail(std::string(kUpdatedUnread));
  return answer_json(schedule_json(**back));
}

Answer schedules_run_now(Call& call) {
  const auto id = VTRY(call.arg<std::string>("id"));
  const auto storage = VTRY(schedule_storage(call));
  const auto handle = VTRY(call.state<scheduler::SchedulerHandle>("handle"));
  const std::int64_t now = now_unix(call);  // before the read, so the run is never dated before it
  auto found = storage::get_schedule(*storage, id);
  if (!found) return base::fail(outer_only(found.error()));
  if (!*found) return base::fail(std::string(kNotFound));
  if ((*found)->paused) return base::fail(std::string(kPausedNoRun));
  if (auto moved = storage::set_schedule_next_run(*storage, id, now); !moved)
    return base::fail(outer_only(moved.error()));
  handle->request_run_now(id);
  handle->poke();
  return Json(nullptr);
}

Answer schedules_set_paused(Call& call) {
  const auto id = VTRY(call.arg<std::string>("id"));
  const auto paused = VTRY(call.arg<bool>("paused"));
  const auto storage = VTRY(schedule_storage(call));
  if (auto set = storage::set_schedule_paused(*storage, id, paused); !set) return base::fail(outer_only(set.error()));
  return Json(nullptr);
}

Answer schedules_delete(Call& call) {
  const auto id = VTRY(call.arg<std::string>("id"));
  const auto storage = VTRY(schedule_storage(call));
  if (auto deleted = storage::delete_schedule(*storage, id); !deleted)
    return base::fail(outer_only(deleted.error()));
  return Json(nullptr);
}

Answer schedules_list_runs(Call& call) {
  const auto id = VTRY(call.arg<std::string>("id"));
  const auto limit = VTRY(call.opt<std::int64_t>("limit"));
  const auto storage = VTRY(schedule_storage(call));
  auto runs = storage::list_schedule_runs(*storage, id, limit.value_or(kDefaultRunsLimit));
  if (!runs) return base::fail(outer_only(runs.error()));
  Json out = Json::array();
  for (const auto& run : *runs) out.push_back(answer_json(schedule_run_json(run)));
  return out;
}

// Needs no vault: the expression alone, on the local clock.
Answer schedules_preview_cron(Call& call) {
  const auto cron = VTRY(call.arg<std::string>("cronExpression"));
  const auto count = VTRY(call.opt<std::uint64_t>("count"));
  VTRY(time_resolution::cron_validate(cron));
  const std::uint64_t n = std::min(count.value_or(kDefaultPreviewCount), kMaxPreviewCount);
  std::int64_t at = now_unix(call);
  Json out = Json::array();
  for (std::uint64_t i = 0; i < n; ++i) {
    at = VTRY(time_resolution::cron_next_after(cron, at));
    out.push_back(at);
  }
  return out;
}

// One reminder as the user sees it: its text, then when it fires in words.
Json reminder_summary(std::string_view body, std::string_view when_human) {
  base::OrderedJson j = base::OrderedJson::object();
  j["body"] = body;
  j["whenHuman"] = when_human;
  return answer_json(j);
}

Answer create_reminder_from_text(Call& call) {
  const auto utterance = VTRY(call.arg<std::string>("utterance"));
  const auto storage = VTRY(schedule_storage(call, kSignInToSetReminders));
  const auto clock = program_clock(call);
  // A sentence without "remind me" in front is read whole; lenient reading always answers.
  auto spec = time_resolution::parse_reminder_request(utterance, *clock);
  if (!spec) spec = time_resolution::build_spec(base::trim_unicode(utterance), true, *clock);
  Answer stored = answer_guarded([&]() -> Answer {
    if (auto inserted = storage::insert_schedule(*storage, *spec, time_resolution::cron_validate, *clock); !inserted)
      return base::fail(outer_only(inserted.error()));
    return reminder_summary(spec->body, spec->when_human);
  });
  if (!stored) return stored;
  // The windows reload their lists; a window that misses it only shows the change later.
  if (const auto shell = call.app().get<platform::Shell>())
    (void)scheduler::emit_schedule_event(*shell, scheduler::SchedulesMutated{});
  return stored;
}

Answer list_pending_reminders(Call& call) {
  const auto storage = VTRY(schedule_storage(call, kSignInToSeeReminders));
  return answer_guarded([&]() -> Answer {
    auto pending = storage::list_pending_reminders(*storage);
    if (!pending) return base::fail(outer_only(pending.error()));
    Json out = Json::array();
    for (const auto& r : *pending)
      out.push_back(reminder_summary(r.body, time_resolution::reminder_fmt_when(r.next_run_at_unix)));
    return out;
  });
}

}  // namespace

base::OrderedJson schedule_json(const storage::Schedule& s) {
  base::OrderedJson j = base::OrderedJson::object();
  j["id"] = s.id;
  j["name"] = s.name;
  j["description"] = ordered_nullable(s.description);
  j["instructions"] = s.instructions;
  j["cronExpression"] = s.cron_expression;
  j["startAtUnix"] = s.start_at_unix;
  j["endAtUnix"] = ordered_nullable(s.end_at_unix);
  j["paused"] = s.paused;
  j["lastRunAtUnix"] = ordered_nullable(s.last_run_at_unix);
  j["nextRunAtUnix"] = s.next_run_at_unix;
  j["createdAtUnix"] = s.created_at_unix;
  j["deliveryChannel"] = ordered_nullable(s.delivery_channel);
  j["deliveryFallback"] = ordered_nullable(s.delivery_fallback);
  j["deliveryBusinessHoursOnly"] = s.delivery_business_hours_only;
  j["deliveryWindowStart"] = ordered_nullable(s.delivery_window_start);
  j["deliveryWindowEnd"] = ordered_nullable(s.delivery_window_end);
  j["kind"] = s.kind;
  return j;
}

base::OrderedJson schedule_run_json(const storage::ScheduleRun& r) {
  base::OrderedJson j = base::OrderedJson::object();
  j["id"] = r.id;
  j["scheduleId"] = r.schedule_id;
  j["startedAtUnix"] = r.started_at_unix;
  j["finishedAtUnix"] = ordered_nullable(r.finished_at_unix);
  j["status"] = r.status;
  j["resultMarkdown"] = ordered_nullable(r.result_markdown);
  j["errorMessage"] = ordered_nullable(r.error_message);
  j["usedBackend"] = ordered_nullable(r.used_backend);
  j["deliveryNote"] = ordered_nullable(r.delivery_note);
  return j;
}

base::OrderedJson schedule_with_latest_run_json(const storage::Schedule& schedule,
                                                const std::optional<storage::ScheduleRun>& latest) {
  base::OrderedJson j = schedule_json(schedule);
  j["latestRun"] = latest ? schedule_run_json(*latest) : base::OrderedJson(nullptr);
  return j;
}

void register_schedule_commands(CommandRegistry& r) {
  r.add("schedules_list", schedules_list);
  r.add("schedules_get", schedules_get);
  r.add("schedules_create", schedules_create);
  r.add("schedules_update", schedules_update);
  r.add("schedules_run_now", schedules_run_now);
  r.add("schedules_set_paused", schedules_set_paused);
  r.add("schedules_delete", schedules_delete);
  r.add("schedules_list_runs", schedules_list_runs);
  r.add("schedules_preview_cron", schedules_preview_cron);
  r.add("create_reminder_from_text", create_reminder_from_text);
  r.add("list_pending_reminders", list_pending_reminders);
}

}  // namespace vantlecor::commands
