#include "base/json_cursor.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "base/text.h"

namespace vantlecor::base {

std::optional<char> json_short_escape(char letter) {
  switch (letter) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return std::nullopt;
  }
}
namespace {

constexpr int kMaxDepth = 256;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool JsonCursor::fail(std::string message) {
  if (error_.empty()) error_ = message.empty() ? std::string("invalid JSON") : std::move(message);
  return false;
}

void JsonCursor::skip_space() {
  while (at_ < text_.size()) {
    const char c = text_[at_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++at_;
  }
}

bool JsonCursor::expect(char c) {
  skip_space();
  if (at_ < text_.size() && text_[at_] == c) {
    ++at_;
    return true;
  }
  return fail(at_ < text_.size() ? std::string("expected '") + c + "' at byte " + std::to_string(at_)
                                 : std::string("unexpected end of input"));
}

JsonCursor::Kind JsonCursor::peek() {
  skip_space();
  if (failed() || at_ >= text_.size()) return Kind::Invalid;
  switch (text_[at_]) {
    case '{': return Kind::Object;
    case '[': return Kind::Array;
    case '"': return Kind::String;
    case 't':
    case 'f': return Kind::Bool;
    case 'n': return Kind::Null;
    default: return (text_[at_] == '-' || is_digit(text_[at_])) ? Kind::Number : Kind::Invalid;
  }
}

bool JsonCursor::begin_object() { return !failed() && expect('{'); }
bool JsonCursor::begin_array() { return !failed() && expect('['); }

bool JsonCursor::next_key(bool& first, std::string& key) {
  if (failed()) return false;
  skip_space();
  if (at_ < text_.size() && text_[at_] == '}') {
    ++at_;
    return false;
  }
  if (!first && !expect(',')) return false;
  first = false;
  if (!read_string(key)) return false;
  return expect(':');
}

bool JsonCursor::next_element(bool& first) {
  if (failed()) return false;
  skip_space();
  if (at_ < text_.size() && text_[at_] == ']') {
    ++at_;
    return false;
  }
  if (!first && !expect(',')) return false;
  first = false;
  return true;
}

bool JsonCursor::read_hex4(std::uint32_t& out) {
  if (at_ + 4 > text_.size()) return fail("unexpected end of input in an escape");
  out = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = text_[at_++];
    out <<= 4;
    if (is_digit(c))
      out |= static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      out |= static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      out |= static_cast<std::uint32_t>(c - 'A' + 10);
    else
      return fail("invalid \\u escape");
  }
  return true;
}

bool JsonCursor::read_string(std::string& out) {
  if (!expect('"')) return false;
  out.clear();
  for (;;) {
    // Plain runs are copied whole.
    std::size_t run = at_;
    while (run < text_.size() && text_[run] != '"' && text_[run] != '\\' &&
           static_cast<unsigned char>(text_[run]) >= 0x20)
      ++run;
    // A run ends at an ASCII byte, so it never splits a character: each is checked whole.
    if (!is_valid_utf8(text_.substr(at_, run - at_))) return fail("ill-formed UTF-8 in a string");
    out.append(text_.substr(at_, run - at_));
    at_ = run;
    if (at_ >= text_.size()) return fail("unexpected end of input in a string");
    const char c = text_[at_++];
    if (c == '"') return true;
    if (c != '\\') return fail("control character in a string");
    if (at_ >= text_.size()) return fail("unexpected end of input in a string");
    const char letter = text_[at_++];
    if (const auto plain = json_short_escape(letter)) {
      out += *plain;
      continue;
    }
    if (letter != 'u') return fail("invalid escape");
    std::uint32_t cp = 0;
    if (!read_hex4(cp)) return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone trailing surrogate");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      std::uint32_t low = 0;
      if (text_.substr(at_, 2) != "\\u") return fail("lone leading surrogate");
      at_ += 2;
      if (!read_hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, static_cast<char32_t>(cp));
  }
}

bool JsonCursor::read_bool(bool& out) {
  skip_space();
  if (text_.substr(at_, 4) == "true") {
    at_ += 4;
    out = true;
    return true;
  }
  if (text_.substr(at_, 5) == "false") {
    at_ += 5;
    out = false;
    return true;
  }
  return fail("expected a boolean");
}

bool JsonCursor::read_null() {
  skip_space();
  if (text_.substr(at_, 4) == "null") {
    at_ += 4;
    return true;
  }
  return fail("expected null");
}

bool JsonCursor::read_number(std::string_view& out, bool& integer) {
  skip_space();
  const std::size_t start = at_;
  if (at_ < text_.size() && text_[at_] == '-') ++at_;
  if (at_ >= text_.size() || !is_digit(text_[at_])) return fail("expected a number");
  if (text_[at_] == '0') {
    ++at_;
  } else {
    while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
  }
  integer = true;
  if (at_ < text_.size() && text_[at_] == '.') {
    integer = false;
    ++at_;
    if (at_ >= text_.size() || !is_digit(text_[at_])) return fail("expected a digit after the point");
    while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
  }
  if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
    integer = false;
    ++at_;
    if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
    if (at_ >= text_.size() || !is_digit(text_[at_])) return fail("expected a digit in the exponent");
    while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
  }
  out = text_.substr(start, at_ - start);
  return true;
}

bool JsonCursor::read_u32(std::uint32_t& out) {
  std::string_view number;
  bool integer = false;
  if (!read_number(number, integer)) return false;
  if (!integer || number.front() == '-') return fail("expected an unsigned 32-bit integer");
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), out);
  if (ec != std::errc{}) return fail("number out of range for an unsigned 32-bit integer");
  return true;
}

bool JsonCursor::read_i32(std::int32_t& out) {
  std::string_view number;
  bool integer = false;
  if (!read_number(number, integer)) return false;
  if (!integer) return fail("expected a 32-bit integer");
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), out);
  if (ec != std::errc{}) return fail("number out of range for a 32-bit integer");
  return true;
}

bool JsonCursor::read_f64(double& out) {
  std::string_view number;
  bool integer = false;
  if (!read_number(number, integer)) return false;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), out);
  if (ec == std::errc::result_out_of_range) {
    out = number.front() == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return fail("number out of range");
  }
  return ec == std::errc{} || fail("expected a number");
}

bool JsonCursor::skip_value_at(int depth) {
  if (depth > kMaxDepth) return fail("nested too deeply");
  std::string scratch;
  switch (peek()) {
    case Kind::Object: {
      begin_object();
      bool first = true;
      while (next_key(first, scratch)) {
        if (!skip_value_at(depth + 1)) return false;
      }
      return !failed();
    }
    case Kind::Array: {
      begin_array();
      bool first = true;
      while (next_element(first)) {
        if (!skip_value_at(depth + 1)) return false;
      }
      return !failed();
    }
    case Kind::String: return read_string(scratch);
    case Kind::Number: {
      std::string_view number;
      bool integer = false;
      return read_number(number, integer);
    }
    case Kind::Bool: {
      bool b = false;
      return read_bool(b);
    }
    case Kind::Null: return read_null();
    case Kind::Invalid: return fail(at_ >= text_.size() ? "unexpected end of input" : "expected a value");
  }
  return false;
}

bool JsonCursor::skip_value() { return !failed() && skip_value_at(0); }

bool JsonCursor::at_end() {
  skip_space();
  return !failed() && at_ == text_.size();
}

}  // namespace vantlecor::base
