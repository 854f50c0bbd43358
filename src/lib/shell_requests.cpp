#include "lib/shell_requests.h"

#include <chrono>
#include <future>
#include <string_view>

#include <fmt/format.h>

#include "base/hash.h"
#include "shell/headless_shell.h"

namespace vantlecor::lib {

namespace {

nlohmann::json requests_image_json(const platform::Image& image) {
  return {{"width", image.width}, {"height", image.height}, {"digest", image_digest(image)}};
}

nlohmann::json requests_state(const shell::HeadlessShell& shell) {
  nlohmann::json windows = nlohmann::json::array();
  for (const std::string& label : shell.window_labels()) {
    auto w = shell.window(label);
    if (!w) continue;  // closed meanwhile
    windows.push_back({{"label", label},
                       {"visible", w->visible},
                       {"focused", w->focused},
                       {"minimized", w->minimized},
                       {"x", w->x},
                       {"y", w->y},
                       {"width", w->width},
                       {"height", w->height},
                       {"url", w->url},
                       {"title", w->title},
                       {"alwaysOnTop", w->always_on_top},
                       {"extendedStyle", w->extended_style}});
  }
  nlohmann::json tray = nullptr;
  if (auto model = shell.tray()) {
    nlohmann::json items = nlohmann::json::array();
    for (const platform::TrayMenuItem& item : model->menu) {
      if (item.separator) {
        items.push_back({{"separator", true}});
      } else {
        items.push_back({{"id", item.id}, {"label", item.label}, {"enabled", item.enabled}});
      }
    }
    tray = {{"tooltip", model->tooltip}, {"image", requests_image_json(model->image)}, {"items", std::move(items)}};
  }
  nlohmann::json notifications = nlohmann::json::array();
  for (const platform::Notification& n : shell.notifications()) {
    notifications.push_back({{"title", n.title}, {"body", n.body}});
  }
  return {{"windows", std::move(windows)}, {"tray", std::move(tray)}, {"notifications", std::move(notifications)}};
}

// Runs `work` on the shell's loop and waits for its answer.
base::Result<nlohmann::json> requests_on_loop(shell::HeadlessShell& shell, std::function<base::Status()> work) {
  auto done = std::make_shared<std::promise<base::Status>>();
  auto answer = done->get_future();
  shell.post([done, work = std::move(work)] { done->set_value(work()); });
  // A loop that has ended (the program is exiting) never answers.
  if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    return base::fail("the shell's loop did not answer");
  }
  VTRY(answer.get());
  return nlohmann::json(nullptr);
}

base::Result<std::string> requests_text(const nlohmann::json& request, std::string_view key) {
  auto it = request.find(key);
  if (it == request.end() || !it->is_string()) return base::fail(fmt::format("shell request needs a \"{}\" text", key));
  return it->get<std::string>();
}

}  // namespace

std::string image_digest(const platform::Image& image) {
  return base::sha256_hex(std::string_view(reinterpret_cast<const char*>(image.rgba.data()), image.rgba.size()));
}

base::Result<nlohmann::json> answer_shell_request(shell::HeadlessShell& shell, const nlohmann::json& request) {
  const std::string kind = VTRY(requests_text(request, "shell"));
  if (kind == "state") return requests_state(shell);
  if (kind == "close") {
    const std::string label = VTRY(requests_text(request, "label"));
    if (!shell.window(label)) return base::fail(fmt::format("no window labelled {}", label));
    return requests_on_loop(shell, [&shell, label]() -> base::Status {
      shell.request_close(label);
      return {};
    });
  }
  if (kind == "show") {
    const std::string label = VTRY(requests_text(request, "label"));
    return requests_on_loop(shell, [&shell, label] { return shell.show(label); });
  }
  if (kind == "tray-click") {
    const std::string name = VTRY(requests_text(request, "button"));
    platform::MouseButton button = platform::MouseButton::Left;
    if (name == "right") {
      button = platform::MouseButton::Right;
    } else if (name == "middle") {
      button = platform::MouseButton::Middle;
    } else if (name != "left") {
      return base::fail(fmt::format("unknown mouse button {}", name));
    }
    return requests_on_loop(shell, [&shell, button] { return shell.click_tray(button); });
  }
  if (kind == "tray-menu") {
    const std::string id = VTRY(requests_text(request, "id"));
    return requests_on_loop(shell, [&shell, id] { return shell.choose_tray_item(id); });
  }
  return base::fail(fmt::format("unknown shell request {}", kind));
}

}  // namespace vantlecor::lib
