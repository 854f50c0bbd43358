#include "support/session_bus.h"

namespace vantlecor::test {

PrivateSessionBus::PrivateSessionBus()
    : process_(std::make_unique<Subprocess>(SubprocessRequest{
          kDbusDaemonProgram, {"--session", "--nofork", "--nosyslog", "--print-address=1"},
          {{"XDG_RUNTIME_DIR", runtime_.path().string()}},
          false})) {
  if (auto address = process_->read_line(std::chrono::seconds(20))) address_ = *address;
}

}  // namespace vantlecor::test
