#include <gtest/gtest.h>

#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "auth/auth.h"
#include "lib/shell_requests.h"
#include "platform/credential_store.h"
#include "shell/icons.h"
#include "storage/database.h"
#include "storage/embeddings.h"
#include "storage/schema.h"
#include "storage/vector_extension.h"
#include "support/build_paths.h"
#include "support/loopback_server.h"
#include "support/minisign_signer.h"
#include "support/subprocess.h"
#include "support/test_jwt.h"
#include "support/time_scale.h"
#include "support/xvfb.h"
#include "vault/secrets.h"
#include "vault/token_subject.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Starts the program with its runtime and data folders in `root`; its output goes to a file.
// `stdin_fd` (when not -1) becomes its standard input.
pid_t start_program(const fs::path& root, std::vector<std::string> args, std::vector<std::string> extra_env = {},
                    int stdin_fd = -1) {
  std::vector<std::string> env_text = {"XDG_RUNTIME_DIR=" + (root / "run").string(),
                                       "XDG_DATA_HOME=" + (root / "data").string(), "HOME=" + root.string(),
                                       "VANTLECOR_LOG=info", "PATH=/usr/bin:/bin",
                                       // OCR's OpenMP threads spin on a loaded machine (see tests/CMakeLists.txt).
                                       "OMP_THREAD_LIMIT=1"};
  // No test opens a real browser on the main window: unless a test names its own, it goes to true.
  if (std::none_of(extra_env.begin(), extra_env.end(), [](const std::string& e) { return e.starts_with("VANTLECOR_BROWSER="); })) {
    env_text.push_back("VANTLECOR_BROWSER=true");
  }
  env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  args.insert(args.begin(), vantlecor::test::desktop_exe());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string out = (root / ("output-" + std::to_string(args.size()) + ".txt")).string();
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (stdin_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Bounds of the waits on the program's real work, which a loaded machine may stretch far; a
// wait ends as soon as what it waits for is there.
constexpr int kPatienceSteps = 1200;  // of 50 ms: one minute

int wait_exit(pid_t pid) {
  int status = 0;
  for (int i = 0; i < kPatienceSteps; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a real child process: no virtual clock
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -2;
}

// Waits (bounded, real time: the program is another process) until `path` holds `needle`.
std::string wait_for_text(const fs::path& path, const std::string& needle) {
  std::string text;
  for (int i = 0; i < kPatienceSteps && text.find(needle) == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    text = read_all(path);
  }
  return text;
}

// The window's page address from its launcher page: port and token.
struct WindowPage {
  int port = 0;
  std::string token;
};
WindowPage window_page(const fs::path& root, const std::string& label) {
  std::string html = wait_for_text(root / "run/ai.vantlecor.desktop" / ("window-" + label + ".html"), "url=");
  WindowPage page;
  if (html.find("url=") == std::string::npos) return page;
  std::string url = html.substr(html.find("url=") + 4);
  url = url.substr(0, url.find('"'));
  page.port = std::stoi(url.substr(std::string("http://127.0.0.1:").size()));
  page.token = url.substr(url.find("#token=") + 7);
  page.token.resize(page.token.find('&'));
  return page;
}

fs::path fresh_root(const std::string& name) {
  fs::path root = fs::temp_directory_path() / ("vantlecor-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "run");
  fs::permissions(root / "run", fs::perms::owner_all);
  return root;
}

// The credential store the program opens with VANTLECOR_CREDENTIAL_STORE=file.
std::shared_ptr<vantlecor::platform::CredentialStore> file_store(const fs::path& root) {
  return vantlecor::platform::select_credential_store(
      {.store_choice = "file", .data_root = root / "data/VantlecorDesktop", .open_secret_service = {}});
}

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A signed-in session for `email` as the user `subject`, valid for an hour.
void store_session(vantlecor::platform::CredentialStore& store, const std::string& email, const std::string& subject) {
  using namespace vantlecor;
  ASSERT_TRUE(store.set(vault::kCredentialService, auth::kEmailEntry, platform::secret_from_text(email)));
  ASSERT_TRUE(store.set(vault::kCredentialService, auth::auth_jwt_key(email),
                        platform::secret_from_text(test::test_jwt(subject, unix_now() + 3600))));
}

TEST(EndToEnd, StoredSessionMountsItsVaultAndEveryWindowHasItsPage) {
  using namespace vantlecor;
  fs::path root = fresh_root("boot");
  auto store = file_store(root);
  store_session(*store, "e2e@example.org", "e2e-user");
  // An install from before files were kept private: a shared folder and a readable file.
  fs::create_directories(root / "data/VantlecorDesktop/old");
  fs::permissions(root / "data/VantlecorDesktop", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                      fs::perms::others_read | fs::perms::others_exec);
  std::ofstream(root / "data/VantlecorDesktop/old/settings.json") << "{}";
  fs::permissions(root / "data/VantlecorDesktop/old/settings.json",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  // The development console reads standard input and ends the program when it closes.
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  // A command waiting on the console before the program starts runs only after set-up.
  const std::string early = R"({"id":1,"cmd":"cloud_auth_status"})"
                            "\n";
  ASSERT_EQ(::write(input[1], early.data(), early.size()), static_cast<ssize_t>(early.size()));
  pid_t pid = start_program(
      root, {},
      {"VANTLECOR_CREDENTIAL_STORE=file", "VANTLECOR_DEV_COMMANDS=1", "VANTLECOR_DEV_WINDOWS=meeting-hud, ../x"},
      input[0]);
  ::close(input[0]);

  const std::string id = vault::vault_user_id_for_subject("e2e-user");
  std::string log = wait_for_text(root / "output-1.txt", "vault activated");
  EXPECT_NE(log.find("vault activated"), std::string::npos) << log;
  EXPECT_NE(log.find(id), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(root / "data/VantlecorDesktop/accounts" / id)) << log;
  for (const char* label : {"main", "suggestion-toast", "sidekick-panel", "dictate-hud", "compose-caret",
                            "launcher-dock", "recording-toast", "onboarding-coach", "meeting-hud"}) {
    EXPECT_NE(window_page(root, label).port, 0) << label;
  }
  EXPECT_FALSE(fs::exists(root / "run/x.html"));
  log = wait_for_text(root / "output-1.txt", R"({"id":1,)");
  EXPECT_NE(log.find(R"({"id":1,"ok":{"email":"e2e@example.org","signed_in":true}})"), std::string::npos) << log;
  EXPECT_EQ(log.find("is not registered"), std::string::npos) << log;

  kill(pid, SIGTERM);
  EXPECT_EQ(wait_exit(pid), 0);
  ::close(input[1]);
  // After a whole run, everything in the data folder is the user's alone.
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root / "data/VantlecorDesktop")) {
    const auto mode = entry.symlink_status().permissions() & fs::perms::all;
    if (entry.is_directory()) {
      EXPECT_EQ(mode, fs::perms::owner_all) << entry.path();
    } else if (entry.is_regular_file()) {
      EXPECT_EQ(mode, fs::perms::owner_read | fs::perms::owner_write) << entry.path();
      ++files;
    }
  }
  EXPECT_GT(files, 3u);  // the settings, the databases, the key vault, the log, ...
  EXPECT_EQ(fs::status(root / "data/VantlecorDesktop").permissions() & fs::perms::all, fs::perms::owner_all);
  fs::remove_all(root);
}

TEST(EndToEnd, EveryStartWritesTheUninstallBeaconWithTheStoredDeviceId) {
  using namespace vantlecor;
  fs::path root = fresh_root("beacon");
  const fs::path beacon = root / "data/VantlecorDesktop/uninstall-beacon.json";
  std::string first;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    pid_t pid = start_program(root, {}, {"VANTLECOR_CREDENTIAL_STORE=file"});
    const std::string text = wait_for_text(beacon, "api_base");
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_exit(pid), 0);
    if (run == 0) {
      auto stored = file_store(root)->get(vault::kCredentialService, "device-id");
      ASSERT_TRUE(stored && *stored);
      EXPECT_EQ(text, "{\n  \"device_id\": \"" + platform::secret_to_text(**stored) +
                          "\",\n  \"api_base\": \"https://api.vantlecor.app\"\n}");
      EXPECT_EQ(fs::status(beacon).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
      first = text;
      fs::remove(beacon);  // the second start writes it anew
    } else {
      EXPECT_EQ(text, first);
    }
  }
  fs::remove_all(root);
}

// A vault written at an older schema version with rows past their retention: the program
// migrates it, fills its search structures in the background, runs the daily pass at start,
// and stops both loops when it quits.
TEST(EndToEnd, AnOlderVaultIsBackfilledAndSweptThenTheProgramQuitsCleanly) {
  using namespace vantlecor;
  fs::path root = fresh_root("older");
  auto store = file_store(root);
  store_session(*store, "old@example.org", "old-user");
  const std::string id = vault::vault_user_id_for_subject("old-user");
  const fs::path dir = root / "data/VantlecorDesktop/accounts" / id;
  fs::create_directories(dir);
  storage::DbKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 13 + 1);
  const auto entry = vault::db_key_entry_name(id);
  ASSERT_TRUE(entry.has_value());
  ASSERT_TRUE(store->set(vault::kCredentialService, *entry, platform::SecretBytes(key.begin(), key.end())));
  {
    ASSERT_TRUE(storage::register_vector_extension());
    auto conn = storage::storage_open_encrypted(dir / "memory.db", key);
    ASSERT_TRUE(conn.has_value()) << conn.error().chain();
    ASSERT_TRUE(storage::run_schema_steps(*conn, 28));
    const auto filled = conn->exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 70) "
        "INSERT INTO content_items (id, source_type, source_id, timestamp, text_content, source_metadata, "
        "hash_for_dedup) SELECT printf('item-%03d', i), 'Document', i, '2026-03-01T00:00:00+00:00', 'text ' || i, "
        "'{}', i FROM n;"
        "INSERT INTO screen_audit_log (timestamp, app_name, window_title, category, snippet, "
        "detectors_evaluated_json, detectors_fired_json, created_at) "
        "VALUES ('2025-01-01T00:00:00+00:00', 'a', 'w', 'chat', 's', '[]', '[]', 'x');"
        "INSERT INTO app_focus_sessions (app_name, gained_at, lost_at) "
        "VALUES ('a', '2025-01-01T00:00:00+00:00', '2025-01-01T00:01:00+00:00');");
    ASSERT_TRUE(filled.has_value()) << filled.error().chain();
    for (std::int64_t i = 1; i <= 10; ++i) {
      std::vector<float> v(384, 0.0f);
      v[static_cast<std::size_t>(i)] = 1.0f;
      const std::string blob = storage::float_blob(v);
      auto vec =
          storage::Statement::prepare(*conn, "INSERT INTO content_embeddings (rowid, embedding) VALUES (?1, ?2)");
      ASSERT_TRUE(vec.has_value() && vec->bind(1, i).bind_blob(2, blob.data(), blob.size()).step().has_value());
      auto chunk = storage::Statement::prepare(*conn,
                                               "INSERT INTO content_embedding_chunks (content_item_id, chunk_index, "
                                               "chunk_text, embedding_rowid, model_version) "
                                               "VALUES (printf('item-%03d', ?1), 0, 'c', ?1, 'm')");
      ASSERT_TRUE(chunk.has_value() && chunk->bind(1, i).step().has_value());
    }
  }
  pid_t pid = start_program(root, {}, {"VANTLECOR_CREDENTIAL_STORE=file"});
  const fs::path out = root / "output-1.txt";
  std::string log = wait_for_text(out, "vault activated");
  for (const char* line :
       {"trigram backfill complete", "bit-vector backfill complete", "float side-table backfill complete",
        "screen_audit_log TTL eviction complete", "app_focus_sessions TTL eviction complete"}) {
    log = wait_for_text(out, line);
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  kill(pid, SIGTERM);
  EXPECT_EQ(wait_exit(pid), 0);  // both loops stop and join within the exit
  log = read_all(out);
  EXPECT_NE(log.find("ran PRAGMA optimize on exit"), std::string::npos) << log;
  EXPECT_EQ(log.find("panicked"), std::string::npos) << log;
  fs::remove_all(root);
}

