#include "platform/job_object.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "support/processes.h"

namespace vantlecor::platform {
namespace {

using namespace std::chrono_literals;

// A shell in a group of its own that starts a sleeping child and reports its pid on stderr.
struct Family {
  std::shared_ptr<ChildProcess> leader;
  pid_t child = 0;
};
Family start_family(bool die_with_program = true) {
  SpawnRequest request{"/bin/sh", {"-c", "sleep 60 & echo $! >&2; wait"}};
  request.stdout_to_null = true;
  request.new_process_group = true;
  request.die_with_program = die_with_program;
  auto spawned = ChildProcess::spawn(request);
  EXPECT_TRUE(spawned) << spawned.error().chain();
  Family family{std::move(*spawned)};
  OwnedFd err = family.leader->take_stderr();
  std::string line;
  char c;
  while (::read(err.get(), &c, 1) == 1 && c != '\n') line.push_back(c);
  family.child = std::stoi(line);
  return family;
}

TEST(JobObject, ClosingEndsAssignedProcessesWithTheirGroupsOnly) {
  Family assigned = start_family();
  Family sibling = start_family();
  {
    auto job = job_object_kill_on_close();
    ASSERT_TRUE(job);
    ASSERT_TRUE((*job)->assign(assigned.leader));
  }
  EXPECT_TRUE(test::wait_gone(assigned.leader->pid(), 5s));
  EXPECT_TRUE(test::wait_gone(assigned.child, 5s));
  EXPECT_TRUE(test::process_alive(sibling.leader->pid()));
  EXPECT_TRUE(test::process_alive(sibling.child));
  EXPECT_EQ(assigned.leader->try_wait().value(), (ExitStatus{std::nullopt, SIGKILL}));

  EXPECT_TRUE(sibling.leader->kill_group());
  EXPECT_EQ(sibling.leader->wait().value(), 128 + SIGKILL);
  EXPECT_TRUE(test::wait_gone(sibling.child, 5s));
  EXPECT_TRUE(sibling.leader->kill_group()) << "a group already ended is no error";
}

TEST(ChildProcess, ExitQueryAndReapTakeTheGroupAlong) {
  for (const bool tied : {true, false}) {
    SCOPED_TRACE(tied ? "forked by the spawner" : "posix_spawn");
    SpawnRequest request{"/bin/sh", {"-c", "sleep 60 & echo $! >&2; exit 3"}};
    request.new_process_group = true;
    request.die_with_program = tied;
    auto spawned = ChildProcess::spawn(request);
    ASSERT_TRUE(spawned);
    auto& child = **spawned;
    OwnedFd err = child.take_stderr();
    std::string line;
    char c;
    while (::read(err.get(), &c, 1) == 1 && c != '\n') line.push_back(c);
    const pid_t grandchild = std::stoi(line);
    std::optional<ExitStatus> status;
    for (int i = 0; i < 500 && !status; ++i) {
      status = child.try_wait().value();
      if (!status) std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(status, (ExitStatus{3, 0}));
    EXPECT_TRUE(test::wait_gone(grandchild, 5s)) << "the group ends before its leader is reaped";
    EXPECT_EQ(child.wait().value(), 3);
  }
}

TEST(ChildProcess, TiedChildInheritsOnlyItsStandardStreams) {
  SpawnRequest request{"/bin/sleep", {"30"}};
  request.stdout_to_null = true;
  request.die_with_program = true;
  auto spawned = ChildProcess::spawn(request);
  ASSERT_TRUE(spawned);
  const pid_t pid = (*spawned)->pid();
  // The program itself may hold a file for a moment (sleep reads its locale at start), so a
  // leaked descriptor is one that stays: list until only the standard streams are left.
  const std::string proc = "/proc/" + std::to_string(pid);
  std::vector<std::string> fds;
  for (int i = 0; i < 200; ++i) {
    fds.clear();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd", ec)) {
      fds.push_back(entry.path().filename().string());
    }
    std::sort(fds.begin(), fds.end());
    if (fds == std::vector<std::string>{"0", "1", "2"}) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_EQ(std::filesystem::read_symlink(proc + "/fd/1"), "/dev/null");
}

TEST(ChildProcess, TiedSpawnOfAMissingProgramFails) {
  SpawnRequest request{"/nonexistent/llama-server", {}};
  request.die_with_program = true;
  auto spawned = ChildProcess::spawn(request);
  ASSERT_FALSE(spawned);
  EXPECT_EQ(spawned.error().message, "No such file or directory");
}

}  // namespace
}  // namespace vantlecor::platform
