// A long-running loop owned by one object: a named thread that gets a stop token, and is
// asked to stop and joined when its owner lets go of it.
#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <thread>

namespace vantlecor::base {

class OwnedTask {
 public:
  OwnedTask() = default;
  // Starts `body` on a new thread named `name` (the first 15 bytes show in system tools).
  // An exception escaping `body` is logged and ends the task.
  OwnedTask(std::string name, std::function<void(std::stop_token)> body);
  ~OwnedTask() { stop(); }

  OwnedTask(OwnedTask&&) noexcept = default;
  // Stops and joins the task held before taking over `other`'s.
  OwnedTask& operator=(OwnedTask&& other) noexcept;

  // Asks the task to stop without waiting for it.
  void request_stop() { thread_.request_stop(); }
  // Asks the task to stop and waits for it to end. Safe to call more than once.
  void stop();

  // True from start until stop() has joined the thread.
  bool running() const { return thread_.joinable(); }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::jthread thread_;
};

}  // namespace vantlecor::base
