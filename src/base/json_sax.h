// Reading one JSON object straight from the parser's events, with no document built: the hot
// path of streamed answers. The root must be an object and a key given twice is refused at
// every level; a reader sees each member of the root (its key, then its value) and passes over
// everything nested. Not thread-safe: one parse at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace vantlecor::base {

class RootObjectSax : public nlohmann::json_sax<Json> {
 public:
  enum class Kind { Null, Boolean, Number, String, Object, Array, Binary };

  bool null() final { return value(Kind::Null, nullptr, false); }
  bool boolean(bool v) final { return value(Kind::Boolean, nullptr, v); }
  bool number_integer(number_integer_t) final { return value(Kind::Number, nullptr, false); }
  bool number_unsigned(number_unsigned_t) final { return value(Kind::Number, nullptr, false); }
  bool number_float(number_float_t, const string_t&) final { return value(Kind::Number, nullptr, false); }
  bool string(string_t& v) final { return value(Kind::String, &v, false); }
  bool binary(binary_t&) final { return value(Kind::Binary, nullptr, false); }
  bool start_object(std::size_t) final;
  bool end_object() final;
  bool start_array(std::size_t) final;
  bool end_array() final;
  bool key(string_t& k) final;
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) final;

  // Why the parse stopped; empty when it did not.
  const std::string& error() const { return error_; }

 protected:
  // The key of the root's next member.
  virtual void member(const std::string& key) = 0;
  // That member's value: `text` for a string (which may be moved from), `flag` for a boolean;
  // objects and arrays report only their kind. False refuses the value (after refuse()).
  virtual bool member_value(Kind kind, string_t* text, bool flag) = 0;
  // The refusal of a root that is not an object.
  virtual std::string not_an_object(Kind kind) const = 0;
  bool refuse(std::string error);

 private:
  struct Level {
    bool array = false;
    std::vector<std::string> keys;
  };
  bool value(Kind kind, string_t* text, bool flag);

  std::vector<Level> levels_;
  std::string error_;
};

}  // namespace vantlecor::base
