// A pull reader over JSON text, for readers of small messages that arrive by the hundred
// thousand (streamed events): it reads the values a reader asks for and skips the rest, checking
// the whole text's syntax as it goes, without building a document. Not thread-safe; one reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantlecor::base {

// The character a JSON short escape stands for, given the letter after the backslash ("n" for
// a line feed); none for 'u' and for a letter that is no escape. Every JSON reader here shares it.
std::optional<char> json_short_escape(char letter);

class JsonCursor {
 public:
  enum class Kind { Object, Array, String, Number, Bool, Null, Invalid };

  explicit JsonCursor(std::string_view text) : text_(text) {}

  // The kind of the next value (white space skipped); Invalid at the end or on bad text.
  Kind peek();

  // Objects: after begin_object, next_key gives each key in turn (with its ':' consumed) and
  // false at the object's end or on an error (failed() tells which). `first` starts true.
  bool begin_object();
  bool next_key(bool& first, std::string& key);
  // Arrays, in the same way: next_element is true when another element follows.
  bool begin_array();
  bool next_element(bool& first);

  bool read_string(std::string& out);
  bool read_bool(bool& out);
  bool read_null();
  // A number, as written: `integer` when it has neither fraction nor exponent.
  bool read_number(std::string_view& text, bool& integer);
  // An unsigned 32-bit integer; anything else (a fraction, a sign, a larger value) fails.
  bool read_u32(std::uint32_t& out);
  bool read_i32(std::int32_t& out);
  bool read_f64(double& out);
  // Skips one whole value of any kind, checking its syntax.
  bool skip_value();

  // True when only white space is left (and nothing failed).
  bool at_end();
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  // Records a reader's own refusal (a repeated key, a wrong type); false for chaining.
  bool fail(std::string message);

 private:
  void skip_space();
  bool expect(char c);
  bool skip_value_at(int depth);
  bool read_hex4(std::uint32_t& out);

  std::string_view text_;
  std::size_t at_ = 0;
  std::string error_;
};

}  // namespace vantlecor::base
