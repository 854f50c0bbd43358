// JSON text tokenizer with positions, the value-tree reader and the three writers.
#include "base/record_forms.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "base/json_cursor.h"
#include "base/text.h"

namespace vantlecor::base::record {

namespace {
constexpr std::size_t kMaxDepth = 128;
}

std::optional<std::size_t> find_variant(std::string_view name, std::span<const std::string_view> names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  return std::nullopt;
}

// ---- text reader ---------------------------------------------------------------------

Error TextSource::error_at(std::size_t consumed, std::string message) const {
  consumed = std::min(consumed, t_.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t k = 0; k < consumed; ++k) {
    if (t_[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  }
  return Error(fmt::format("{} at line {} column {}", message, line, consumed - line_start));
}

Error TextSource::peek_error(std::string message) const { return error_at(i_ + 1, std::move(message)); }

void TextSource::skip_ws() {
  while (!eof()) {
    char c = peek();
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++i_;
  }
}

Status TextSource::push_level() {
  if (first_.size() >= kMaxDepth) return std::unexpected(error("recursion limit exceeded"));
  ++i_;
  first_.push_back(true);
  return {};
}

Status TextSource::parse_ident(std::string_view rest) {
  for (char want : rest) {
    if (eof()) return std::unexpected(error("EOF while parsing a value"));
    char c = t_[i_++];
    if (c != want) return std::unexpected(error("expected ident"));
  }
  return {};
}

Result<Scalar> TextSource::parse_number() {
  const std::size_t start = i_;
  const bool negative = peek() == '-';
  if (negative) ++i_;
  auto digit = [&] { return !eof() && peek() >= '0' && peek() <= '9'; };
  if (!digit()) return std::unexpected(eof() ? error("EOF while parsing a value") : peek_error("invalid number"));
  if (peek() == '0') {
    ++i_;
    if (digit()) return std::unexpected(peek_error("invalid number"));
  } else {
    while (digit()) ++i_;
  }
  bool is_float = false;
  bool negative_exponent = false;
  if (!eof() && peek() == '.') {
    is_float = true;
    ++i_;
    if (!digit()) return std::unexpected(eof() ? error("EOF while parsing a value") : peek_error("invalid number"));
    while (digit()) ++i_;
  }
  if (!eof() && (peek() == 'e' || peek() == 'E')) {
    is_float = true;
    ++i_;
    if (!eof() && (peek() == '+' || peek() == '-')) {
      negative_exponent = peek() == '-';
      ++i_;
    }
    if (!digit()) return std::unexpected(eof() ? error("EOF while parsing a value") : peek_error("invalid number"));
    while (digit()) ++i_;
  }
  const char* first = t_.data() + start;
  const char* last = t_.data() + i_;
  Scalar v;
  if (!is_float) {
    if (!negative) {
      std::uint64_t u = 0;
      if (std::from_chars(first, last, u).ec == std::errc{}) {
        v.kind = Kind::UInt;
        v.u = u;
        return v;
      }
    } else {
      std::int64_t n = 0;
      if (std::from_chars(first, last, n).ec == std::errc{} && n != 0) {
        v.kind = Kind::SInt;
        v.i = n;
        return v;
      }
    }
    // Integers beyond 64 bits, and minus zero, are held as doubles.
  }
  double d = 0;
  auto res = std::from_chars(first, last, d);
  if (res.ec == std::errc::result_out_of_range) {
    if (!negative_exponent) return std::unexpected(error("number out of range"));
    d = negative ? -0.0 : 0.0;
  } else if (res.ec != std::errc{}) {
    return std::unexpected(error("invalid number"));
  }
  v.kind = Kind::Float;
  v.d = d;
  return v;
}

Result<std::string> TextSource::parse_string() {
  ++i_;  // opening quote
  std::string out;
  auto hex4 = [&]() -> Result<std::uint32_t> {
    std::uint32_t cp = 0;
    for (int k = 0; k < 4; ++k) {
      if (eof()) return std::unexpected(error("EOF while parsing a string"));
      char c = t_[i_++];
      cp <<= 4;
      if (c >= '0' && c <= '9') {
        cp |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        cp |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        cp |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return std::unexpected(error("invalid escape"));
      }
    }
    return cp;
  };
  auto append_utf8 = [&](std::uint32_t cp) { base::append_utf8(out, static_cast<char32_t>(cp)); };
  for (;;) {
    if (eof()) return std::unexpected(error("EOF while parsing a string"));
    const std::size_t run = i_;
    while (!eof() && peek() != '"' && peek() != '\\' && static_cast<unsigned char>(peek()) >= 0x20) ++i_;
    std::string_view raw = t_.substr(run, i_ - run);
    if (!base::is_valid_utf8(raw)) return std::unexpected(error("invalid unicode code point"));
    out.append(raw);
    if (eof()) return std::unexpected(error("EOF while parsing a string"));
    char c = t_[i_++];
    if (c == '"') return out;
    if (c != '\\') return std::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
    if (eof()) return std::unexpected(error("EOF while parsing a string"));
    const char e = t_[i_++];
    if (const auto plain = base::json_short_escape(e)) {
      out += *plain;
      continue;
    }
    if (e != 'u') return std::unexpected(error("invalid escape"));
    std::uint32_t cp = VTRY(hex4());
    if (cp >= 0xDC00 && cp <= 0xDFFF) return std::unexpected(error("invalid unicode code point"));
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (t_.substr(i_, 2) != "\\u") return std::unexpected(error("lone leading surrogate in hex escape"));
      i_ += 2;
      std::uint32_t low = VTRY(hex4());
      if (low < 0xDC00 || low > 0xDFFF) return std::unexpected(error("lone leading surrogate in hex escape"));
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(cp);
  }
}

Result<Scalar> TextSource::next() {
  skip_ws();
  if (eof()) return std::unexpected(peek_error("EOF while parsing a value"));
  Scalar v;
  switch (peek()) {
    case 'n':
      ++i_;
      VTRY(parse_ident("ull"));
      v.kind = Kind::Null;
      return v;
    case 't':
      ++i_;
      VTRY(parse_ident("rue"));
      v.kind = Kind::Bool;
      v.b = true;
      return v;
    case 'f':
      ++i_;
      VTRY(parse_ident("alse"));
      v.kind = Kind::Bool;
      v.b = false;
      return v;
    case '"':
      v.kind = Kind::String;
      v.s = VTRY(parse_string());
      return v;
    case '[': v.kind = Kind::Array; return v;
    case '{': v.kind = Kind::Object; return v;
    default:
      if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return parse_number();
      return std::unexpected(peek_error("expected value"));
  }
}

Status TextSource::enter_object() { return push_level(); }
Status TextSource::enter_array() { return push_level(); }

Result<std::optional<std::string>> TextSource::next_key() {
  skip_ws();
  if (eof()) return std::unexpected(peek_error("EOF while parsing an object"));
  if (peek() == '}') {
    ++i_;
    first_.pop_back();
    return std::optional<std::string>{};
  }
  if (!first_.back()) {
    if (peek() != ',') return std::unexpected(peek_error("expected `,` or `}`"));
    ++i_;
    skip_ws();
    if (eof()) return std::unexpected(peek_error("EOF while parsing a value"));
    if (peek() == '}') return std::unexpected(peek_error("trailing comma"));
  }
  first_.back() = false;
  if (peek() != '"') return std::unexpected(peek_error("key must be a string"));
  std::string key = VTRY(parse_string());
  skip_ws();
  if (eof()) return std::unexpected(peek_error("EOF while parsing an object"));
  if (peek() != ':') return std::unexpected(peek_error("expected `:`"));
  ++i_;
  return std::optional<std::string>{std::move(key)};
}

Status TextSource::skip_value() {
  Scalar v = VTRY(next());
  if (v.kind == Kind::Object) {
    VTRY(enter_object());
    while (VTRY(next_key())) VTRY(skip_value());
  } else if (v.kind == Kind::Array) {
    VTRY(enter_array());
    while (VTRY(next_element())) VTRY(skip_value());
  }
  return {};
}

Result<bool> TextSource::next_element() {
  skip_ws();
  if (eof()) return std::unexpected(peek_error("EOF while parsing a list"));
  if (peek() == ']') {
    ++i_;
    first_.pop_back();
    return false;
  }
  if (first_.back()) {
    first_.back() = false;
    return true;
  }
  if (peek() != ',') return std::unexpected(peek_error("expected `,` or `]`"));
  ++i_;
  skip_ws();
  if (eof()) return std::unexpected(peek_error("EOF while parsing a value"));
  if (peek() == ']') return std::unexpected(peek_error("trailing comma"));
  return true;
}

Status TextSource::end_record_array() {
  skip_ws();
  if (eof()) return std::unexpected(peek_error("EOF while parsing a list"));
  if (peek() == ']') {
    ++i_;
    first_.pop_back();
    return {};
  }
  if (peek() == ',') {
    ++i_;
    skip_ws();
    if (!eof() && peek() == ']') return std::unexpected(peek_error("trailing comma"));
  }
  return std::unexpected(peek_error("trailing characters"));
}

Result<std::size_t> TextSource::variant(const Scalar& got, std::span<const std::string_view> names) {
  if (got.kind == Kind::String) {
    auto idx = find_variant(got.s, names);
    if (!idx) return std::unexpected(error(unknown_variant(got.s, names)));
    return *idx;
  }
  if (got.kind != Kind::Object) return std::unexpected(error("expected value"));
  ++i_;  // '{'
  skip_ws();
  if (eof()) return std::unexpected(peek_error("EOF while parsing a value"));
  if (peek() != '"') return std::unexpected(peek_error("expected value"));
  std::string name = VTRY(parse_string());
  auto idx = find_variant(name, names);
  if (!idx) return std::unexpected(error(unknown_variant(name, names)));
  skip_ws();
  if (eof()) return std::unexpected(peek_error("EOF while parsing an object"));
  if (peek() != ':') return std::unexpected(peek_error("expected `:`"));
  ++i_;
  Scalar content = VTRY(next());
  if (content.kind != Kind::Null) return std::unexpected(error(invalid_type(content, "unit")));
  skip_ws();
  if (eof()) return std::unexpected(peek_error("EOF while parsing an object"));
  if (peek() != '}') return std::unexpected(error("expected value"));
  ++i_;
  return *idx;
}

Status TextSource::finish() {
  skip_ws();
  if (!eof()) return std::unexpected(peek_error("trailing characters"));
  return {};
}

// ---- text writer ---------------------------------------------------------------------

void TextSink::newline_indent() {
  out_ += '\n';
  out_.append(stack_.size() * 2, ' ');
}

void TextSink::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  Level& top = stack_.back();
  if (top.count++ > 0) out_ += ',';
  if (pretty_) newline_indent();
}

void TextSink::begin_object() {
  before_value();
  out_ += '{';
  stack_.push_back({true, 0});
}

void TextSink::key(std::string_view k) {
  Level& top = stack_.back();
  if (top.count++ > 0) out_ += ',';
  if (pretty_) newline_indent();
  out_ += quote_string(k);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
}

void TextSink::end_object() {
  Level top = stack_.back();
  stack_.pop_back();
  if (pretty_ && top.count > 0) newline_indent();
  out_ += '}';
}

void TextSink::begin_array() {
  before_value();
  out_ += '[';
  stack_.push_back({false, 0});
}

void TextSink::end_array() {
  Level top = stack_.back();
  stack_.pop_back();
  if (pretty_ && top.count > 0) newline_indent();
  out_ += ']';
}

void TextSink::null() {
  before_value();
  out_ += "null";
}
void TextSink::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}
void TextSink::uint(std::uint64_t u) {
  before_value();
  out_ += fmt::format("{}", u);
}
void TextSink::sint(std::int64_t i) {
  before_value();
  out_ += fmt::format("{}", i);
}
void TextSink::real(double d) {
  before_value();
  // Non-finite numbers have no JSON form; writers never pass one (see HudMap::write).
  out_ += std::isfinite(d) ? format_double(d) : "0.0";
}
void TextSink::string(std::string_view s) {
  before_value();
  // Texts (paths aside, which are refused earlier) are written readable even if some
  // caller stored broken UTF-8, so the settings file always reads back.
  out_ += base::is_valid_utf8(s) ? quote_string(s) : quote_string(base::utf8_lossy(s));
}

// ---- value reader --------------------------------------------------------------------

namespace {

Scalar scalar_of(const nlohmann::json& j) {
  using T = nlohmann::json::value_t;
  Scalar v;
  switch (j.type()) {
    case T::null:
    case T::discarded: v.kind = Kind::Null; break;
    case T::boolean:
      v.kind = Kind::Bool;
      v.b = j.get<bool>();
      break;
    case T::number_unsigned:
      v.kind = Kind::UInt;
      v.u = j.get<std::uint64_t>();
      break;
    case T::number_integer: {
      auto n = j.get<std::int64_t>();
      if (n >= 0) {
        v.kind = Kind::UInt;
        v.u = static_cast<std::uint64_t>(n);
      } else {
        v.kind = Kind::SInt;
        v.i = n;
      }
      break;
    }
    case T::number_float:
      v.kind = Kind::Float;
      v.d = j.get<double>();
      break;
    case T::string:
      v.kind = Kind::String;
      v.s = j.get_ref<const std::string&>();
      break;
    case T::array:
    case T::binary: v.kind = Kind::Array; break;
    case T::object: v.kind = Kind::Object; break;
  }
  return v;
}

}  // namespace

Result<Scalar> ValueSource::next() { return scalar_of(*cur_); }

Status ValueSource::enter_object() {
  stack_.push_back({cur_, cur_->cbegin(), 0});
  return {};
}

Result<std::optional<std::string>> ValueSource::next_key() {
  Frame& f = stack_.back();
  if (f.it == f.container->cend()) {
    stack_.pop_back();
    return std::optional<std::string>{};
  }
  std::string key = f.it.key();
  cur_ = &f.it.value();
  ++f.it;
  return std::optional<std::string>{std::move(key)};
}

Status ValueSource::enter_array() {
  stack_.push_back({cur_, {}, 0});
  return {};
}

Result<bool> ValueSource::next_element() {
  Frame& f = stack_.back();
  if (!f.container->is_array() || f.index >= f.container->size()) {
    stack_.pop_back();
    return false;
  }
  cur_ = &(*f.container)[f.index++];
  return true;
}

Status ValueSource::end_record_array() {
  Frame f = stack_.back();
  stack_.pop_back();
  if (f.container->is_array() && f.index < f.container->size()) {
    return std::unexpected(error(invalid_length(f.container->size(), kFewerElements)));
  }
  return {};
}

Result<std::size_t> ValueSource::variant(const Scalar& got, std::span<const std::string_view> names) {
  if (got.kind == Kind::String) {
    auto idx = find_variant(got.s, names);
    if (!idx) return std::unexpected(error(unknown_variant(got.s, names)));
    return *idx;
  }
  if (got.kind != Kind::Object) return std::unexpected(error(invalid_type(got, "string or map")));
  if (cur_->size() != 1) return std::unexpected(error(invalid_value(got, "map with a single key")));
  auto it = cur_->cbegin();
  auto idx = find_variant(it.key(), names);
  if (!idx) return std::unexpected(error(unknown_variant(it.key(), names)));
  if (!it.value().is_null()) return std::unexpected(error(invalid_type(scalar_of(it.value()), "unit")));
  return *idx;
}

// ---- value writer --------------------------------------------------------------------

void ValueSink::string(std::string_view s) { put(base::is_valid_utf8(s) ? std::string(s) : base::utf8_lossy(s)); }

nlohmann::json* ValueSink::put(nlohmann::json v) {
  if (stack_.empty()) {
    root_ = std::move(v);
    return &root_;
  }
  nlohmann::json* top = stack_.back();
  if (top->is_object()) {
    nlohmann::json& slot = (*top)[key_];
    slot = std::move(v);
    return &slot;
  }
  top->push_back(std::move(v));
  return &top->back();
}

}  // namespace vantlecor::base::record
