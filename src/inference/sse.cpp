#include "inference/sse.h"

#include <deque>
#include <string>

#include "base/json_cursor.h"
#include "base/log.h"
#include "base/text.h"
#include "inference/openai_compat.h"
#include "net/http_client.h"
#include "net/sse.h"

namespace vantlecor::inference {
namespace {

// The text and finish of a chunk's first choice; none when the chunk has no choice.
struct ChunkChoice {
  std::string text;
  bool final = false;
};

// Reads the first choice of a chunk without building a document: the chunks come by the
// thousand. Lenient as the endpoint's answers need: unknown keys are skipped, a null text or
// finish reason counts as missing; a null "choices" or "delta" makes the chunk unreadable.
bool read_chunk_choice(base::JsonCursor& in, ChunkChoice& out) {
  using Kind = base::JsonCursor::Kind;
  if (in.peek() != Kind::Object) return in.fail("invalid type for a choice, expected an object");
  in.begin_object();
  std::string key;
  for (bool first = true; in.next_key(first, key);) {
    bool ok = true;
    if (key == "finish_reason") {
      const Kind k = in.peek();
      if (k == Kind::Null) {
        ok = in.read_null();
        out.final = false;
      } else {
        std::string reason;
        ok =
            k == Kind::String ? in.read_string(reason) : in.fail("invalid type for `finish_reason`, expected a string");
        out.final = true;
      }
    } else if (key == "delta") {
      if (in.peek() != Kind::Object) return in.fail("invalid type for `delta`, expected an object");
      in.begin_object();
      out.text.clear();
      for (bool first_delta = true; ok && in.next_key(first_delta, key);) {
        if (key != "content") {
          ok = in.skip_value();
        } else if (in.peek() == Kind::Null) {
          ok = in.read_null();
          out.text.clear();
        } else {
          ok = in.peek() == Kind::String ? in.read_string(out.text)
                                         : in.fail("invalid type for `content`, expected a string");
        }
      }
      ok = ok && !in.failed();
    } else {
      ok = in.skip_value();
    }
    if (!ok) return false;
  }
  return !in.failed();
}

base::Result<std::optional<ChunkChoice>> read_chat_chunk(std::string_view payload) {
  using Kind = base::JsonCursor::Kind;
  base::JsonCursor in(payload);
  std::optional<ChunkChoice> choice;
  auto read = [&]() -> bool {
    if (in.peek() != Kind::Object) return in.fail("expected a chat completion chunk object");
    in.begin_object();
    std::string key;
    for (bool first = true; in.next_key(first, key);) {
      bool ok = true;
      if (key == "choices") {
        if (in.peek() != Kind::Array) return in.fail("invalid type for `choices`, expected an array");
        in.begin_array();
        choice.reset();
        for (bool first_choice = true; ok && in.next_element(first_choice);) {
          if (choice) {
            ok = in.skip_value();
          } else {
            choice.emplace();
            ok = read_chunk_choice(in, *choice);
          }
        }
        ok = ok && !in.failed();
      } else {
        ok = in.skip_value();
      }
      if (!ok) return false;
    }
    return !in.failed() && (in.at_end() || in.fail("trailing characters"));
  };
  if (!read()) return base::fail(in.error());
  return choice;
}

class OpenAiTokenStream final : public TokenStream {
 public:
  explicit OpenAiTokenStream(std::unique_ptr<net::HttpStream> http) : events_(std::move(http)) {}

  base::Result<std::optional<StreamToken>> next(std::stop_token stop) override {
    while (!finished_) {
      auto line = events_.next(stop);
      if (!line) {
        finished_ = true;
        return base::fail(base::Error::wrap("inference stream read error", std::move(line).error()));
      }
      // The body ended without a final chunk: the answer ends here all the same.
      if (!*line) return finish();
      if (auto token = token_of(**line)) return std::move(*token);
    }
    return std::optional<StreamToken>();
  }

 private:
  std::optional<StreamToken> finish(std::string text = {}) {
    finished_ = true;
    events_.release();  // events after the end are never read
    return StreamToken{std::move(text), true};
  }

  std::optional<std::optional<StreamToken>> token_of(std::string_view line) {
    const auto data = net::sse_data_payload(line);
    if (!data) return std::nullopt;
    const std::string_view payload = base::trim_unicode(*data);
    if (payload.empty()) return std::nullopt;
    if (payload == "[DONE]") return finish();
    auto choice = read_chat_chunk(payload);
    if (!choice) {
      log::debug(kOpenAiCompatTarget, "skipping unparseable chunk from the inference endpoint",
                 {log::text("payload", std::string(payload)), log::text("error", choice.error().chain())});
      return std::nullopt;
    }
    if (!*choice || ((*choice)->text.empty() && !(*choice)->final)) return std::nullopt;
    if ((*choice)->final) return finish(std::move((*choice)->text));
    return std::optional<StreamToken>(StreamToken{std::move((*choice)->text), false});
  }

  net::EventLineStream events_;
  bool finished_ = false;  // the final item or an error has been handed out
};

}  // namespace

std::unique_ptr<TokenStream> openai_sse_stream(std::unique_ptr<net::HttpStream> http) {
  return std::make_unique<OpenAiTokenStream>(std::move(http));
}

}  // namespace vantlecor::inference
