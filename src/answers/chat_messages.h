// The checks a conversation from a window passes before any local model sees it: known roles,
// a system message only first, no chat-template token typed by the user, and a size limit.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "inference/cloud.h"

namespace vantlecor::answers {

// The most bytes of message content one conversation may carry.
inline constexpr std::size_t kMaxConversationBytes = 12000;

// Nothing when the list may be answered, else the sentence the window shows. The first failing
// message decides; the size is judged only once every message passed its own test.
base::Status validate_chat_messages(const std::vector<inference::CloudMessage>& messages);

}  // namespace vantlecor::answers
