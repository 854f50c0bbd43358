// The program's `--embed-worker` mode: load the model, say ready, then answer one JSON line
// per request line on standard output until standard input ends. Everything written to
// standard output is a protocol line; nothing is logged.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "embedding/model.h"

namespace vantlecor::embedding {

// The text of one request line (its line end already removed): an object with one string
// `text` (other members ignored) or an array of exactly one string. Errors describe the fault
// and go after "bad request: ".
base::Result<std::string> parse_embed_request(std::string_view line);

// One reply line without its line feed: keys sorted, components as the shortest decimal that
// reads back as the same double ("1.0", "0.10000000149011612"), non-finite ones as null.
std::string vector_reply_line(const Vector& vector);
std::string error_reply_line(std::string_view message);

// Runs the worker on this process's standard streams; the exit code: 1 when the model did not
// load, 0 when the input ended (or was not UTF-8).
int embed_worker_main(const std::string& model_path, const std::string& tokenizer_path);

}  // namespace vantlecor::embedding
