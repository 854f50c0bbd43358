#include "base/task.h"

#include <pthread.h>

#include <exception>

#include "base/log.h"

namespace vantlecor::base {

OwnedTask::OwnedTask(std::string name, std::function<void(std::stop_token)> body) : name_(std::move(name)) {
  thread_ = std::jthread([thread_name = name_, body = std::move(body)](std::stop_token stop) {
    pthread_setname_np(pthread_self(), thread_name.substr(0, 15).c_str());
    try {
      body(std::move(stop));
    } catch (const std::exception& e) {
      log::error("vantlecor_desktop_lib::base", "task ended by an error",
                 {log::text("task", thread_name), log::text("error", e.what())});
    } catch (...) {
      log::error("vantlecor_desktop_lib::base", "task ended by an error",
                 {log::text("task", thread_name), log::text("error", "unknown exception")});
    }
  });
}

OwnedTask& OwnedTask::operator=(OwnedTask&& other) noexcept {
  if (this != &other) {
    stop();
    name_ = std::move(other.name_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

void OwnedTask::stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // a task stopping itself cannot join itself; it ends when it returns
    return;
  }
  thread_.join();
}

}  // namespace vantlecor::base
