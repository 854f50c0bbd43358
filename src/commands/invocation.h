// The command channel's call and answer, as the command families name them.
#pragma once

#include "shell/invocation.h"

namespace vantlecor::commands {

using shell::Answer;
using shell::answer_error_text;
using shell::Bytes;
using shell::Invocation;
using shell::Json;
using shell::not_available_text;
using shell::Payload;
using shell::Responder;

}  // namespace vantlecor::commands
