#include "inference/turns.h"

#include "base/json.h"
#include "base/json_scan.h"
#include "base/log.h"
#include "base/text.h"
#include "inference/json_fields.h"

namespace vantlecor::inference {
namespace {

constexpr std::string_view kFence = "```";

base::Result<std::string> optional_text_member(const base::Json& object, const char* key) {
  if (object.find(key) == object.end()) return std::string();
  return required_string_field(object, key);
}

base::Result<RawTurn> read_raw_turn(const base::Json& value) {
  if (!value.is_object()) return base::fail("invalid type: expected struct RawTurn");
  RawTurn turn;
  turn.sender = VTRY(required_string_field(value, "sender"));
  const auto when = value.find("when");
  if (when == value.end()) return base::fail("missing field `when`");
  if (!when->is_object()) return base::fail("invalid type for `when`, expected struct RawWhen");
  turn.when.kind = VTRY(required_string_field(*when, "kind"));
  turn.when.value = VTRY(optional_text_member(*when, "value"));
  turn.when.time = VTRY(optional_text_member(*when, "time"));
  turn.text = VTRY(required_string_field(value, "text"));
  return turn;
}

base::Result<std::vector<RawTurn>> read_envelope(std::string_view slice) {
  const base::Json parsed = VTRY(base::parse_json_strict(slice));
  if (!parsed.is_object()) return base::fail("invalid type: expected struct TurnsEnvelope");
  std::vector<RawTurn> turns;
  const auto messages = parsed.find("messages");
  if (messages == parsed.end()) return turns;
  if (!messages->is_array()) return base::fail("invalid type for `messages`, expected a sequence");
  for (const auto& item : *messages) turns.push_back(VTRY(read_raw_turn(item)));
  return turns;
}

// The complete objects of the list after the first "messages" key, read one by one until the
// first that does not read as a turn.
std::vector<RawTurn> salvage_turns(std::string_view slice) {
  std::vector<RawTurn> turns;
  const std::size_t key = slice.find("\"messages\"");
  if (key == std::string_view::npos) return turns;
  const std::size_t bracket = slice.find('[', key + 10);
  if (bracket == std::string_view::npos) return turns;
  base::JsonStringTracker strings;
  int depth = 0;
  std::size_t object_start = std::string_view::npos;
  for (std::size_t i = bracket + 1; i < slice.size(); ++i) {
    const char c = slice[i];
    if (!strings.outside(c)) continue;
    if (c == '{') {
      if (depth == 0) object_start = i;
      ++depth;
    } else if (c == '}') {
      if (depth == 0) continue;
      if (--depth == 0 && object_start != std::string_view::npos) {
        const auto object = base::parse_json_strict(slice.substr(object_start, i - object_start + 1));
        if (!object) return turns;
        auto turn = read_raw_turn(*object);
        if (!turn) return turns;
        turns.push_back(std::move(*turn));
        object_start = std::string_view::npos;
      }
    } else if (c == ']' && depth == 0) {
      return turns;
    }
  }
  return turns;
}

}  // namespace

std::string_view turns_find_json(std::string_view answer) {
  std::string_view text = base::trim_unicode(answer);
  if (text.size() >= 7 && text.starts_with("```json")) {
    text.remove_prefix(7);
  } else if (text.starts_with(kFence)) {
    text.remove_prefix(3);
  }
  if (text.ends_with(kFence)) text.remove_suffix(3);
  return base::trim_unicode(text);
}

base::Result<std::vector<RawTurn>> parse_turns_answer(std::string_view answer) {
  const std::string_view slice = turns_find_json(answer);
  auto strict = read_envelope(slice);
  if (strict) return strict;
  auto salvaged = salvage_turns(slice);
  if (salvaged.empty()) return strict;
  log::debug("inference::turns", "salvaged complete messages from a truncated answer",
             {log::display("recovered", salvaged.size())});
  return salvaged;
}

}  // namespace vantlecor::inference
