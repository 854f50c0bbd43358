#include "support/xvfb.h"

#include <signal.h>

namespace vantlecor::test {

XvfbServer::XvfbServer(const std::string& screen)
    : process_(std::make_unique<Subprocess>(SubprocessRequest{
          kXvfbProgram, {"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"}, {}, false})) {
  if (auto number = process_->read_line(std::chrono::seconds(20))) display_ = ":" + *number;
}

void XvfbServer::kill() {
  ::kill(process_->pid(), SIGKILL);
  (void)process_->finish();
}

}  // namespace vantlecor::test
