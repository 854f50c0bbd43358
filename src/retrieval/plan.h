// The query plan a question becomes: the shape of answer wanted, the kinds of sources, a
// symbolic time span, the other person, the message direction, the language and a few short
// search queries. A model writes it as one JSON object; `StructuredPlan::parse` reads that reply
// strictly and gives the empty plan for anything it cannot read whole. Plain values; pure.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantlecor::retrieval::plan {

// Declaration order matters: the time-span tables index by it, and the reader accepts a
// position in it for the enumerations inside a time object.
enum class QueryIntent { Semantic, Lookup, Recency, Count, Exists, List, Trend };
enum class PlanFocus { ActivityRecap, Topical, Mixed };
enum class DataType { Email, ChannelMessage, File, Transcript, Calendar, Contact, Capture, Commitment, Fact };
enum class MessageDirection { Any, Sent, Received };
enum class PartyRole { From, To };
enum class DayPart { EarlyMorning, Morning, Afternoon, Evening, Night };
enum class DayOfWeek { Monday, Tuesday, Wednesday, Thursday, Friday, Saturday, Sunday };
enum class WeekdayDirection { Upcoming, Past };

// One value's JSON text (exact, case-sensitive) and the name it has in log lines.
struct EnumName {
  std::string_view json;
  std::string_view log;
};

// The names of every value of `E`, in declaration order.
template <class E>
std::span<const EnumName> enum_names();

template <>
std::span<const EnumName> enum_names<QueryIntent>();
template <>
std::span<const EnumName> enum_names<PlanFocus>();
template <>
std::span<const EnumName> enum_names<DataType>();
template <>
std::span<const EnumName> enum_names<MessageDirection>();
template <>
std::span<const EnumName> enum_names<PartyRole>();
template <>
std::span<const EnumName> enum_names<DayPart>();
template <>
std::span<const EnumName> enum_names<DayOfWeek>();
template <>
std::span<const EnumName> enum_names<WeekdayDirection>();

template <class E>
std::string_view json_name(E value) {
  return enum_names<E>()[static_cast<std::size_t>(value)].json;
}
template <class E>
std::string_view log_name(E value) {
  return enum_names<E>()[static_cast<std::size_t>(value)].log;
}
// The value whose JSON text is exactly `text`.
template <class E>
std::optional<E> enum_from_json(std::string_view text) {
  const auto names = enum_names<E>();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].json == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

struct PartyFilter {
  PartyRole role = PartyRole::From;
  std::string name_or_email;  // the question's own words ("my boss", a first name)
  bool operator==(const PartyFilter&) const = default;
};

// A symbolic time span, resolved against the local clock by time_span.h.
struct TimeSpec {
  struct Explicit {
    std::optional<std::string> min;  // date-time texts as the model wrote them
    std::optional<std::string> max;
    bool operator==(const Explicit&) const = default;
  };
  struct Named {
    std::string value;              // a named-span token; any text parses
    std::optional<std::string> at;  // "HH:MM" on the local clock
    std::optional<DayPart> day_part;
    bool operator==(const Named&) const = default;
  };
  struct Weekday {
    DayOfWeek day = DayOfWeek::Monday;
    WeekdayDirection direction = WeekdayDirection::Upcoming;
    std::optional<std::string> at;
    std::optional<DayPart> day_part;
    bool operator==(const Weekday&) const = default;
  };
  struct RelativeDays {
    std::int64_t from_days = 0;  // from today's local midnight; negative is past
    std::int64_t to_days = 0;    // exclusive
    std::optional<std::string> at;
    std::optional<DayPart> day_part;
    bool operator==(const RelativeDays&) const = default;
  };

  std::variant<Explicit, Named, Weekday, RelativeDays> value;
  bool operator==(const TimeSpec&) const = default;
};

inline constexpr float kDefaultPlanConfidence = 0.7f;

struct StructuredPlan {
  QueryIntent intent = QueryIntent::Semantic;
  std::vector<DataType> data_types;
  MessageDirection direction = MessageDirection::Any;
  std::optional<PartyFilter> party;
  std::optional<TimeSpec> time;
  std::optional<PlanFocus> focus;
  std::optional<std::string> lang;  // ISO-639-1 code of the question's language
  std::optional<std::uint32_t> limit;
  std::vector<std::string> semantic_subqueries;  // short English search queries
  float confidence = kDefaultPlanConfidence;     // never asked of the model
  bool operator==(const StructuredPlan&) const = default;

  // The first balanced "{...}" of a model's reply read as a plan. Anything it cannot read
  // whole (a repeated key, an enumeration in another case, a wrongly typed number, a missing
  // time kind or party field) gives the empty plan. Unknown keys are skipped at every level.
  static StructuredPlan parse(std::string_view reply);
  // Nothing known: the defaults with confidence 0.
  static StructuredPlan empty();
  // Time is the named span "all_time", byte for byte: an open-ended past that was stated.
  bool is_all_time() const;
};

// Log forms: enumerations by their log names, optional values as None or Some(...), texts in
// double quotes; a span as its variant name followed by its fields in declaration order.
std::string log_form(const TimeSpec& spec);
std::string log_form(const StructuredPlan& plan);

}  // namespace vantlecor::retrieval::plan
