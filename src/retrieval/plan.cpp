#include "retrieval/plan.h"

#include <charconv>
#include <limits>
#include <map>
#include <set>

#include <fmt/format.h>

#include "base/json_cursor.h"
#include "base/json_scan.h"
#include "base/log_quote.h"

namespace vantlecor::retrieval::plan {
namespace {

constexpr std::array<EnumName, 7> kQueryIntentNames{{{"semantic", "Semantic"},
                                                     {"lookup", "Lookup"},
                                                     {"recency", "Recency"},
                                                     {"count", "Count"},
                                                     {"exists", "Exists"},
                                                     {"list", "List"},
                                                     {"trend", "Trend"}}};
constexpr std::array<EnumName, 3> kPlanFocusNames{
    {{"activity_recap", "ActivityRecap"}, {"topical", "Topical"}, {"mixed", "Mixed"}}};
constexpr std::array<EnumName, 9> kDataTypeNames{{{"email", "Email"},
                                                  {"channel_message", "ChannelMessage"},
                                                  {"file", "File"},
                                                  {"transcript", "Transcript"},
                                                  {"calendar", "Calendar"},
                                                  {"contact", "Contact"},
                                                  {"capture", "Capture"},
                                                  {"commitment", "Commitment"},
                                                  {"fact", "Fact"}}};
constexpr std::array<EnumName, 3> kMessageDirectionNames{{{"any", "Any"}, {"sent", "Sent"}, {"received", "Received"}}};
constexpr std::array<EnumName, 2> kPartyRoleNames{{{"from", "From"}, {"to", "To"}}};
constexpr std::array<EnumName, 5> kDayPartNames{{{"early_morning", "EarlyMorning"},
                                                 {"morning", "Morning"},
                                                 {"afternoon", "Afternoon"},
                                                 {"evening", "Evening"},
                                                 {"night", "Night"}}};
constexpr std::array<EnumName, 7> kDayOfWeekNames{{{"monday", "Monday"},
                                                   {"tuesday", "Tuesday"},
                                                   {"wednesday", "Wednesday"},
                                                   {"thursday", "Thursday"},
                                                   {"friday", "Friday"},
                                                   {"saturday", "Saturday"},
                                                   {"sunday", "Sunday"}}};
constexpr std::array<EnumName, 2> kWeekdayDirectionNames{{{"upcoming", "Upcoming"}, {"past", "Past"}}};

using Kind = base::JsonCursor::Kind;

// Deeper than any plan a model writes; a reply nested further is refused.
constexpr int kMaxPlanDepth = 64;

// Skips one value, refusing a key repeated in any object inside it.
bool plan_skip_checked(base::JsonCursor& c, int depth) {
  if (depth > kMaxPlanDepth) return c.fail("nested too deeply");
  switch (c.peek()) {
    case Kind::Object: {
      c.begin_object();
      std::set<std::string> seen;
      std::string key;
      bool first = true;
      while (c.next_key(first, key)) {
        if (!seen.insert(key).second) return c.fail("duplicate key");
        if (!plan_skip_checked(c, depth + 1)) return false;
      }
      return !c.failed();
    }
    case Kind::Array: {
      c.begin_array();
      bool first = true;
      while (c.next_element(first)) {
        if (!plan_skip_checked(c, depth + 1)) return false;
      }
      return !c.failed();
    }
    default: return c.skip_value();
  }
}

bool plan_read_text(base::JsonCursor& c, std::string& out) {
  return c.peek() == Kind::String ? c.read_string(out) : c.fail("expected a string");
}

// Null reads as absent.
bool plan_read_optional_text(base::JsonCursor& c, std::optional<std::string>& out) {
  if (c.peek() == Kind::Null) {
    out.reset();
    return c.read_null();
  }
  std::string text;
  if (!plan_read_text(c, text)) return false;
  out = std::move(text);
  return true;
}

template <class E>
bool plan_read_enum(base::JsonCursor& c, E& out) {
  std::string text;
  if (!plan_read_text(c, text)) return false;
  const auto value = enum_from_json<E>(text);
  if (!value) return c.fail("unknown enumeration value");
  out = *value;
  return true;
}

template <class E>
bool plan_read_list(base::JsonCursor& c, std::vector<E>& out, bool (*read_one)(base::JsonCursor&, E&)) {
  if (c.peek() != Kind::Array) return c.fail("expected a list");
  c.begin_array();
  bool first = true;
  while (c.next_element(first)) {
    if (!read_one(c, out.emplace_back())) return false;
  }
  return !c.failed();
}

// A value inside a time object, kept until its kind is known: the fields that apply depend on
// it, and the others are skipped whatever they hold.
struct plan_TimeField {
  Kind kind = Kind::Invalid;
  std::string text;  // a string's value, or a number as written
  bool integer = false;
};

bool plan_read_time_field(base::JsonCursor& c, plan_TimeField& out) {
  out.kind = c.peek();
  switch (out.kind) {
    case Kind::String: return c.read_string(out.text);
    case Kind::Number: {
      std::string_view number;
      if (!c.read_number(number, out.integer)) return false;
      out.text = std::string(number);
      return true;
    }
    default: return plan_skip_checked(c, 1);
  }
}

using plan_TimeFields = std::map<std::string, plan_TimeField, std::less<>>;

const plan_TimeField* plan_time_field(const plan_TimeFields& fields, std::string_view key) {
  const auto it = fields.find(key);
  return it == fields.end() ? nullptr : &it->second;
}

// Absent and null are none; a string is the text; anything else is an error.
bool plan_time_text(const plan_TimeFields& fields, std::string_view key, std::optional<std::string>& out) {
  const plan_TimeField* f = plan_time_field(fields, key);
  if (f == nullptr || f->kind == Kind::Null) return true;
  if (f->kind != Kind::String) return false;
  out = f->text;
  return true;
}

// Inside a time object an enumeration is its JSON text or its position in declaration order.
template <class E>
bool plan_time_enum(const plan_TimeField& f, E& out) {
  if (f.kind == Kind::String) {
    const auto value = enum_from_json<E>(f.text);
    if (!value) return false;
    out = *value;
    return true;
  }
  if (f.kind != Kind::Number || !f.integer || f.text.front() == '-') return false;
  std::uint64_t position = 0;
  const auto [end, ec] = std::from_chars(f.text.data(), f.text.data() + f.text.size(), position);
  if (ec != std::errc{} || position >= enum_names<E>().size()) return false;
  out = static_cast<E>(position);
  return true;
}

bool plan_time_day_part(const plan_TimeFields& fields, std::optional<DayPart>& out) {
  const plan_TimeField* f = plan_time_field(fields, "day_part");
  if (f == nullptr || f->kind == Kind::Null) return true;
  DayPart part{};
  if (!plan_time_enum(*f, part)) return false;
  out = part;
  return true;
}

bool plan_time_days(const plan_TimeFields& fields, std::string_view key, std::int64_t& out) {
  const plan_TimeField* f = plan_time_field(fields, key);
  if (f == nullptr || f->kind != Kind::Number || !f->integer) return false;
  const auto [end, ec] = std::from_chars(f->text.data(), f->text.data() + f->text.size(), out);
  return ec == std::errc{} && end == f->text.data() + f->text.size();
}

std::optional<TimeSpec> plan_time_spec_of(const plan_TimeFields& fields) {
  const plan_TimeField* kind = plan_time_field(fields, "kind");
  if (kind == nullptr || kind->kind != Kind::String) return std::nullopt;
  if (kind->text == "explicit") {
    TimeSpec::Explicit span;
    if (!plan_time_text(fields, "min", span.min) || !plan_time_text(fields, "max", span.max)) return std::nullopt;
    return TimeSpec{span};
  }
  if (kind->text == "named") {
    TimeSpec::Named span;
    const plan_TimeField* value = plan_time_field(fields, "value");
    if (value == nullptr || value->kind != Kind::String) return std::nullopt;
    span.value = value->text;
    if (!plan_time_text(fields, "at", span.at) || !plan_time_day_part(fields, span.day_part)) return std::nullopt;
    return TimeSpec{span};
  }
  if (kind->text == "weekday") {
    TimeSpec::Weekday span;
    const plan_TimeField* day = plan_time_field(fields, "day");
    if (day == nullptr || !plan_time_enum(*day, span.day)) return std::nullopt;
    if (const plan_TimeField* direction = plan_time_field(fields, "direction");
        direction != nullptr && !plan_time_enum(*direction, span.direction))
      return std::nullopt;
    if (!plan_time_text(fields, "at", span.at) || !plan_time_day_part(fields, span.day_part)) return std::nullopt;
    return TimeSpec{span};
  }
  if (kind->text == "relative_days") {
    TimeSpec::RelativeDays span;
    if (!plan_time_days(fields, "from_days", span.from_days) || !plan_time_days(fields, "to_days", span.to_days))
      return std::nullopt;
    if (!plan_time_text(fields, "at", span.at) || !plan_time_day_part(fields, span.day_part)) return std::nullopt;
    return TimeSpec{span};
  }
  return std::nullopt;
}

bool plan_read_time(base::JsonCursor& c, std::optional<TimeSpec>& out) {
  if (c.peek() == Kind::Null) return c.read_null();
  if (c.peek() != Kind::Object) return c.fail("time must be an object");
  c.begin_object();
  plan_TimeFields fields;
  std::string key;
  bool first = true;
  while (c.next_key(first, key)) {
    auto [it, fresh] = fields.try_emplace(key);
    if (!fresh) return c.fail("duplicate key");
    if (!plan_read_time_field(c, it->second)) return false;
  }
  if (c.failed()) return false;
  out = plan_time_spec_of(fields);
  return out.has_value() || c.fail("unreadable time span");
}

bool plan_read_party(base::JsonCursor& c, std::optional<PartyFilter>& out) {
  if (c.peek() == Kind::Null) return c.read_null();
  if (c.peek() != Kind::Object) return c.fail("party must be an object");
  c.begin_object();
  std::set<std::string> seen;
  PartyFilter party;
  bool has_role = false;
  bool has_name = false;
  std::string key;
  bool first = true;
  while (c.next_key(first, key)) {
    if (!seen.insert(key).second) return c.fail("duplicate key");
    bool ok = true;
    if (key == "role") {
      ok = plan_read_enum(c, party.role);
      has_role = true;
    } else if (key == "name_or_email") {
      ok = plan_read_text(c, party.name_or_email);
      has_name = true;
    } else {
      ok = plan_skip_checked(c, 1);
    }
    if (!ok) return false;
  }
  if (c.failed()) return false;
  if (!has_role || !has_name) return c.fail("party needs role and name_or_email");
  out = std::move(party);
  return true;
}

bool plan_read_member(base::JsonCursor& c, const std::string& key, StructuredPlan& plan) {
  if (key == "intent") return plan_read_enum(c, plan.intent);
  if (key == "data_types") return plan_read_list<DataType>(c, plan.data_types, plan_read_enum<DataType>);
  if (key == "direction") return plan_read_enum(c, plan.direction);
  if (key == "party") return plan_read_party(c, plan.party);
  if (key == "time") return plan_read_time(c, plan.time);
  if (key == "focus") {
    if (c.peek() == Kind::Null) return c.read_null();
    PlanFocus focus{};
    if (!plan_read_enum(c, focus)) return false;
    plan.focus = focus;
    return true;
  }
  if (key == "lang") return plan_read_optional_text(c, plan.lang);
  if (key == "limit") {
    if (c.peek() == Kind::Null) return c.read_null();
    std::uint32_t limit = 0;
    if (c.peek() != Kind::Number || !c.read_u32(limit)) return c.fail("limit must be an unsigned 32-bit integer");
    plan.limit = limit;
    return true;
  }
  if (key == "semantic_subqueries") return plan_read_list<std::string>(c, plan.semantic_subqueries, plan_read_text);
  if (key == "confidence") {
    double confidence = 0.0;
    if (c.peek() != Kind::Number || !c.read_f64(confidence)) return c.fail("confidence must be a number");
    plan.confidence = static_cast<float>(confidence);
    return true;
  }
  return plan_skip_checked(c, 1);
}

std::optional<StructuredPlan> plan_read_plan(std::string_view slice) {
  base::JsonCursor c(slice);
  if (!c.begin_object()) return std::nullopt;
  StructuredPlan plan;
  std::set<std::string> seen;
  std::string key;
  bool first = true;
  while (c.next_key(first, key)) {
    if (!seen.insert(key).second) return std::nullopt;
    if (!plan_read_member(c, key, plan)) return std::nullopt;
  }
  if (!c.at_end()) return std::nullopt;
  return plan;
}

std::string plan_log_quoted(std::string_view text) {
  std::string out;
  log::append_quoted(out, text);
  return out;
}

std::string plan_optional_text(const std::optional<std::string>& text) {
  return text ? "Some(" + plan_log_quoted(*text) + ")" : std::string("None");
}

template <class E>
std::string plan_optional_enum(const std::optional<E>& value) {
  return value ? fmt::format("Some({})", log_name(*value)) : std::string("None");
}

struct plan_SpecLogForm {
  std::string operator()(const TimeSpec::Explicit& s) const {
    return fmt::format("Explicit {{ min: {}, max: {} }}", plan_optional_text(s.min), plan_optional_text(s.max));
  }
  std::string operator()(const TimeSpec::Named& s) const {
    return fmt::format("Named {{ value: {}, at: {}, day_part: {} }}", plan_log_quoted(s.value),
                       plan_optional_text(s.at), plan_optional_enum(s.day_part));
  }
  std::string operator()(const TimeSpec::Weekday& s) const {
    return fmt::format("Weekday {{ day: {}, direction: {}, at: {}, day_part: {} }}", log_name(s.day),
                       log_name(s.direction), plan_optional_text(s.at), plan_optional_enum(s.day_part));
  }
  std::string operator()(const TimeSpec::RelativeDays& s) const {
    return fmt::format("RelativeDays {{ from_days: {}, to_days: {}, at: {}, day_part: {} }}", s.from_days, s.to_days,
                       plan_optional_text(s.at), plan_optional_enum(s.day_part));
  }
};

}  // namespace

template <>
std::span<const EnumName> enum_names<QueryIntent>() {
  return kQueryIntentNames;
}
template <>
std::span<const EnumName> enum_names<PlanFocus>() {
  return kPlanFocusNames;
}
template <>
std::span<const EnumName> enum_names<DataType>() {
  return kDataTypeNames;
}
template <>
std::span<const EnumName> enum_names<MessageDirection>() {
  return kMessageDirectionNames;
}
template <>
std::span<const EnumName> enum_names<PartyRole>() {
  return kPartyRoleNames;
}
template <>
std::span<const EnumName> enum_names<DayPart>() {
  return kDayPartNames;
}
template <>
std::span<const EnumName> enum_names<DayOfWeek>() {
  return kDayOfWeekNames;
}
template <>
std::span<const EnumName> enum_names<WeekdayDirection>() {
  return kWeekdayDirectionNames;
}

StructuredPlan StructuredPlan::empty() {
  StructuredPlan plan;
  plan.confidence = 0.0f;
  return plan;
}

StructuredPlan StructuredPlan::parse(std::string_view reply) {
  const auto slice = base::first_json_object(reply);
  if (!slice) return empty();
  auto plan = plan_read_plan(*slice);
  return plan ? std::move(*plan) : empty();
}

bool StructuredPlan::is_all_time() const {
  if (!time) return false;
  const auto* named = std::get_if<TimeSpec::Named>(&time->value);
  return named != nullptr && named->value == "all_time";
}

std::string log_form(const TimeSpec& spec) { return std::visit(plan_SpecLogForm{}, spec.value); }

std::string log_form(const StructuredPlan& plan) {
  std::string data_types;
  for (const DataType t : plan.data_types)
    data_types += fmt::format("{}{}", data_types.empty() ? "" : ", ", log_name(t));
  std::string subqueries;
  for (const auto& q : plan.semantic_subqueries) subqueries += (subqueries.empty() ? "" : ", ") + plan_log_quoted(q);
  const std::string party = plan.party
                                ? fmt::format("Some(PartyFilter {{ role: {}, name_or_email: {} }})",
                                              log_name(plan.party->role), plan_log_quoted(plan.party->name_or_email))
                                : std::string("None");
  return fmt::format(
      "StructuredPlan {{ intent: {}, data_types: [{}], direction: {}, party: {}, time: {}, focus: {}, lang: {}, "
      "limit: {}, semantic_subqueries: [{}], confidence: {} }}",
      log_name(plan.intent), data_types, log_name(plan.direction), party,
      plan.time ? "Some(" + log_form(*plan.time) + ")" : std::string("None"), plan_optional_enum(plan.focus),
      plan_optional_text(plan.lang), plan.limit ? fmt::format("Some({})", *plan.limit) : std::string("None"),
      subqueries, plan.confidence);
}

}  // namespace vantlecor::retrieval::plan
