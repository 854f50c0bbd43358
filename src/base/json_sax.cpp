#include "base/json_sax.h"

namespace vantlecor::base {

bool RootObjectSax::start_object(std::size_t) {
  if (!levels_.empty() && !value(Kind::Object, nullptr, false)) return false;
  levels_.emplace_back();
  return true;
}

bool RootObjectSax::end_object() {
  levels_.pop_back();
  return true;
}

bool RootObjectSax::start_array(std::size_t) {
  if (!value(Kind::Array, nullptr, false)) return false;
  levels_.push_back({.array = true});
  return true;
}

bool RootObjectSax::end_array() {
  levels_.pop_back();
  return true;
}

bool RootObjectSax::key(string_t& k) {
  Level& level = levels_.back();
  for (const std::string& seen : level.keys) {
    if (seen == k) return refuse("duplicate field `" + k + "`");
  }
  if (levels_.size() == 1) member(k);
  level.keys.push_back(std::move(k));
  return true;
}

bool RootObjectSax::parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
  return refuse(e.what());
}

bool RootObjectSax::refuse(std::string error) {
  error_ = std::move(error);
  return false;
}

bool RootObjectSax::value(Kind kind, string_t* text, bool flag) {
  if (levels_.empty()) return refuse(not_an_object(kind));
  if (levels_.size() != 1) return true;
  return member_value(kind, text, flag);
}

}  // namespace vantlecor::base
