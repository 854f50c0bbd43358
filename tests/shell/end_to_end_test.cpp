#include <gtest/gtest.h>

#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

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
pid_t start_program(const fs::path& root, std::vector<std::string> args) {
  std::vector<std::string> env_text = {"XDG_RUNTIME_DIR=" + (root / "run").string(),
                                       "XDG_DATA_HOME=" + (root / "data").string(), "HOME=" + root.string(),
                                       "VANTLECOR_LOG=info", "PATH=/usr/bin:/bin"};
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  args.insert(args.begin(), VANTLECOR_DESKTOP_EXE);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string out = (root / ("output-" + std::to_string(args.size()) + ".txt")).string();
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int wait_exit(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a real child process: no virtual clock
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -2;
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

}  // namespace
