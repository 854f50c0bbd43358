#include "inference/local_chat.h"

#include <algorithm>

#include "base/log.h"
#include "base/text.h"
#include "inference/client.h"
#include "inference/postprocess.h"

namespace vantlecor::inference {
namespace {

constexpr std::string_view kThinkOpen = "<think>";
constexpr std::string_view kThinkClose = "</think>";

// `text` without its leading Unicode white space.
std::string_view chat_trim_start(std::string_view text) {
  const std::string_view trimmed = base::trim_unicode(text);
  if (trimmed.empty()) return {};
  return text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
}

}  // namespace

void InferenceCancel::request() {
  flag_.store(true);
  std::lock_guard lock(mutex_);
  for (std::stop_source* s : running_) s->request_stop();
}

InferenceCancel::Enrollment::Enrollment(InferenceCancel& owner, std::stop_source& source)
    : owner_(owner), source_(&source) {
  std::lock_guard lock(owner_.mutex_);
  owner_.running_.push_back(source_);
  if (owner_.flag_.load()) source_->request_stop();
}

InferenceCancel::Enrollment::~Enrollment() {
  std::lock_guard lock(owner_.mutex_);
  owner_.running_.erase(std::find(owner_.running_.begin(), owner_.running_.end(), source_));
}

InferenceCancel& inference_cancel_requested() {
  static InferenceCancel cancel;
  return cancel;
}

RecentChunks::RecentChunks() : slots_(kCapacity) {}

bool RecentChunks::push_capped(std::string_view text) {
  if (size_ == kCapacity) {
    first_ = (first_ + 1) % kCapacity;
    --size_;
  }
  slots_[(first_ + size_) % kCapacity].assign(text);
  ++size_;
  const std::size_t n = size_;
  for (std::size_t l = 1; l <= 6; ++l) {
    if (n < 5 * l) break;
    bool repeated = true;
    for (std::size_t j = n - 5 * l; j + l < n && repeated; ++j) repeated = at(j) == at(j + l);
    if (repeated) return true;
  }
  return false;
}

std::string RecentChunks::tail() const {
  std::string out;
  for (std::size_t i = size_ - std::min<std::size_t>(size_, 12); i < size_; ++i) out += at(i);
  return out;
}

base::Result<std::string> local_chat_complete(InferenceBackend& backend, const std::string& system,
                                              const std::vector<ChatMessage>& turns, const GenerationOptions& options,
                                              const ChunkSink& sink, InferenceCancel& cancel) {
  std::stop_source source;
  const InferenceCancel::Enrollment enrolled(cancel, source);
  const std::stop_token stop = source.get_token();
  // Every wait below is cut short by a cancel, which stops this run's source; the source is
  // read first after each wait, so a cancel wins over whatever the wait brought, and is not
  // lost when another turn resets the flag meanwhile.
  const auto cancelled = [&] { return stop.stop_requested(); };
  if (cancelled()) {
    sink("", true);
    return std::string();
  }
  auto opened = backend.stream_chat(turns, system, options, stop);
  if (cancelled()) {
    sink("", true);
    return std::string();
  }
  if (!opened) return base::fail(std::move(opened).error());
  std::unique_ptr<TokenStream> stream = std::move(*opened);

  std::string head;
  std::string raw;
  bool answer_started = false;
  while (!answer_started) {
    auto item = stream->next(stop);
    if (cancelled()) {
      sink("", true);
      return strip_think_blocks(raw);
    }
    if (!item) return base::fail(std::move(item).error());
    if (!*item) {
      std::string result = strip_think_blocks(raw);
      if (base::trim_unicode(result).empty()) {
        log::warn(
            kClientTarget,
            "model stopped inside an unclosed <think> block \u2014 no answer text was produced (raw output was "
            "reasoning only)",
            {log::display("raw_chars", raw.size()), log::text("raw_head", std::string(base::first_chars(raw, 200)))});
      }
      return result;
    }
    const StreamToken& chunk = **item;
    head += chunk.text;
    raw += chunk.text;
    if (chunk.done) {
      sink(strip_think_blocks(head), true);
      return strip_think_blocks(raw);
    }
    const std::string_view t = chat_trim_start(head);
    if (t.empty()) continue;
    if (t.starts_with(kThinkOpen)) {
      const std::size_t close = head.find(kThinkClose);
      if (close == std::string::npos) continue;
      const std::string_view rest = chat_trim_start(std::string_view(head).substr(close + kThinkClose.size()));
      answer_started = true;
      if (!rest.empty()) sink(std::string(rest), false);
    } else if (t.size() < kThinkOpen.size() && kThinkOpen.starts_with(t)) {
      continue;
    } else {
      answer_started = true;
      sink(head, false);
    }
  }

  RecentChunks recent;
  for (;;) {
    auto item = stream->next(stop);
    if (cancelled()) {
      sink("", true);
      break;
    }
    if (!item) return base::fail(std::move(item).error());
    if (!*item) break;
    StreamToken& chunk = **item;
    raw += chunk.text;
    const bool looping = !chunk.done && recent.push_capped(chunk.text);
    sink(std::move(chunk.text), chunk.done);
    if (chunk.done) break;
    if (looping) {
      log::warn(kClientTarget, "local inference degenerated into a repeating loop \u2014 cancelling",
                {log::text("tail", recent.tail())});
      sink("", true);
      break;
    }
  }
  stream.reset();  // ends the exchange with the backend
  return strip_think_blocks(raw);
}

base::Result<std::string> local_complete_text(InferenceBackend& backend, const std::string& system,
                                              const std::vector<ChatMessage>& turns, GenerationOptions options) {
  auto stream = VTRY(backend.stream_chat(turns, system, std::move(options)));
  const std::string text = VTRY(collect_response(std::move(stream)));
  return strip_think_blocks(text);
}

}  // namespace vantlecor::inference