TEST(EndToEnd, SecondLaunchWithTheSignInLinkSignsInTheRunningInstance) {
  using namespace vantlecor;
  fs::path root = fresh_root("callback");
  pid_t pid = start_program(root, {}, {"VANTLECOR_CREDENTIAL_STORE=file"});
  WindowPage main = window_page(root, "main");
  ASSERT_NE(main.port, 0) << read_all(root / "output-1.txt");

  httplib::Client client("127.0.0.1", main.port);
  client.set_read_timeout(std::chrono::seconds(60));  // the commands' real work, on a loaded machine
  auto started = client.Post("/ipc/invoke", {{"X-Vantlecor-Window-Token", main.token}},
                             R"({"cmd":"cloud_start_oauth_server","args":{}})", "application/json");
  ASSERT_TRUE(started);
  auto info = nlohmann::json::parse(started->body);
  ASSERT_TRUE(info.contains("ok")) << started->body;
  const std::string state = info["ok"]["csrf_state"];
  const std::string token = vantlecor::test::test_jwt("link-user", unix_now() + 3600);

  pid_t second =
      start_program(root, {"vantlecor://callback/?token=" + token + "&refreshToken=r-secret&state=" + state});
  EXPECT_EQ(wait_exit(second), 0);
  std::string log = wait_for_text(root / "output-1.txt", "vault activated");
  EXPECT_NE(log.find("OAuth token stored from single-instance deep link"), std::string::npos) << log;
  EXPECT_NE(log.find(vault::vault_user_id_for_subject("link-user")), std::string::npos) << log;
  EXPECT_EQ(log.find(token), std::string::npos);  // secrets are masked in every log line
  EXPECT_EQ(log.find("r-secret"), std::string::npos);
  auto stored = file_store(root)->get(vault::kCredentialService, auth::auth_refresh_key(""));
  ASSERT_TRUE(stored.has_value());
  ASSERT_TRUE(stored->has_value());
  EXPECT_EQ(platform::secret_to_text(**stored), "r-secret");
  // What was announced is what status says: signed in.
  auto status = client.Post("/ipc/invoke", {{"X-Vantlecor-Window-Token", main.token}},
                            R"({"cmd":"cloud_auth_status","args":{}})", "application/json");
  ASSERT_TRUE(status);
  EXPECT_EQ(nlohmann::json::parse(status->body)["ok"]["signed_in"], true) << status->body;

  kill(pid, SIGTERM);
  EXPECT_EQ(wait_exit(pid), 0);
  fs::remove_all(root);
}

