#include "lib/app_shell.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <stop_token>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "auth/auth.h"
#include "base/fs.h"
#include "base/json.h"
#include "base/log.h"
#include "base/state_store.h"
#include "base/task.h"
#include "base/thread_pool.h"
#include "commands/dev_console.h"
#include "commands/dispatch.h"
#include "commands/families.h"
#include "config/cloud_address.h"
#include "lib/app_setup.h"
#include "lib/close_handler.h"
#include "lib/deep_link.h"
#include "lib/exit_watchdog.h"
#include "lib/log_target.h"
#include "lib/run_events.h"
#include "lib/second_launch.h"
#include "lib/setup_record.h"
#include "lib/shell_requests.h"
#include "platform/instance_lock.h"
#include "platform/linux/xdg_folder_opener.h"
#include "platform/opener.h"
#include "platform/paths.h"
#include "shell/app_config.h"
#include "shell/assets.h"
#include "shell/capabilities.h"
#include "shell/desktop_notifier.h"
#include "shell/facilities.h"
#include "shell/gtk_shell.h"
#include "shell/headless_shell.h"
#include "shell/http_facility.h"
#include "shell/icons.h"
#include "shell/main_window.h"
#include "shell/ui_server.h"

namespace vantlecor::lib {

namespace {

volatile std::sig_atomic_t stop_signal_noted = 0;
void note_stop_signal(int) { stop_signal_noted = 1; }

int fatal(std::string_view what) {
  std::fprintf(stderr, "error while running the application: %.*s\n", static_cast<int>(what.size()), what.data());
  return 101;
}

// A local file as an address a browser takes: "file://" and the path, with only the bytes a
// path segment may not hold percent-encoded.
std::string file_address(const std::filesystem::path& file) {
  std::string out = "file://";
  for (const char c : file.string()) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = std::isalnum(byte) != 0 || std::string_view("/-._~").find(c) != std::string_view::npos;
    out += plain ? std::string(1, c) : fmt::format("%{:02X}", byte);
  }
  return out;
}

// Where the headless shell's windows live: a private page beside the instance socket for every
// window, hidden ones included, that forwards a browser to the window's page (so its token never
// shows in a process list or a log). The main window's is opened in a browser at the start and
// at each second launch: $VANTLECOR_BROWSER when set, else the desktop's own (xdg-open, which
// needs a display); the log gives its address either way. Thread-safe: `opened_` is atomic, the
// rest is set once.
class BrowserWindows {
 public:
  explicit BrowserWindows(std::filesystem::path folder) : folder_(std::move(folder)) {}

  std::filesystem::path launcher(std::string_view label) const { return folder_ / fmt::format("window-{}.html", label); }

  shell::PageOpener opener() {
    return [this](std::string_view label, const std::string& url) {
      std::string html = fmt::format(
          "<!doctype html><meta charset=\"utf-8\"><meta name=\"referrer\" content=\"no-referrer\">"
          "<meta http-equiv=\"refresh\" content=\"0;url={}\">\n",
          url);
      // Private from the start: the page carries the window's token.
      if (auto written = base::write_file_atomic(launcher(label), html,
                                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
          !written) {
        log::warn(kTarget, "window page launcher not written", {log::text("error", written.error().chain())});
        return;
      }
      // A navigated main window's page follows on its own; only its first page is opened.
      if (label == shell::kMainWindow && !opened_.exchange(true)) present_main();
    };
  }

  // Opens the main window's launcher page in a browser, on the pool (an opener may take a few
  // seconds to say it failed); the outcome is logged with the address.
  void present_main() const {
    const std::filesystem::path page = launcher(shell::kMainWindow);
    log::info(kTarget, "main window: open this address in a browser", {log::display("address", file_address(page))});
    base::blocking_pool().post([page] {
      const char* chosen = std::getenv("VANTLECOR_BROWSER");
      const bool own = chosen != nullptr && chosen[0] != '\0';
      auto opened = platform::linux_backend::open_checked(own ? chosen : "xdg-open", page.string(), !own);
      if (opened) {
        log::info(kTarget, "main window opened in the browser", {log::display("address", file_address(page))});
      } else {
        log::warn(kTarget, "no browser could be opened for the main window; open this address in a browser",
                  {log::display("address", file_address(page)), log::text("reason", opened.error().chain())});
      }
    });
  }

 private:
  const std::filesystem::path folder_;
  std::atomic<bool> opened_{false};
};

// The opener of the pages: xdg-open; with VANTLECOR_DEV_COMMANDS=1, VANTLECOR_OPENER may name a
// program that receives the address instead (the browser tests read what the pages open).
std::shared_ptr<platform::Opener> make_opener() {
  const char* program = std::getenv("VANTLECOR_OPENER");
  if (!commands::dev_console_requested() || program == nullptr || program[0] == '\0')
    return platform::make_xdg_opener();
  log::info(kTarget, "opener replaced for this run", {log::text("program", program)});
  return platform::make_program_opener(program);
}

shell::Facilities make_facilities() {
  shell::Facilities f;
  if (auto http = shell::HttpFacility::create_default()) {
    f.http = std::move(*http);
  } else {
    log::warn(kTarget, "HTTP for the pages is unavailable", {log::text("error", http.error().chain())});
  }
  f.opener = make_opener();
  f.dialogs = platform::make_headless_dialogs();
  return f;
}

// The program's own links among its start arguments, as the deep-link event's payload.
std::optional<nlohmann::json> own_start_links(std::span<const std::string> args) {
  nlohmann::json links = nlohmann::json::array();
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i].starts_with(config::kDeepLinkPrefix)) links.push_back(args[i]);
  }
  if (links.empty()) return std::nullopt;
  return links;
}

