// An X server of the test's own: Xvfb on a display number it picks itself, with no window
// manager. Tests skip when Xvfb is not installed.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "support/subprocess.h"

namespace vantlecor::test {

inline constexpr const char* kXvfbProgram = "/usr/bin/Xvfb";

inline bool xvfb_installed() { return std::filesystem::exists(kXvfbProgram); }

class XvfbServer {
 public:
  // Starts the server and waits (bounded) for its display number; display() is empty when it
  // did not come up, and error() then says why.
  // `screen` is the screen's width, height and depth ("1024x768x24").
  explicit XvfbServer(const std::string& screen = "1024x768x24");

  // ":<n>", or empty when the server did not start.
  const std::string& display() const { return display_; }
  std::string error() const { return process_->err(); }
  // Kills the server at once, as a crash would, and waits for its end.
  void kill();

 private:
  std::unique_ptr<Subprocess> process_;
  std::string display_;
};

}  // namespace vantlecor::test
