// Runs the independent parts of one read over several readers of the pool at once: part 0 on
// the connection the caller already holds, each other part on a worker of the blocking pool
// (or, with none free, on the caller's thread) with a free reader taken and given back there
// without waiting. A part that found no free reader runs on the caller's connection
// afterwards, so the answers are those of running every part there one after the other.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <optional>
#include <vector>

#include "base/fan_out.h"
#include "storage/database.h"

namespace vantlecor::storage {

// `run(connection, part)` gives part `part`'s answer; answers come back in part order.
template <class Run>
auto run_reader_parts(Storage& storage, const Connection& conn, std::size_t parts, Run&& run)
    -> std::vector<decltype(run(conn, std::size_t{0}))> {
  using Answer = decltype(run(conn, std::size_t{0}));
  base::FanOut<std::optional<Answer>> others;
  const std::size_t spread = storage.readers.size() > 1 ? parts : std::min<std::size_t>(parts, 1);
  for (std::size_t p = 1; p < spread; ++p) {
    others.add([&storage, &run, p]() -> std::optional<Answer> {
      const std::optional<ConnGuard> reader = storage_try_read_conn(storage);
      if (!reader) return std::nullopt;
      return run(**reader, p);
    });
  }
  std::vector<Answer> out;
  out.reserve(parts);
  if (parts > 0) out.push_back(run(conn, 0));
  std::vector<base::JobOutcome<std::optional<Answer>>> answers = others.wait();
  for (std::size_t p = 1; p < parts; ++p) {
    const std::size_t job = p - 1;
    if (job < answers.size() && !answers[job]) std::rethrow_exception(answers[job].error());
    if (job < answers.size() && *answers[job]) {
      out.push_back(std::move(**answers[job]));
    } else {
      out.push_back(run(conn, p));
    }
  }
  return out;
}

}  // namespace vantlecor::storage
