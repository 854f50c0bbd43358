// The starting point of every completion on the local model: the default options, which each
// caller copies and changes field by field. A completion's options are the backend's own
// GenerationOptions record (stop texts, length, temperature and the three flags), so what a
// caller sets reaches the backend unchanged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "inference/mod.h"

namespace vantlecor::inference {

using CompletionOptions = GenerationOptions;

// The chat-template markers generation stops at by default, in this order.
inline constexpr std::string_view kDefaultStopTexts[] = {"<|im_end|>", "<|im_start|>", "</s>"};

// A new record: the default stop texts, 1024 tokens, temperature 0.7, the prompt cache asked
// for, background work (not interactive), generation ending at the end-of-sequence token.
CompletionOptions completion_options_default();

// The defaults with the backend's own stop texts in place of the default ones, as the
// background extractors start from.
CompletionOptions completion_options_for(const InferenceBackend& backend);

}  // namespace vantlecor::inference
