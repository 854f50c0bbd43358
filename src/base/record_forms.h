// The two JSON forms of a record (base/record_io.h): a pull reader over JSON text that knows
// line and column and sees repeated keys, a pull reader over an in-memory JSON value, and writers of indented text, compact text and a JSON
// value. A small JSON tokenizer of our own is used for the text, since a DOM parser
// would lose positions and repeated keys.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/record_io.h"

namespace vantlecor::base::record {

class TextSource final : public Source {
 public:
  explicit TextSource(std::string_view text) : t_(text) {}
  Result<Scalar> next() override;
  Status enter_object() override;
  Result<std::optional<std::string>> next_key() override;
  Status skip_value() override;
  Status enter_array() override;
  Result<bool> next_element() override;
  Status end_record_array() override;
  Result<std::size_t> variant(const Scalar& got, std::span<const std::string_view> names) override;
  Error error(std::string message) const override { return error_at(i_, std::move(message)); }
  // After the top-level value: only whitespace may follow.
  Status finish();

 private:
  Error error_at(std::size_t consumed, std::string message) const;
  Error peek_error(std::string message) const;
  bool eof() const { return i_ >= t_.size(); }
  char peek() const { return t_[i_]; }
  void skip_ws();
  Status push_level();
  Status parse_ident(std::string_view rest);
  Result<Scalar> parse_number();
  Result<std::string> parse_string();

  std::string_view t_;
  std::size_t i_ = 0;
  std::vector<bool> first_;  // per open container: nothing read in it yet
};

class TextSink final : public Sink {
 public:
  explicit TextSink(bool pretty) : pretty_(pretty) {}
  std::string take() { return std::move(out_); }
  void begin_object() override;
  void key(std::string_view k) override;
  void end_object() override;
  void begin_array() override;
  void end_array() override;
  void null() override;
  void boolean(bool b) override;
  void uint(std::uint64_t u) override;
  void sint(std::int64_t i) override;
  void real(double d) override;
  void string(std::string_view s) override;

 private:
  struct Level {
    bool object;
    std::size_t count;
  };
  void before_value();
  void newline_indent();
  std::string out_;
  bool pretty_;
  bool after_key_ = false;
  std::vector<Level> stack_;
};

class ValueSource final : public Source {
 public:
  explicit ValueSource(const nlohmann::json& root) : cur_(&root) {}
  Result<Scalar> next() override;
  Status enter_object() override;
  Result<std::optional<std::string>> next_key() override;
  Status skip_value() override { return {}; }
  Status enter_array() override;
  Result<bool> next_element() override;
  Status end_record_array() override;
  Result<std::size_t> variant(const Scalar& got, std::span<const std::string_view> names) override;
  Error error(std::string message) const override { return Error(std::move(message)); }

 private:
  struct Frame {
    const nlohmann::json* container;
    nlohmann::json::const_iterator it;
    std::size_t index;
  };
  const nlohmann::json* cur_;
  std::vector<Frame> stack_;
};

class ValueSink final : public Sink {
 public:
  nlohmann::json take() { return std::move(root_); }
  void begin_object() override { stack_.push_back(put(nlohmann::json::object())); }
  void key(std::string_view k) override { key_.assign(k); }
  void end_object() override { stack_.pop_back(); }
  void begin_array() override { stack_.push_back(put(nlohmann::json::array())); }
  void end_array() override { stack_.pop_back(); }
  void null() override { put(nullptr); }
  void boolean(bool b) override { put(b); }
  void uint(std::uint64_t u) override { put(u); }
  void sint(std::int64_t i) override { put(i); }
  void real(double d) override { put(d); }
  void string(std::string_view s) override;

 private:
  nlohmann::json* put(nlohmann::json v);
  nlohmann::json root_;
  std::vector<nlohmann::json*> stack_;
  std::string key_;
};

// The index of `name` among `names`, if any.
std::optional<std::size_t> find_variant(std::string_view name, std::span<const std::string_view> names);

}  // namespace vantlecor::base::record
