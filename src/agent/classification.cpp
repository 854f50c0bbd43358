#include "agent/classification.h"

#include <cstddef>
#include <cstdint>

#include "base/text.h"

namespace vantlecor::agent {

namespace {

constexpr std::size_t kMaxDepth = 128;

// Reads the cut object straight from the parser's events into a Classification: the known
// members strictly, everything else passed over, and only `arguments` built as a JSON value.
// Any refusal stops the parse. One parse per instance.
class ClassificationSax final : public nlohmann::json_sax<base::Json> {
 public:
  Classification result;
  bool complete = false;

  bool null() override { return scalar(base::Json(nullptr)); }
  bool boolean(bool v) override { return scalar(base::Json(v)); }
  bool number_integer(number_integer_t v) override { return scalar(base::Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(base::Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return scalar(base::Json(v)); }
  bool string(string_t& v) override { return scalar(base::Json(std::move(v))); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(false); }
  bool start_array(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override { return on_key(k); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  enum class Ctx { Root, Entities, Tools, ToolObject, ToolArray };
  enum class Field { None, Skip, QuestionType, Entities, TimeScope, Tools, Confidence, Name, Arguments };
  enum Seen : unsigned { kQuestionType = 1, kEntities = 2, kTimeScope = 4, kTools = 8, kConfidence = 16 };

  Field take_field() {
    const Field f = pending_;
    pending_ = Field::None;
    return f;
  }

  bool scalar(base::Json v) {
    if (skip_ > 0) return true;
    if (!capture_.empty()) return capture_value(std::move(v));
    if (contexts_.empty()) return false;
    switch (contexts_.back()) {
      case Ctx::Root:
        switch (take_field()) {
          case Field::Skip: return true;
          case Field::QuestionType:
            if (!v.is_string()) return false;
            result.question_type = std::move(v.get_ref<std::string&>());
            return true;
          case Field::TimeScope:
            if (v.is_null()) return true;
            if (!v.is_string()) return false;
            result.time_scope = std::move(v.get_ref<std::string&>());
            return true;
          case Field::Confidence:
            if (!v.is_number()) return false;
            result.confidence = v.get<float>();
            return true;
          default: return false;
        }
      case Ctx::Entities:
        if (!v.is_string()) return false;
        result.entities.push_back(std::move(v.get_ref<std::string&>()));
        return true;
      case Ctx::Tools: return false;  // a bare name, number or null is no call
      case Ctx::ToolObject:
        switch (take_field()) {
          case Field::Skip: return true;
          case Field::Name:
            if (!v.is_string()) return false;
            tool_.name = std::move(v.get_ref<std::string&>());
            return true;
          case Field::Arguments: tool_.arguments = std::move(v); return true;
          default: return false;
        }
      case Ctx::ToolArray:
        if (tool_items_ == 0) {
          if (!v.is_string()) return false;
          tool_.name = std::move(v.get_ref<std::string&>());
        } else if (tool_items_ == 1) {
          tool_.arguments = std::move(v);
        } else {
          return false;
        }
        ++tool_items_;
        return true;
    }
    return false;
  }

  bool open(bool array) {
    if (++depth_ >= kMaxDepth) return false;
    if (skip_ > 0) {
      ++skip_;
      return true;
    }
    if (!capture_.empty()) return capture_open(array);
    if (contexts_.empty()) {
      if (array) return false;
      contexts_.push_back(Ctx::Root);
      return true;
    }
    switch (contexts_.back()) {
      case Ctx::Root:
        switch (take_field()) {
          case Field::Skip: skip_ = 1; return true;
          case Field::Entities:
            if (!array) return false;
            contexts_.push_back(Ctx::Entities);
            return true;
          case Field::Tools:
            if (!array) return false;
            contexts_.push_back(Ctx::Tools);
            return true;
          default: return false;
        }
      case Ctx::Entities: return false;
      case Ctx::Tools:
        tool_ = ClassifiedTool{};
        tool_seen_ = 0;
        tool_items_ = 0;
        contexts_.push_back(array ? Ctx::ToolArray : Ctx::ToolObject);
        return true;
      case Ctx::ToolObject:
        switch (take_field()) {
          case Field::Skip: skip_ = 1; return true;
          case Field::Arguments: return begin_capture(array);
          default: return false;
        }
      case Ctx::ToolArray:
        if (tool_items_ != 1) return false;
        ++tool_items_;
        return begin_capture(array);
    }
    return false;
  }

  bool close() {
    --depth_;
    if (skip_ > 0) {
      --skip_;
      return true;
    }
    if (!capture_.empty()) {
      capture_.pop_back();
      return true;
    }
    const Ctx ctx = contexts_.back();
    contexts_.pop_back();
    switch (ctx) {
      case Ctx::Root:
        complete = (seen_ & kTools) != 0;
        return complete;
      case Ctx::Entities:
      case Ctx::Tools: return true;
      case Ctx::ToolObject:
        if ((tool_seen_ & 1) == 0) return false;  // no name
        result.tools_to_call.push_back(std::move(tool_));
        return true;
      case Ctx::ToolArray:
        if (tool_items_ == 0) return false;
        result.tools_to_call.push_back(std::move(tool_));
        return true;
    }
    return false;
  }

  bool on_key(string_t& k) {
    if (skip_ > 0) return true;
    if (!capture_.empty()) {
      capture_key_ = std::move(k);
      return true;
    }
    if (contexts_.back() == Ctx::Root) {
      static constexpr struct {
        std::string_view name;
        Field field;
        unsigned bit;
      } kKnown[] = {{"question_type", Field::QuestionType, kQuestionType},
                    {"entities", Field::Entities, kEntities},
                    {"time_scope", Field::TimeScope, kTimeScope},
                    {"tools_to_call", Field::Tools, kTools},
                    {"confidence", Field::Confidence, kConfidence}};
      pending_ = Field::Skip;
      for (const auto& known : kKnown) {
        if (k != known.name) continue;
        if ((seen_ & known.bit) != 0) return false;
        seen_ |= known.bit;
        pending_ = known.field;
      }
      return true;
    }
    // Inside a call object: "name" and "arguments", each once; the rest passed over.
    pending_ = Field::Skip;
    const unsigned bit = k == "name" ? 1u : k == "arguments" ? 2u : 0u;
    if (bit == 0) return true;
    if ((tool_seen_ & bit) != 0) return false;
    tool_seen_ |= bit;
    pending_ = bit == 1 ? Field::Name : Field::Arguments;
    return true;
  }

  // The arguments value being built: `capture_` holds the open containers, innermost last.
  bool begin_capture(bool array) {
    tool_.arguments = array ? base::Json::array() : base::Json::object();
    capture_.push_back(&tool_.arguments);
    return true;
  }
  base::Json& capture_slot() {
    base::Json& parent = *capture_.back();
    if (parent.is_array()) {
      parent.push_back(nullptr);
      return parent.back();
    }
    return parent[std::move(capture_key_)];
  }
  bool capture_value(base::Json v) {
    capture_slot() = std::move(v);
    return true;
  }
  bool capture_open(bool array) {
    base::Json& slot = capture_slot();
    slot = array ? base::Json::array() : base::Json::object();
    capture_.push_back(&slot);
    return true;
  }

  std::vector<Ctx> contexts_;
  Field pending_ = Field::None;
  unsigned seen_ = 0;
  std::size_t depth_ = 0;
  std::size_t skip_ = 0;  // open containers of a value passed over
  ClassifiedTool tool_;
  unsigned tool_seen_ = 0;     // 1: name, 2: arguments
  std::size_t tool_items_ = 0;  // values of a call written as an array
  std::vector<base::Json*> capture_;
  std::string capture_key_;
};

}  // namespace

std::optional<Classification> parse_classification(std::string_view reply) {
  const std::size_t open = reply.find('{');
  const std::size_t close = reply.rfind('}');
  if (open == std::string_view::npos || close == std::string_view::npos || close <= open) return std::nullopt;
  const std::string_view cut = reply.substr(open, close - open + 1);
  ClassificationSax sax;
  const bool parsed = base::Json::sax_parse(cut.begin(), cut.end(), &sax, nlohmann::json::input_format_t::json, true);
  if (!parsed || !sax.complete) return std::nullopt;
  return std::move(sax.result);
}

std::optional<std::string> tool_catalogue_line(const base::Json& definition) {
  if (!definition.is_object()) return std::nullopt;
  const auto function = definition.find("function");
  if (function == definition.end() || !function->is_object()) return std::nullopt;
  const auto name = function->find("name");
  if (name == function->end() || !name->is_string()) return std::nullopt;

  std::string_view summary;
  if (const auto description = function->find("description");
      description != function->end() && description->is_string()) {
    summary = description->get_ref<const std::string&>();
    summary = summary.substr(0, summary.find('.'));
    summary = base::trim_unicode(summary);
  }

  std::string line = "- " + name->get<std::string>() + "(";
  const auto parameters = function->find("parameters");
  if (parameters != function->end() && parameters->is_object()) {
    const auto required = parameters->find("required");
    const auto is_required = [&](const std::string& key) {
      if (required == parameters->end() || !required->is_array()) return false;
      for (const base::Json& r : *required)
        if (r.is_string() && r.get_ref<const std::string&>() == key) return true;
      return false;
    };
    const auto properties = parameters->find("properties");
    if (properties != parameters->end() && properties->is_object()) {
      bool first = true;
      for (const auto& [key, _] : properties->items()) {
        if (!first) line += ", ";
        first = false;
        line += key;
        if (!is_required(key)) line += '?';
      }
    }
  }
  line += "): ";
  line += summary;
  return line;
}

std::string tool_catalogue(std::span<const base::Json> definitions) {
  std::string out;
  for (const base::Json& definition : definitions) {
    auto line = tool_catalogue_line(definition);
    if (!line) continue;
    if (!out.empty()) out += '\n';
    out += *line;
  }
  return out;
}

}  // namespace vantlecor::agent
