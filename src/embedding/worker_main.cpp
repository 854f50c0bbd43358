#include "embedding/worker_main.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <optional>

#include <fmt/format.h>

#include "base/json.h"
#include "base/text.h"

namespace vantlecor::embedding {

namespace {

// Writes all of `bytes` to `fd`; failures are ignored (a reader that has gone loses its
// replies, the worker reads on).
void write_all_ignoring_failure(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Standard input line by line through an 8 KiB buffer.
class StdinLines {
 public:
  // The next line with its line feed, the rest at the end of input, empty at the end; none on a
  // read error.
  std::optional<std::string> next() {
    for (;;) {
      if (const std::size_t feed = pending_.find('\n'); feed != std::string::npos) {
        std::string line = pending_.substr(0, feed + 1);
        pending_.erase(0, feed + 1);
        return line;
      }
      char buf[8192];
      const ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf);
      if (got < 0) {
        if (errno == EINTR) continue;
        return std::nullopt;
      }
      if (got == 0) return std::exchange(pending_, std::string());
      pending_.append(buf, static_cast<std::size_t>(got));
    }
  }

 private:
  std::string pending_;
};

// Replies never hold invalid UTF-8: a message that does is written with U+FFFD in its place.
std::string reply_dump(const base::Json& reply) {
  return reply.dump(-1, ' ', false, base::Json::error_handler_t::replace);
}

}  // namespace

base::Result<std::string> parse_embed_request(std::string_view line) {
  // Top-level members are counted as they are read: a second `text` is a fault, not a
  // replacement.
  int texts = 0;
  const auto count_texts = [&](int depth, base::Json::parse_event_t event, base::Json& parsed) {
    if (depth == 1 && event == base::Json::parse_event_t::key && parsed == "text") ++texts;
    return true;
  };
  base::Json request;
  try {
    request = base::Json::parse(line, count_texts);
  } catch (const base::Json::parse_error& e) {
    return base::fail(e.what());
  }
  if (request.is_array()) {
    if (request.size() != 1 || !request[0].is_string()) return base::fail("expected an array of one string");
    return request[0].get<std::string>();
  }
  if (!request.is_object()) return base::fail("expected an object with a `text` string");
  if (texts > 1) return base::fail("duplicate field `text`");
  const auto it = request.find("text");
  if (it == request.end()) return base::fail("missing field `text`");
  if (!it->is_string()) return base::fail("invalid type for `text`: expected a string");
  return it->get<std::string>();
}

std::string vector_reply_line(const Vector& vector) {
  base::Json components = base::Json::array();
  for (float v : vector) {
    if (std::isfinite(v)) {
      components.push_back(static_cast<double>(v));
    } else {
      components.push_back(nullptr);
    }
  }
  return reply_dump(base::Json{{"vector", std::move(components)}});
}

std::string error_reply_line(std::string_view message) { return reply_dump(base::Json{{"error", message}}); }

int embed_worker_main(const std::string& model_path, const std::string& tokenizer_path) {
  // A parent that stops reading must not end the worker: its replies are lost, nothing more.
  ::signal(SIGPIPE, SIG_IGN);
  auto model = EmbeddingModel::load(model_path, tokenizer_path);
  if (!model) {
    const std::string& message = model.error().message;
    const std::string note = fmt::format("[embed-worker pid={}] failed to load model: {}\n", ::getpid(), message);
    write_all_ignoring_failure(STDERR_FILENO, note);
    write_all_ignoring_failure(STDOUT_FILENO, reply_dump(base::Json{{"error", message}, {"ready", false}}) + "\n");
    return 1;
  }
  write_all_ignoring_failure(STDOUT_FILENO, "{\"ready\":true}\n");

  StdinLines input;
  for (;;) {
    auto read = input.next();
    if (!read || read->empty() || !base::is_valid_utf8(*read)) break;
    std::string_view line = *read;
    if (line.ends_with('\n')) {
      line.remove_suffix(1);
      if (line.ends_with('\r')) line.remove_suffix(1);
    }
    if (base::trim_unicode(line).empty()) continue;
    std::string reply;
    if (auto text = parse_embed_request(line); !text) {
      reply = error_reply_line("bad request: " + text.error().message);
    } else if (auto vector = model->embed(*text); !vector) {
      reply = error_reply_line(vector.error().message);
    } else {
      reply = vector_reply_line(*vector);
    }
    write_all_ignoring_failure(STDOUT_FILENO, reply + "\n");
  }
  return 0;
}

}  // namespace vantlecor::embedding
