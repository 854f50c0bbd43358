// Efficiency mode on real processes: every thread of a child changes class and nice value,
// failures are warnings only, and the program's own process is left alone.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/child_process.h"
#include "platform/efficiency.h"
#include "support/log_capture.h"

namespace vantlecor::platform {
namespace {

using namespace std::chrono_literals;

struct ThreadWeight {
  int policy = -1;
  int nice = 99;
  bool operator==(const ThreadWeight&) const = default;
};

void PrintTo(const ThreadWeight& w, std::ostream* os) { *os << "{policy " << w.policy << ", nice " << w.nice << "}"; }

// The nice value is field 19 of a thread's stat line, the 17th after the command name.
int thread_nice(pid_t pid, const std::string& tid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + tid + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int i = 0; i < 17; ++i) rest >> field;
  return std::stoi(field);
}

std::vector<ThreadWeight> thread_weights(pid_t pid) {
  std::vector<ThreadWeight> weights;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    const std::string tid = entry.path().filename().string();
    weights.push_back({::sched_getscheduler(std::stoi(tid)), thread_nice(pid, tid)});
  }
  return weights;
}

// A child with a second thread, both asleep.
std::unique_ptr<ChildProcess> two_thread_child() {
  SpawnRequest request{"python3",
                       {"-c",
                        "import threading, time\n"
                        "threading.Thread(target=time.sleep, args=(60,)).start()\n"
                        "time.sleep(60)\n"}};
  request.search_path = true;
  request.stdout_to_null = true;
  request.die_with_program = true;
  auto child = ChildProcess::spawn(request);
  if (!child) return nullptr;
  const pid_t pid = (*child)->pid();
  for (int i = 0; i < 500 && thread_weights(pid).size() < 2; ++i) std::this_thread::sleep_for(10ms);
  return std::move(*child);
}

TEST(EfficiencyMode, EveryThreadOfAChildIsLoweredAndRestored) {
  test::LogCapture logs;
  auto child = two_thread_child();
  ASSERT_TRUE(child);
  const pid_t pid = child->pid();
  ASSERT_EQ(thread_weights(pid).size(), 2u);

  apply_efficiency_mode(pid, false, "sidecar");  // never throttled: both requests succeed
  EXPECT_EQ(thread_weights(pid), (std::vector<ThreadWeight>(2, {SCHED_OTHER, 0})));

  apply_efficiency_mode(pid, true, "sidecar");
  EXPECT_EQ(thread_weights(pid), (std::vector<ThreadWeight>(2, {SCHED_IDLE, 19})));
  EXPECT_TRUE(logs.messages("vantlecor_desktop_lib::hardware::efficiency").empty());

  if (::geteuid() == 0) {  // only a privileged process may raise the weight again
    apply_efficiency_mode(pid, false, "sidecar");
    EXPECT_EQ(thread_weights(pid), (std::vector<ThreadWeight>(2, {SCHED_OTHER, 0})));
  }
}

TEST(EfficiencyMode, EachFailedRequestIsAWarningInOrder) {
  test::LogCapture logs;
  SpawnRequest request{"/bin/true", {}};
  request.stdout_to_null = true;
  auto child = ChildProcess::spawn(request);
  ASSERT_TRUE(child);
  const pid_t gone = (*child)->pid();
  ASSERT_TRUE((*child)->wait());  // reaped: the id names no process now

  apply_efficiency_mode(gone, true, "sidecar");
  EXPECT_EQ(logs.messages("vantlecor_desktop_lib::hardware::efficiency"),
            (std::vector<std::string>{"efficiency mode: idle-scheduling request failed",
                                      "efficiency mode: priority-class request failed"}));
  for (const auto& event : logs.events()) {
    EXPECT_EQ(event.level, log::Level::Warn);
    EXPECT_EQ(event.fields.at("proc"), "sidecar");
    EXPECT_EQ(event.fields.at("on"), "true");
    EXPECT_FALSE(event.fields.at("error").empty());
  }
}

TEST(EfficiencyMode, TheProgramItselfIsNeverChanged) {
  test::LogCapture logs;
  const ThreadWeight before{::sched_getscheduler(0), ::getpriority(PRIO_PROCESS, 0)};
  apply_efficiency_mode(::getpid(), true, "self");
  apply_efficiency_mode(::getpid(), false, "self");
  EXPECT_EQ((ThreadWeight{::sched_getscheduler(0), ::getpriority(PRIO_PROCESS, 0)}), before);
  // Said once per process: at most once here (not at all when an earlier test said it).
  EXPECT_LE(logs.count("efficiency mode: not applied to the program itself on this system"), 1);
  EXPECT_EQ(logs.count("efficiency mode: idle-scheduling request failed"), 0);
}

}  // namespace
}  // namespace vantlecor::platform