// Test hook for the UI's browser tests: with VANTLECOR_DEV_COMMANDS=1, the labels listed in
// VANTLECOR_DEV_WINDOWS (comma-separated) get hidden windows at set-up, so a test can open
// the page of a window the program otherwise makes only later (such as "meeting-hud").
std::vector<std::string> dev_window_labels() {
  std::vector<std::string> labels;
  const char* listed = std::getenv("VANTLECOR_DEV_WINDOWS");
  if (!commands::dev_console_requested() || listed == nullptr) return labels;
  std::string_view rest(listed);
  while (!rest.empty()) {
    auto comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (!item.empty()) labels.emplace_back(item);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return labels;
}

bool headless_requested(std::span<const std::string> args) {
  const char* forced = std::getenv("VANTLECOR_HEADLESS");
  if (forced != nullptr && std::string_view(forced) == "1") return true;
  return std::ranges::find(args.begin() + (args.empty() ? 0 : 1), args.end(), "--headless") != args.end();
}

// The desktop shell when a display is there (and headless was not asked for), telling so through
// `desktop`; else the headless shell, whose pages `headless_opener` opens.
std::unique_ptr<shell::HeadlessShell> choose_shell(std::span<const std::string> args, shell::UiServer& server,
                                                   const shell::Facilities& facilities,
                                                   const std::filesystem::path& data_root,
                                                   const std::filesystem::path& socket,
                                                   shell::PageOpener headless_opener, bool& desktop) {
  auto notifier = [] {
    return shell::make_session_bus_notifier(std::string(shell::kProductName), shell::default_window_icon());
  };
  if (!headless_requested(args) && shell::display_present()) {
    const char* automation = std::getenv("VANTLECOR_WEBVIEW_AUTOMATION");
    auto gtk = shell::make_gtk_shell(
        server, {.opener = facilities.opener,
                 .notifier = notifier(),
                 .profile_dir = data_root / "webview",
                 .icon_dir = socket.parent_path() / "tray",
                 .window_icon = shell::default_window_icon(),
                 .developer_tools = shell::loads_dev_server(),
                 .automation = automation != nullptr && std::string_view(automation) == "1"});
    if (gtk) {
      log::info(kTarget, "desktop shell started");
      desktop = true;
      return std::move(*gtk);
    }
    log::warn(kTarget, "no desktop shell; windows stay headless", {log::text("error", gtk.error().chain())});
  }
  return std::make_unique<shell::HeadlessShell>(server, std::move(headless_opener), notifier());
}

// Opens once set-up has finished (or failed); the development console waits on it so that no
// command runs before set-up has registered the shared state. Its mutex guards `open_`.
class SetupGate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  // True once open; false when the stop came first.
  bool wait(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    return changed_.wait(lock, stop, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  bool open_ = false;
};

}  // namespace

void install_stop_signal_handlers() {
  // Libraries may start threads of their own before the mask exists (the web engine's do); a
  // stop signal landing on one of them is noted by this handler instead of ending the process.
  struct sigaction noted{};
  noted.sa_handler = note_stop_signal;
  sigemptyset(&noted.sa_mask);
  sigaction(SIGINT, &noted, nullptr);
  sigaction(SIGTERM, &noted, nullptr);
}

base::Status open_main_window_behind_setup(platform::Shell& shell, std::function<void()> setup) {
  shell.post(std::move(setup));
  return shell.create_window(shell::main_window_options());
}

int run_shell_application(std::span<const std::string> args) {
  // Stop signals are taken by a thread of ours rather than ending the process mid-write.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  install_stop_signal_handlers();

  auto table = commands::build_command_table();
  if (!table) return fatal(table.error().chain());
  auto state = std::make_shared<base::StateStore>();
  commands::Dispatcher dispatcher(std::make_shared<const commands::CommandTable>(std::move(*table)), state);

  auto socket = platform::default_instance_socket(shell::kIdentifier);
  if (!socket) return fatal(socket.error().chain());

  auto data_root = platform::app_data_dir();
  if (!data_root) return fatal(data_root.error().chain());
  const shell::Facilities facilities = make_facilities();
  BrowserWindows browser_windows(socket->parent_path());
  shell::HeadlessShell* shell_ptr = nullptr;
  shell::UiServer server({
      .assets = &shell::embedded_assets(),
      .security_policy = shell::content_security_policy(),
      .asset_root = *data_root,
      .invoke =
          [&](shell::Invocation inv) {
            shell::route_invocation(*shell_ptr, facilities, std::move(inv),
                                    [&dispatcher](shell::Invocation i) { dispatcher.dispatch(std::move(i)); });
          },
  });
  bool desktop = false;
  std::unique_ptr<shell::HeadlessShell> chosen =
      choose_shell(args, server, facilities, *data_root, *socket, browser_windows.opener(), desktop);
  shell::HeadlessShell& shell = *chosen;
  shell_ptr = &shell;

  std::error_code ec;
  platform::SecondLaunch mine{std::vector<std::string>(args.begin(), args.end()),
                              std::filesystem::current_path(ec).string()};
  auto route_from_second_launch = [state](std::string_view link) {
    if (auto auth = state->get<auth::Auth>()) route_deep_link(*auth, link, DeepLinkSource::SecondLaunch);
  };
  auto lock = platform::InstanceLock::acquire(
      *socket, mine, [&shell, &browser_windows, desktop, route_from_second_launch](platform::SecondLaunch launch) {
        auto shared = std::make_shared<platform::SecondLaunch>(std::move(launch));
        shell.post([&shell, &browser_windows, desktop, shared, route_from_second_launch] {
          handle_second_launch(shell, shared->args, shared->cwd, route_from_second_launch);
          // A headless main window is a browser page: it is opened again.
          if (!desktop) browser_windows.present_main();
        });
      });
  if (!lock) return fatal(lock.error().chain());
  if (!*lock) {
    // The running instance has our arguments and opens its main window; this launch says where.
    if (const auto page = browser_windows.launcher(shell::kMainWindow); std::filesystem::exists(page, ec)) {
      std::printf("Vantlecor is already running; its main window: %s\n", file_address(page).c_str());
    }
    return 0;
  }

  if (auto started = server.start(); !started) return fatal(started.error().chain());

  // A close request never destroys a window: it is hidden at once, and what else it means (quit,
  // the first-time notification) is worked out on the blocking pool.
  shell.set_window_listener([&shell, state](std::string_view label, platform::WindowEvent event) {
    return handle_close_requested(shell, label, event, [&shell, state] {
      base::blocking_pool().post([&shell, state] { close_requested_task(AppHandle{&shell, state.get()}); });
    });
  });

  SetupGate setup_done;
  auto setup = [&shell, &setup_done, state, start_links = own_start_links(args)] {
    SetupOptions options = default_setup_options();
    options.extra_windows = dev_window_labels();
    if (auto done = app_setup(shell, *state, std::move(options)); !done) {
      std::fprintf(stderr, "%s\n", setup_failure_text(done.error()).c_str());
      shell.request_exit(101);
      return;
    }
    setup_done.open();
    if (start_links) shell.trigger(kDeepLinkEvent, *start_links);
  };
  if (auto created = open_main_window_behind_setup(shell, std::move(setup)); !created) {
    return fatal(created.error().chain());
  }

  base::OwnedTask signals("stop-signals", [&shell, stop_signals](std::stop_token stop) {
    timespec tick{0, 200'000'000};
    while (!stop.stop_requested()) {
      if (sigtimedwait(&stop_signals, nullptr, &tick) > 0 || stop_signal_noted != 0) {
        log::info(kTarget, "stop signal received");
        shell.request_exit(0);
        return;
      }
    }
  });
  base::OwnedTask console;
  if (commands::dev_console_requested()) {
    console = base::OwnedTask("dev-console", [&](const std::stop_token& stop) {
      if (!setup_done.wait(stop)) return;
      const commands::ConsoleExtras extras{
          .queries = {{std::string(kSetupRecordQuery),
                       [&state] {
                         auto record = state->get<SetupRecord>();
                         return record ? record->to_json() : nlohmann::json::array();
                       }}},
          .shell = [&shell](const nlohmann::json& request) { return answer_shell_request(shell, request); },
      };
      commands::run_dev_console(dispatcher, STDIN_FILENO, std::cout, stop, extras);
      if (!stop.stop_requested()) shell.request_exit(0);
    });
  }

  log::info(kTarget, "shell running", {log::text("origin", server.origin())});
  int code = shell.run();
  arm_exit_watchdog();
  app_on_run_event(*state, RunEvent{RunEventKind::ExitRequested, code});
  console.stop();
  signals.stop();
  server.stop();
  lock->reset();
  return code;
}

}  // namespace vantlecor::lib
