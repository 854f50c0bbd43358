#include "commands/table.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "commands/catalog.h"

namespace vantlecor::commands {

namespace {

bool shorter_then_bytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size();
  return std::memcmp(a.data(), b.data(), a.size()) < 0;
}

}  // namespace

const Command* CommandTable::find(std::string_view name) const noexcept {
  if (name.size() > kMaxCommandNameLength) return nullptr;
  auto first = commands_.begin() + first_[name.size()];
  auto last = commands_.begin() + first_[name.size() + 1];
  // Same length from here on: only the bytes decide.
  auto it = std::lower_bound(first, last, name, [](const Command& c, std::string_view n) {
    return std::memcmp(c.name.data(), n.data(), n.size()) < 0;
  });
  if (it == last || std::memcmp(it->name.data(), name.data(), name.size()) != 0) return nullptr;
  return &*it;
}

void CommandRegistry::add(std::string_view name, Body body) { bound_.emplace_back(std::string(name), std::move(body)); }

base::Result<CommandTable> CommandRegistry::freeze() && {
  CommandTable table;
  std::unordered_map<std::string_view, std::size_t> index;
  for (const CatalogEntry& e : catalog()) {
    table.commands_.push_back(Command{e.name, e.subsystem, e.synchronous, false, {}});
  }
  std::sort(table.commands_.begin(), table.commands_.end(),
            [](const Command& a, const Command& b) { return shorter_then_bytes(a.name, b.name); });
  for (std::size_t i = 0; i < table.commands_.size(); ++i) index.emplace(table.commands_[i].name, i);

  std::vector<std::string> problems;
  for (auto& [name, body] : bound_) {
    auto it = index.find(name);
    if (it == index.end()) {
      problems.push_back(fmt::format("{} is not a command name", name));
      continue;
    }
    Command& c = table.commands_[it->second];
    if (c.built) {
      problems.push_back(fmt::format("{} is bound twice", name));
      continue;
    }
    c.built = true;
    c.body = std::move(body);
  }
  if (!problems.empty()) {
    return base::fail(fmt::format("command table: {}", fmt::join(problems, "; ")));
  }

  for (Command& c : table.commands_) {
    if (!c.built) {
      c.body = [name = c.name](Call&) -> Answer { return base::fail(not_available_text(name)); };
    }
  }
  // Length buckets: first_[n] is the index of the first name of length >= n.
  std::size_t i = 0;
  for (std::size_t n = 0; n < table.first_.size(); ++n) {
    while (i < table.commands_.size() && table.commands_[i].name.size() < n) ++i;
    table.first_[n] = static_cast<std::uint16_t>(i);
  }
  return table;
}

}  // namespace vantlecor::commands