TEST(EndToEnd, HeadlessProgramServesItsPageAndAnswersCommands) {
  fs::path root = fs::temp_directory_path() / ("vantlecor-e2e-" + std::to_string(::getpid()));
  fs::create_directories(root / "run");
  fs::permissions(root / "run", fs::perms::owner_all);
  pid_t pid = start_program(root, {});

  // The headless shell leaves a private launcher page per window; it forwards to the page.
  fs::path launcher = root / "run/ai.vantlecor.desktop/window-main.html";
  std::string html;
  for (int i = 0; i < 200 && html.find("url=") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    html = read_all(launcher);
  }
  ASSERT_NE(html.find("url=http://127.0.0.1:"), std::string::npos) << read_all(root / "output-1.txt");
  EXPECT_EQ(fs::status(launcher).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  std::string url = html.substr(html.find("url=") + 4);
  url = url.substr(0, url.find('"'));
  int port = std::stoi(url.substr(std::string("http://127.0.0.1:").size()));
  std::string token = url.substr(url.find("#token=") + 7);
  token.resize(token.find('&'));

  httplib::Client client("127.0.0.1", port);
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("id=\"root\""), std::string::npos);
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("'sha256-"), std::string::npos);

  auto answer = client.Post("/ipc/invoke", {{"X-Vantlecor-Window-Token", token}},
                            R"({"cmd":"update_current_version","args":{}})", "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, R"({"ok":"1.9.6"})");
  auto refused = client.Post("/ipc/invoke", {{"X-Vantlecor-Window-Token", token + "x"}},
                             R"({"cmd":"update_current_version"})", "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);

  // A second launch hands its arguments over and ends with 0; the first logs it.
  pid_t second = start_program(root, {"vantlecor://open/home"});
  EXPECT_EQ(wait_exit(second), 0);
  std::string log;
  for (int i = 0; i < 200 && log.find("processing deep link") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    log = read_all(root / "output-1.txt");
  }
  EXPECT_NE(log.find("second launch detected"), std::string::npos) << log;
  EXPECT_NE(log.find("vantlecor://open/home"), std::string::npos) << log;

  kill(pid, SIGTERM);
  EXPECT_EQ(wait_exit(pid), 0);
  fs::remove_all(root);
}

// Where a user lands without a window system: the log gives the main window's address (never its
// token), the browser is opened on it, and a second launch prints it and has it opened again.
// Without a browser to open, one line says so, with the address and the reason.
TEST(EndToEnd, TheMainWindowsAddressIsLoggedAndOpenedAtTheStartAndAtASecondLaunch) {
  fs::path root = fresh_root("landing");
  const fs::path opened = root / "opened";
  const fs::path browser = root / "browser";
  {
    std::ofstream(browser) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
  }
  fs::permissions(browser, fs::perms::owner_all);
  const fs::path launcher = root / "run/ai.vantlecor.desktop/window-main.html";
  const std::string address = "file://" + launcher.string();
  pid_t pid = start_program(root, {}, {"VANTLECOR_BROWSER=" + browser.string(), "NO_COLOR=1"});
  std::string log = wait_for_text(root / "output-1.txt", "main window opened in the browser");
  EXPECT_NE(log.find("main window: open this address in a browser address=" + address + "\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("main window opened in the browser address=" + address), std::string::npos) << log;
  EXPECT_EQ(wait_for_text(opened, "\n"), launcher.string() + "\n");
  const WindowPage page = window_page(root, "main");
  ASSERT_FALSE(page.token.empty());
  EXPECT_EQ(log.find(page.token), std::string::npos);

  pid_t second = start_program(root, {});
  EXPECT_EQ(wait_exit(second), 0);
  // The second launch writes to the same output file as the first.
  EXPECT_NE(wait_for_text(root / "output-1.txt", "Vantlecor is already running; its main window: " + address + "\n")
                .find("Vantlecor is already running; its main window: " + address + "\n"),
            std::string::npos);
  EXPECT_EQ(wait_for_text(opened, launcher.string() + "\n" + launcher.string() + "\n"),
            launcher.string() + "\n" + launcher.string() + "\n");
  kill(pid, SIGTERM);
  EXPECT_EQ(wait_exit(pid), 0);

  // No display and no browser named: the desktop's opener is not even tried.
  fs::remove(root / "output-1.txt");
  pid = start_program(root, {}, {"VANTLECOR_BROWSER=", "NO_COLOR=1"});
  log = wait_for_text(root / "output-1.txt", "no browser could be opened");
  EXPECT_NE(log.find("no browser could be opened for the main window; open this address in a browser address=" +
                     address + " reason=\"there is no display to show a browser on"),
            std::string::npos)
      << log;
  kill(pid, SIGTERM);
  EXPECT_EQ(wait_exit(pid), 0);
  fs::remove_all(root);
}

// Sends one development-console request and returns its answer line, found by its "id".
nlohmann::json console_request(int input_fd, const fs::path& output, const nlohmann::json& request) {
  const std::string line = request.dump() + "\n";
  EXPECT_EQ(::write(input_fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  const std::string prefix = nlohmann::json{{"id", request["id"]}}.dump();
  const std::string needle = prefix.substr(0, prefix.size() - 1) + ",";
  const std::string text = wait_for_text(output, needle);
  const auto at = text.find(needle);
  if (at == std::string::npos) return {{"error", "no answer"}, {"log", text}};
  return nlohmann::json::parse(text.substr(at, text.find('\n', at) - at));
}

nlohmann::json window_state(const nlohmann::json& state, const std::string& label) {
  for (const auto& w : state["windows"]) {
    if (w["label"] == label) return w;
  }
  return nullptr;
}

TEST(EndToEnd, TheTrayReachesTheMainWindowAndClosingOnlyHidesIt) {
  using namespace vantlecor;
  fs::path root = fresh_root("tray");
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  pid_t pid = start_program(root, {}, {"VANTLECOR_CREDENTIAL_STORE=file", "VANTLECOR_DEV_COMMANDS=1"}, input[0]);
  ::close(input[0]);
  const fs::path output = root / "output-1.txt";

  // Signed out, after start: the tray as built, the main window hidden until its page paints.
  auto state = console_request(input[1], output, {{"id", 1}, {"shell", "state"}});
  ASSERT_TRUE(state.contains("ok")) << state.dump();
  const auto& tray = state["ok"]["tray"];
  EXPECT_EQ(tray["tooltip"], "Vantlecor Desktop");
  EXPECT_EQ(tray["image"]["digest"], lib::image_digest(shell::default_window_icon()));
  ASSERT_EQ(tray["items"].size(), 12u);
  EXPECT_EQ(tray["items"][2], (nlohmann::json{{"id", "tray-open"}, {"label", "Open Vantlecor"}, {"enabled", true}}));
  EXPECT_EQ(tray["items"][4],
            (nlohmann::json{{"id", "tray-urgent-jump"}, {"label", "All caught up"}, {"enabled", false}}));
  EXPECT_EQ(tray["items"][3], (nlohmann::json{{"separator", true}}));
  EXPECT_EQ(window_state(state["ok"], "main")["visible"], false);
  EXPECT_EQ(window_state(state["ok"], "dictate-hud")["extendedStyle"], 0x08000000);

  // "Today" brings the main window forward and sends its page the route.
  WindowPage main = window_page(root, "main");
  ASSERT_NE(main.port, 0);
  std::string events;
  std::mutex events_mutex;
  std::thread reader([&] {
    httplib::Client client("127.0.0.1", main.port);
    client.Get("/ipc/events", {{"X-Vantlecor-Window-Token", main.token}}, [&](const char* data, size_t len) {
      std::lock_guard lock(events_mutex);
      events.append(data, len);
      return events.find("nav:goto") == std::string::npos;
    });
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the stream is open (another process)
  auto chosen = console_request(input[1], output, {{"id", "nav-today"}, {"shell", "tray-menu"}});
  EXPECT_EQ(chosen, (nlohmann::json{{"id", "nav-today"}, {"ok", nullptr}})) << chosen.dump();
  reader.join();
  EXPECT_NE(events.find("event: nav:goto\ndata: {\"path\":\"/home\"}"), std::string::npos) << events;
  state = console_request(input[1], output, {{"id", 2}, {"shell", "state"}});
  EXPECT_EQ(window_state(state["ok"], "main")["visible"], true);
  EXPECT_EQ(window_state(state["ok"], "main")["focused"], true);

  // Signed out, a close request hides the main window and the program keeps running.
  auto closed = console_request(input[1], output, {{"id", 3}, {"shell", "close"}, {"label", "main"}});
  EXPECT_EQ(closed, (nlohmann::json{{"id", 3}, {"ok", nullptr}})) << closed.dump();
  state = console_request(input[1], output, {{"id", 4}, {"shell", "state"}});
  EXPECT_EQ(window_state(state["ok"], "main")["visible"], false);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0);

  kill(pid, SIGTERM);
  EXPECT_EQ(wait_exit(pid), 0);
  ::close(input[1]);
  fs::remove_all(root);
}

// Another local account: no command, no local file through the asset route and no file of the
// data folder, while the program runs for its user.
TEST(EndToEnd, AnotherAccountGetsNothingFromTheRunningProgram) {
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0 || ::access("/usr/bin/curl", X_OK) != 0) {
    GTEST_SKIP() << "needs root, setpriv and curl to act as a second account";
  }
  fs::path root = fresh_root("other-account");
  fs::permissions(root, fs::perms::owner_all | fs::perms::others_exec);  // others may pass through, as a home allows
  pid_t pid = start_program(root, {});
  WindowPage main = window_page(root, "main");
  ASSERT_NE(main.port, 0) << read_all(root / "output-1.txt");
  // The other account prepares the folder names the asset route once accepted anywhere.
  fs::create_directories("/tmp/other-account-" + std::to_string(::getpid()) + "/VantlecorDesktop/coaches");

  // Runs a command as "nobody" and returns its standard output.
  auto as_other = [&](std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    vantlecor::test::Subprocess run({argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()), {}});
    return run.finish();
  };
  const std::string origin = "http://127.0.0.1:" + std::to_string(main.port);
  const std::string status = "%{http_code}";
  struct Case {
    const char* what;
    std::vector<std::string> curl;
    std::string expected;
  };
  const Case cases[] = {
      {"asset without the token",
       {"-s", "-o", "/dev/null", "-w", status,
        origin + "/asset/x/tmp/other-account-" + std::to_string(::getpid()) + "/VantlecorDesktop/coaches/a.mp4"},
       "403"},
      {"command without a token",
       {"-s", "-o", "/dev/null", "-w", status, "-H", "Content-Type: application/json", "--data",
        R"({"cmd":"cloud_auth_status"})", origin + "/ipc/invoke"},
       "403"},
      {"command announcing a huge body",
       {"-s", "-o", "/dev/null", "-w", status, "--max-time", "5", "-H", "Content-Length: 419430400", "--data", "{",
        origin + "/ipc/invoke"},
       "403"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {"/usr/bin/curl"};
    argv.insert(argv.end(), c.curl.begin(), c.curl.end());
    EXPECT_EQ(as_other(argv).out, c.expected) << c.what;
  }
  // No file of the data folder can be read.
  for (const auto& entry : fs::recursive_directory_iterator(root / "data")) {
    if (entry.is_regular_file()) {
      EXPECT_NE(as_other({"/bin/cat", entry.path().string()}).status, 0) << entry.path();
    }
  }

  kill(pid, SIGTERM);
  EXPECT_EQ(wait_exit(pid), 0);
  fs::remove_all("/tmp/other-account-" + std::to_string(::getpid()));
  fs::remove_all(root);
}

// The power status is answered from the state set-up registered, signed out as the program
// starts.
TEST(EndToEnd, ThePowerStatusAnswersThroughTheConsole) {
  using namespace vantlecor;
  fs::path root = fresh_root("power");
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  pid_t pid = start_program(root, {}, {"VANTLECOR_CREDENTIAL_STORE=file", "VANTLECOR_DEV_COMMANDS=1"}, input[0]);
  ::close(input[0]);
  auto power =
      console_request(input[1], root / "output-1.txt", {{"id", "power"}, {"cmd", "get_power_status"}, {"args", {}}});
  ASSERT_TRUE(power.contains("ok")) << power.dump();
  EXPECT_TRUE(power["ok"]["on_battery"].is_boolean());
  EXPECT_TRUE(power["ok"]["charging"].is_boolean());
  EXPECT_TRUE(power["ok"]["battery_percent"].is_null() || power["ok"]["battery_percent"].is_number_unsigned());
  auto hardware = console_request(input[1], root / "output-1.txt", {{"id", "gpu"}, {"cmd", "get_hardware_status"}});
  ASSERT_TRUE(hardware.contains("ok")) << hardware.dump();
  EXPECT_TRUE(hardware["ok"]["has_discrete_gpu"].is_boolean());
  kill(pid, SIGTERM);
  EXPECT_EQ(wait_exit(pid), 0);
  ::close(input[1]);
  fs::remove_all(root);
}

// The program runs as a self-updating image ($APPIMAGE names a file of the test's): it installs
// a signed script over the image, goes through its normal exit and starts the script with its
// own original arguments.
TEST(EndToEnd, AnInstalledUpdateRestartsIntoTheNewImageWithTheOriginalArguments) {
  using namespace vantlecor;
  fs::path root = fresh_root("update");
  const fs::path image = root / "Vantlecor.AppImage";
  std::ofstream(image) << "the running image";
  const std::string script =
      "#!/bin/sh\n"
      "echo \"new image started with $# arguments\"\n"
      "for a in \"$@\"; do echo \"argument: [$a]\"; done\n";
  test::MinisignSigner signer;
  test::LoopbackServer server;
  const nlohmann::json manifest = {
      {"version", "99.0.0"},
      {"platforms",
       {{"linux-x86_64",
         {{"url", server.url("/artefact")},
          {"signature", test::base64_of(signer.sign(script, false, "version:99.0.0"))}}}}}};
  server.handle("GET", "/desktop/latest.json", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(manifest.dump(), "application/json");
  });
  server.handle("GET", "/artefact", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(script, "application/octet-stream");
  });

  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  pid_t pid = start_program(root, {"--minimized", "two words"},
                            {"VANTLECOR_CREDENTIAL_STORE=file", "VANTLECOR_DEV_COMMANDS=1",
                             "VANTLECOR_UPDATE_ENDPOINT=" + server.url("/desktop/latest.json"),
                             "VANTLECOR_UPDATE_PUBKEY=" + signer.public_key_base64(), "APPIMAGE=" + image.string()},
                            input[0]);
  ::close(input[0]);
  const fs::path output = root / "output-3.txt";
  const std::string request = R"({"id":"update","cmd":"update_download_and_install"})"
                              "\n";
  ASSERT_EQ(::write(input[1], request.data(), request.size()), static_cast<ssize_t>(request.size()));
  const std::string text = wait_for_text(output, "argument: [two words]");
  EXPECT_EQ(wait_exit(pid), 0);
  EXPECT_EQ(read_all(image), script);
  EXPECT_NE(text.find("new image started with 2 arguments\nargument: [--minimized]\nargument: [two words]\n"),
            std::string::npos)
      << text;
  // The program had finished its exit (the log says so) before the new image spoke.
  EXPECT_LT(text.find("vantlecor_desktop stopping"), text.find("new image started")) << text;
  ::close(input[1]);
  fs::remove_all(root);
}

}  // namespace

namespace {

bool e2e_a11y_bus_answers() {
  return std::system(
             "dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
             "org.a11y.Bus.GetAddress >/dev/null 2>&1") == 0;
}

// The session's accessibility bus: started here (and stopped when the result goes) when none
// answers yet, waiting a bounded while for it to answer.
std::unique_ptr<vantlecor::test::Subprocess> e2e_a11y_bus() {
  if (e2e_a11y_bus_answers()) return nullptr;
  auto bus = std::make_unique<vantlecor::test::Subprocess>(
      vantlecor::test::SubprocessRequest{"/usr/libexec/at-spi-bus-launcher", {"--launch-immediately"}, {}, false});
  for (int i = 0; i < 100 && !e2e_a11y_bus_answers(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return bus;
}

// Sends one console command and waits for its answer line.
std::string console_call(int input, const fs::path& out, int id, const std::string& request) {
  const std::string line = R"({"id":)" + std::to_string(id) + "," + request + "}\n";
  EXPECT_EQ(::write(input, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  const std::string head = R"({"id":)" + std::to_string(id) + ",";
  const std::string log = wait_for_text(out, head);
  const auto at = log.find(head);
  return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
}

}  // namespace

namespace {

// The real program on a display with a signed-in vault, its development console on a pipe and
// captures every second.
struct CapturingRun {
  pid_t pid = -1;
  int console = -1;  // the console's input
  fs::path out;
  std::string user_id;
  vantlecor::storage::DbKey key{};
};
CapturingRun start_capturing(const fs::path& root, const std::string& display, const std::string& bus) {
  using namespace vantlecor;
  CapturingRun run;
  auto store = file_store(root);
  store_session(*store, "capture@example.org", "capture-user");
  run.user_id = vault::vault_user_id_for_subject("capture-user");
  for (std::size_t i = 0; i < run.key.size(); ++i) run.key[i] = static_cast<std::uint8_t>(i * 7 + 3);
  EXPECT_TRUE(store->set(vault::kCredentialService, *vault::db_key_entry_name(run.user_id),
                         platform::SecretBytes(run.key.begin(), run.key.end())));
  int input[2];
  EXPECT_EQ(::pipe(input), 0);
  run.pid = start_program(root, {},
                          // The headless shell: only the test's own window is on the screen.
                          {"VANTLECOR_CREDENTIAL_STORE=file", "VANTLECOR_DEV_COMMANDS=1", "DISPLAY=" + display,
                           "VANTLECOR_HEADLESS=1", "DBUS_SESSION_BUS_ADDRESS=" + bus},
                          input[0]);
  ::close(input[0]);
  run.console = input[1];
  run.out = root / "output-1.txt";
  const std::string log = wait_for_text(run.out, "vault activated");
  EXPECT_NE(log.find("vault activated"), std::string::npos) << log;
  EXPECT_NE(
      console_call(run.console, run.out, 1,
                   R"("cmd":"config_update","args":{"patch":{"setup_complete":true,"polling_interval_seconds":1}})"),
      "");
  return run;
}

}  // namespace

// The real program on a display of its own with a signed-in vault: the capture loop reads the
// active GTK window through AT-SPI and the sink stores its text in the vault.
TEST(EndToEnd, TheActiveWindowsTextReachesTheVaultAsAScreenCapture) {
  using namespace vantlecor;
  if (!test::xvfb_installed()) GTEST_SKIP() << "Xvfb is not installed";
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus == nullptr) GTEST_SKIP() << "no session bus";
  test::XvfbServer server;
  ASSERT_FALSE(server.display().empty()) << server.error();
  const std::unique_ptr<test::Subprocess> a11y = e2e_a11y_bus();

  fs::path root = fresh_root("capture");
  const CapturingRun run = start_capturing(root, server.display(), bus);

  test::Subprocess window(
      {"/usr/bin/python3",
       {(test::source_dir() / "tests/screenshots/data/gtk_window.py").string(), "text", "Harbour log", "activate"},
       {{"DISPLAY", server.display()}, {"NO_AT_BRIDGE", std::nullopt}, {"GTK_A11Y", std::nullopt}},
       false});
  ASSERT_EQ(window.read_line(std::chrono::seconds(20)), "ready") << window.err();

  // The window's text is stored once the program's OCR worker (slow on a loaded machine) has
  // read its pixels too: the bound is generous, and VANTLECOR_TEST_TIME_SCALE stretches it.
  bool stored = false;
  const auto deadline = std::chrono::steady_clock::now() + test::scaled(std::chrono::seconds(90));
  for (int n = 2; !stored && std::chrono::steady_clock::now() < deadline; ++n) {
    stored = console_call(run.console, run.out, n, R"("cmd":"storage_stats")").find(R"("screen_capture_count":0)") ==
             std::string::npos;
    if (!stored) std::this_thread::sleep_for(std::chrono::milliseconds(250));  // another process: real time
  }
  EXPECT_TRUE(stored) << read_all(run.out);
  kill(run.pid, SIGTERM);
  EXPECT_EQ(wait_exit(run.pid), 0);
  ::close(run.console);

  ASSERT_TRUE(storage::register_vector_extension());
  auto conn =
      storage::storage_open_encrypted(root / "data/VantlecorDesktop/accounts" / run.user_id / "memory.db", run.key);
  ASSERT_TRUE(conn.has_value()) << conn.error().chain();
  auto row = storage::Statement::prepare(
      *conn, "SELECT app_name, title, text_content FROM content_items WHERE source_type = 'ScreenCapture'");
  ASSERT_TRUE(row.has_value());
  ASSERT_TRUE(row->step().value_or(false));
  EXPECT_EQ(row->column_text(1), "Harbour log");
  EXPECT_NE(row->column_text(2).find("Harbour inspection schedule"), std::string::npos) << row->column_text(2);
  fs::remove_all(root);
}

// Typing as a user does, on a desktop with a window manager: the words typed into the active
// window (xdotool's key events, through the X server) reach the vault in a later capture.
TEST(EndToEnd, WordsTypedUnderAWindowManagerReachTheVault) {
  using namespace vantlecor;
  if (!test::xvfb_installed()) GTEST_SKIP() << "Xvfb is not installed";
  if (!fs::exists("/usr/bin/openbox") || !fs::exists("/usr/bin/xdotool")) GTEST_SKIP() << "openbox or xdotool missing";
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus == nullptr) GTEST_SKIP() << "no session bus";
  test::XvfbServer server;
  ASSERT_FALSE(server.display().empty()) << server.error();
  test::Subprocess manager({"/usr/bin/openbox", {"--sm-disable"}, {{"DISPLAY", server.display()}}, false});
  const std::unique_ptr<test::Subprocess> a11y = e2e_a11y_bus();

  fs::path root = fresh_root("typing");
  const CapturingRun run = start_capturing(root, server.display(), bus);
  test::Subprocess window({"/usr/bin/python3",
                           {(test::source_dir() / "tests/screenshots/data/gtk_window.py").string(), "text", "Logbook"},
                           {{"DISPLAY", server.display()}, {"NO_AT_BRIDGE", std::nullopt}, {"GTK_A11Y", std::nullopt}},
                           false});
  ASSERT_EQ(window.read_line(std::chrono::seconds(20)), "ready") << window.err();
  const std::string type = "DISPLAY=" + server.display() +
                           " xdotool search --sync --name '^Logbook$' windowactivate --sync type --delay 30 "
                           "'ferry leaves at dawn'";
  ASSERT_EQ(std::system(type.c_str()), 0);

  // Captures follow the window's changes; the typed words are in the vault once one has passed
  // after the typing (OCR on a loaded machine is slow: the bound is generous).
  ASSERT_TRUE(storage::register_vector_extension());
  const fs::path db = root / "data/VantlecorDesktop/accounts" / run.user_id / "memory.db";
  const auto typed_count = [&]() -> std::int64_t {
    auto conn = storage::storage_open_encrypted(db, run.key);
    if (!conn) return -1;
    return storage::query_int64(*conn, "SELECT COUNT(*) FROM content_items WHERE source_type = 'ScreenCapture' "
                                       "AND text_content LIKE '%ferry leaves at dawn%'")
        .value_or(std::nullopt)
        .value_or(-1);
  };
  std::int64_t typed = 0;
  const auto deadline = std::chrono::steady_clock::now() + test::scaled(std::chrono::seconds(120));
  for (int n = 2; typed <= 0 && std::chrono::steady_clock::now() < deadline; ++n) {
    (void)console_call(run.console, run.out, n, R"("cmd":"storage_stats")");  // the program still answers
    typed = typed_count();
    if (typed <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));  // another process: real time
  }
  EXPECT_GT(typed, 0) << read_all(run.out);
  kill(run.pid, SIGTERM);
  EXPECT_EQ(wait_exit(run.pid), 0);
  ::close(run.console);
  fs::remove_all(root);
}

// The X server going away while the program captures: one line says so, capture stops, and the
// program runs on (its console answers, a stop signal ends it cleanly).
TEST(EndToEnd, ALostXServerStopsCaptureButNotTheProgram) {
  using namespace vantlecor;
  if (!test::xvfb_installed()) GTEST_SKIP() << "Xvfb is not installed";
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus == nullptr) GTEST_SKIP() << "no session bus";
  test::XvfbServer server;
  ASSERT_FALSE(server.display().empty()) << server.error();
  fs::path root = fresh_root("xlost");
  const CapturingRun run = start_capturing(root, server.display(), bus);
  ASSERT_NE(wait_for_text(run.out, "foreground watch registered").find("foreground watch registered"),
            std::string::npos);
  std::this_thread::sleep_for(std::chrono::seconds(2));  // a few capture passes on the live server

  server.kill();
  const std::string lost = "X server connection lost";
  std::string log = wait_for_text(run.out, lost);
  EXPECT_NE(log.find(lost), std::string::npos) << log;
  std::this_thread::sleep_for(std::chrono::seconds(3));  // capture passes after the loss
  int status = 0;
  ASSERT_EQ(waitpid(run.pid, &status, WNOHANG), 0) << read_all(run.out);
  EXPECT_NE(console_call(run.console, run.out, 2, R"("cmd":"storage_stats")").find("screen_capture_count"),
            std::string::npos);
  kill(run.pid, SIGTERM);
  EXPECT_EQ(wait_exit(run.pid), 0);
  ::close(run.console);
  log = read_all(run.out);
  std::size_t lines = 0;
  for (auto at = log.find(lost); at != std::string::npos; at = log.find(lost, at + 1)) ++lines;
  EXPECT_EQ(lines, 1u) << log;
  fs::remove_all(root);
}

// Without a display the capture loop says so once and waits; the rest of the program runs on.
TEST(EndToEnd, WithoutADisplayTheCaptureLoopLogsOneLineAndTheProgramRunsOn) {
  using namespace vantlecor;
  fs::path root = fresh_root("nodisplay");
  pid_t pid = start_program(root, {}, {"VANTLECOR_CREDENTIAL_STORE=file"});
  const fs::path out = root / "output-1.txt";
  std::string log = wait_for_text(out, "screen capture unavailable: no X display");
  EXPECT_NE(log.find("screen capture unavailable: no X display"), std::string::npos) << log;
  log = wait_for_text(out, "capture loop started");
  EXPECT_EQ(::kill(pid, 0), 0);
  kill(pid, SIGTERM);
  EXPECT_EQ(wait_exit(pid), 0);
  log = read_all(out);
  std::size_t lines = 0;
  for (auto at = log.find("screen capture unavailable"); at != std::string::npos;
       at = log.find("screen capture unavailable", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u) << log;
  EXPECT_EQ(log.find("foreground watch failed"), std::string::npos) << log;
  fs::remove_all(root);
}

namespace {

// The answer of one console command, parsed: {"id": ..., "ok": ...} or {"id": ..., "error": ...}.
nlohmann::json console_json(const CapturingRun& run, int id, const std::string& request) {
  const std::string line = console_call(run.console, run.out, id, request);
  return line.empty() ? nlohmann::json() : nlohmann::json::parse(line);
}

// A GTK window of the test data, made the display's active one, whose process runs `program`.
std::unique_ptr<vantlecor::test::Subprocess> active_window(const std::string& program, const std::string& display,
                                                           const std::string& title, const std::string& label = {}) {
  using namespace vantlecor;
  std::vector<std::string> args = {(test::source_dir() / "tests/screenshots/data/gtk_window.py").string(), "text",
                                   title, "activate"};
  if (!label.empty()) args.push_back("label=" + label);
  return std::make_unique<test::Subprocess>(test::SubprocessRequest{
      program, args, {{"DISPLAY", display}, {"NO_AT_BRIDGE", std::nullopt}, {"GTK_A11Y", std::nullopt}}, false});
}

std::size_t occurrences(const std::string& text, const std::string& needle, std::size_t from = 0) {
  std::size_t n = 0;
  for (auto at = text.find(needle, from); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

}  // namespace

// The detectors in the real program on a display of its own: a window whose text states a work
// relationship is written to the screen activity log as a relationship-fact hit; a Zoom meeting
// window (a process image named "zoom") raises the meeting toast; with the meeting detector
// switched off in the settings, a Zoom webinar window raises nothing.
TEST(EndToEnd, DetectorsRecordARelationshipFactAndRaiseTheMeetingToast) {
  using namespace vantlecor;
  if (!test::xvfb_installed()) GTEST_SKIP() << "Xvfb is not installed";
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus == nullptr) GTEST_SKIP() << "no session bus";
  test::XvfbServer server;
  ASSERT_FALSE(server.display().empty()) << server.error();
  const std::unique_ptr<test::Subprocess> a11y = e2e_a11y_bus();
  fs::path root = fresh_root("detectors");
  // The meeting application: a copy of the interpreter whose image is named "zoom".
  const fs::path zoom = root / "zoom";
  fs::copy_file("/usr/bin/python3", zoom);
  const CapturingRun run = start_capturing(root, server.display(), bus);
  const auto patience = test::scaled(std::chrono::seconds(90));
  int id = 2;

  auto facts =
      active_window("/usr/bin/python3", server.display(), "Org notes", "Our VP of Sales works at Harbor Lettings");
  ASSERT_EQ(facts->read_line(std::chrono::seconds(20)), "ready") << facts->err();
  // (Field names in the log may carry colour codes: the needles start at the "=".)
  std::string log = wait_for_text(run.out, R"(="relationship_fact")");
  EXPECT_NE(log.find(R"(="relationship_fact")"), std::string::npos) << log;

  auto meeting = active_window(zoom.string(), server.display(), "Zoom Meeting");
  ASSERT_EQ(meeting->read_line(std::chrono::seconds(20)), "ready") << meeting->err();
  nlohmann::json pending;
  for (const auto deadline = std::chrono::steady_clock::now() + patience;
       std::chrono::steady_clock::now() < deadline;) {
    pending = console_json(run, id++, R"("cmd":"get_pending_suggestion")");
    if (pending.contains("ok") && pending["ok"].is_object()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));  // another process: real time
  }
  ASSERT_TRUE(pending.contains("ok") && pending["ok"].is_object()) << pending.dump() << read_all(run.out);
  EXPECT_EQ(pending["ok"]["instanceKey"], "zoom:Zoom Meeting");
  EXPECT_EQ(pending["ok"]["primaryLabel"], "Set up transcription");
  EXPECT_EQ(pending["ok"]["primaryAction"], (nlohmann::json{{"kind", "openMain"}, {"path", "/settings/meetings"}}));
  const auto state = console_request(run.console, run.out, {{"id", id++}, {"shell", "state"}});
  EXPECT_EQ(window_state(state["ok"], "suggestion-toast")["visible"], true) << state.dump();

  EXPECT_TRUE(
      console_json(run, id++, R"("cmd":"config_update","args":{"patch":{"detectors":{"meeting":{"enabled":false}}}})")
          .contains("ok"));
  meeting.reset();
  auto webinar = active_window(zoom.string(), server.display(), "Zoom Webinar");
  ASSERT_EQ(webinar->read_line(std::chrono::seconds(20)), "ready") << webinar->err();
  // The webinar's window is captured (its focus pass started before that capture), then two
  // more passes of the capture loop go by.
  log = wait_for_text(run.out, R"(="Zoom Webinar")");
  const std::size_t seen = log.find(R"(="Zoom Webinar")");
  ASSERT_NE(seen, std::string::npos) << log;
  for (int i = 0; i < 1200 && occurrences(log, "tick=start", seen) < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // another process: real time
    log = read_all(run.out);
  }
  EXPECT_GE(occurrences(log, "tick=start", seen), 2u) << log;
  pending = console_json(run, id++, R"("cmd":"get_pending_suggestion")");
  EXPECT_EQ(pending["ok"]["instanceKey"], "zoom:Zoom Meeting") << pending.dump();
  EXPECT_EQ(read_all(run.out).find("zoom:Zoom Webinar"), std::string::npos);

  kill(run.pid, SIGTERM);
  EXPECT_EQ(wait_exit(run.pid), 0);
  ::close(run.console);
  ASSERT_TRUE(storage::register_vector_extension());
  auto conn =
      storage::storage_open_encrypted(root / "data/VantlecorDesktop/accounts" / run.user_id / "memory.db", run.key);
  ASSERT_TRUE(conn.has_value()) << conn.error().chain();
  auto rows = storage::Statement::prepare(*conn, "SELECT detectors_fired_json FROM screen_audit_log");
  ASSERT_TRUE(rows.has_value());
  bool fired = false;
  while (rows->step().value_or(false)) {
    fired =
        fired || nlohmann::json::parse(rows->column_text(0)).dump().find("\"relationship_fact\"") != std::string::npos;
  }
  EXPECT_TRUE(fired) << read_all(run.out);
  fs::remove_all(root);
}
