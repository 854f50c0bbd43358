#include "proto.h"

#include <vector>

namespace vantlecor::bridge {

bool has_request_id(const Json& message) {
  if (!message.is_object()) return false;
  auto it = message.find("id");
  return it != message.end() && !it->is_null();
}

std::string_view request_method(const Json& message) {
  if (!message.is_object()) return {};
  auto it = message.find("method");
  if (it == message.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

Json jsonrpc_envelope(Json id, Json result) {
  Json reply = Json::object();
  reply["id"] = std::move(id);
  reply["jsonrpc"] = "2.0";
  reply["result"] = std::move(result);
  return reply;
}

namespace {

Json initialize_result(const Json& message) {
  std::string version(kDefaultProtocolVersion);
  if (auto params = message.find("params"); params != message.end() && params->is_object()) {
    if (auto v = params->find("protocolVersion"); v != params->end() && v->is_string()) version = v->get<std::string>();
  }
  return Json{{"capabilities", Json{{"tools", Json::object()}}},
              {"protocolVersion", version},
              {"serverInfo", Json{{"name", "Vantlecor Vault MCP"}, {"version", kBridgeVersion}}}};
}

}  // namespace

std::optional<Json> local_answer(const Json& message, std::string_view sentence, const Json* cached_tools) {
  if (!has_request_id(message)) return std::nullopt;
  Json id = message["id"];
  std::string_view method = request_method(message);
  if (method == "initialize") return jsonrpc_envelope(std::move(id), initialize_result(message));
  if (method == "ping") return jsonrpc_envelope(std::move(id), Json::object());
  if (method == "tools/list") {
    Json result = cached_tools != nullptr ? *cached_tools : Json{{"tools", Json::array()}};
    return jsonrpc_envelope(std::move(id), std::move(result));
  }
  if (method == "tools/call") {
    Json item = Json{{"text", sentence}, {"type", "text"}};
    return jsonrpc_envelope(std::move(id), Json{{"content", Json::array({item})}, {"isError", true}});
  }
  Json reply = Json::object();
  reply["error"] = Json{{"code", -32603}, {"message", sentence}};
  reply["id"] = std::move(id);
  reply["jsonrpc"] = "2.0";
  return reply;
}

namespace {

constexpr int kMaxDepth = 128;  // this depth is refused, one less is accepted

// Builds the value like the library's own DOM parser, but stops at the depth limit.
class DepthLimitedSax : public nlohmann::json_sax<Json> {
 public:
  explicit DepthLimitedSax(Json& out) : dom_(out, false) {}

  bool null() override { return dom_.null(); }
  bool boolean(bool v) override { return dom_.boolean(v); }
  bool number_integer(number_integer_t v) override { return dom_.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) override { return dom_.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& s) override { return dom_.number_float(v, s); }
  bool string(string_t& v) override { return dom_.string(v); }
  bool binary(binary_t& v) override { return dom_.binary(v); }
  bool start_object(std::size_t n) override { return enter() && dom_.start_object(n); }
  bool key(string_t& v) override { return dom_.key(v); }
  bool end_object() override {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) override { return enter() && dom_.start_array(n); }
  bool end_array() override {
    --depth_;
    return dom_.end_array();
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override {
    error_position_ = position;
    error_ = e.what();
    return false;
  }

  bool too_deep() const { return too_deep_; }
  std::size_t error_position() const { return error_position_; }
  const std::string& error() const { return error_; }

 private:
  bool enter() {
    if (++depth_ >= kMaxDepth) {
      too_deep_ = true;
      return false;
    }
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  int depth_ = 0;
  bool too_deep_ = false;
  std::size_t error_position_ = 0;
  std::string error_;
};

// Line and column (1-based) of the byte at `offset`.
std::pair<std::size_t, std::size_t> line_column(std::string_view text, std::size_t offset) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else
      ++column;
  }
  return {line, column};
}

// Offset of the opening bracket that reaches the depth limit; the text before it is
// already known to be well formed, so only strings need skipping.
std::size_t too_deep_offset(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth >= kMaxDepth) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return text.size();
}

// "syntax error while parsing value - invalid literal; last read: 'x'" out of the
// library's "[json.exception.parse_error.101] parse error at line 1, column 2: ...".
std::string describe(const std::string& what) {
  std::string text = what;
  if (auto pos = text.find(": "); pos != std::string::npos) text = text.substr(pos + 2);
  if (text.find("expected end of input") != std::string::npos) return "trailing characters";
  return text;
}

}  // namespace

base::Result<Json> parse_json(std::string_view text) {
  // A byte-order mark is not JSON white space (the library would skip it silently).
  if (text.starts_with("\xEF\xBB\xBF")) return base::fail("expected value at line 1 column 1");
  Json value;
  DepthLimitedSax sax(value);
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::json::input_format_t::json, true);
  } catch (const std::exception& e) {
    return base::fail(std::string(e.what()));
  }
  if (ok) return value;
  if (sax.too_deep()) {
    auto [line, column] = line_column(text, too_deep_offset(text));
    return base::fail(fmt::format("recursion limit exceeded at line {} column {}", line, column));
  }
  // The library counts the failing byte 1-based; the column names where reading stopped.
  std::size_t offset = sax.error_position() > 0 ? sax.error_position() - 1 : 0;
  auto [line, column] = line_column(text, offset);
  return base::fail(fmt::format("{} at line {} column {}", describe(sax.error()), line, column));
}

}  // namespace vantlecor::bridge
