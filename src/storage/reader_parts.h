// Runs the independent parts of one read over several readers of the pool at once: part 0 on
// the connection the caller already holds, each other part on a thread of its own with a free
// reader taken (and given back) on that thread without waiting. A part whose thread found no
// free reader, or that got no thread, runs on the caller's connection afterwards, so the
// answers are those of running every part there one after the other.
#pragma once

#include <cstddef>
#include <future>
#include <optional>
#include <system_error>
#include <vector>

#include "storage/database.h"

namespace vantlecor::storage {

// `run(connection, part)` gives part `part`'s answer; answers come back in part order.
template <class Run>
auto run_reader_parts(Storage& storage, const Connection& conn, std::size_t parts, Run&& run)
    -> std::vector<decltype(run(conn, std::size_t{0}))> {
  using Answer = decltype(run(conn, std::size_t{0}));
  std::vector<std::future<std::optional<Answer>>> later;
  for (std::size_t p = 1; p < parts && storage.readers.size() > 1; ++p) {
    try {
      later.push_back(std::async(std::launch::async, [&storage, &run, p]() -> std::optional<Answer> {
        const std::optional<ConnGuard> reader = storage_try_read_conn(storage);
        if (!reader) return std::nullopt;
        return run(**reader, p);
      }));
    } catch (const std::system_error&) {
      break;  // no thread to spare: the remaining parts run here
    }
  }
  std::vector<std::optional<Answer>> answers;
  answers.reserve(parts);
  if (parts > 0) answers.emplace_back(run(conn, 0));
  for (auto& f : later) answers.push_back(f.get());
  std::vector<Answer> out;
  out.reserve(parts);
  for (std::size_t p = 0; p < parts; ++p) {
    if (p >= answers.size() || !answers[p]) {
      out.push_back(run(conn, p));
    } else {
      out.push_back(std::move(*answers[p]));
    }
  }
  return out;
}

}  // namespace vantlecor::storage
