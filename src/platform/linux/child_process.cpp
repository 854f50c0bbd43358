// Linux backend of ChildProcess: posix_spawn with close-on-exec pipes, poll() draining; children
// tied to the program's life are forked by one long-lived spawner thread instead.
#include "platform/child_process.h"

#include "base/fs.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <functional>
#include <thread>

extern char** environ;

namespace vantlecor::platform {
namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

ExitStatus decode_status(int status) {
  if (WIFEXITED(status)) return {WEXITSTATUS(status), 0};
  if (WIFSIGNALED(status)) return {std::nullopt, WTERMSIG(status)};
  return {255, 0};
}

// Everything the child needs between fork and exec, prepared beforehand: after a fork in a
// threaded program only async-signal-safe calls may run, so nothing is allocated there.
struct ForkPlan {
  std::string program;
  std::vector<std::string> args;
  std::vector<char*> argv;
  bool search_path = false;
  bool stdout_to_null = false;
  bool new_process_group = false;
  int stdout_fd = -1;  // write end of the stdout pipe, unless stdout goes to /dev/null
  int stderr_fd = -1;  // write end of the stderr pipe
  pid_t parent = 0;
};

// Reports `err` to the parent through `status_fd` and ends the forked child.
[[noreturn]] void fail_forked_child(int status_fd, int err) {
  ssize_t ignored = ::write(status_fd, &err, sizeof err);
  (void)ignored;
  ::_exit(127);
}

// Runs in the child after fork(). Reports a failure as its errno through `status_fd`.
[[noreturn]] void exec_forked_child(const ForkPlan& plan, int status_fd) {
  auto die = [status_fd](int err) { fail_forked_child(status_fd, err); };
  if (plan.new_process_group && ::setpgid(0, 0) != 0) die(errno);
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) die(errno);
  // The program may have ended between the fork and the prctl: then nobody would kill us.
  if (::getppid() != plan.parent) ::_exit(127);

  int out = plan.stdout_fd;
  if (plan.stdout_to_null) {
    out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (out < 0) die(errno);
  }
  if (::dup2(out, STDOUT_FILENO) < 0) die(errno);
  if (::dup2(plan.stderr_fd, STDERR_FILENO) < 0) die(errno);
  // Only the three standard streams (and the status pipe, closed by exec) stay open.
  if (status_fd > 3) ::syscall(SYS_close_range, 3U, static_cast<unsigned>(status_fd - 1), 0U);
  ::syscall(SYS_close_range, static_cast<unsigned>(status_fd + 1), UINT_MAX, 0U);

  sigset_t all;
  sigemptyset(&all);
  ::sigprocmask(SIG_SETMASK, &all, nullptr);
  ::signal(SIGPIPE, SIG_DFL);

  if (plan.search_path) {
    ::execvp(plan.program.c_str(), plan.argv.data());
  } else {
    ::execv(plan.program.c_str(), plan.argv.data());
  }
  fail_forked_child(status_fd, errno);
}

// The process-wide thread that forks every child tied to the program's life. It is started on
// first use and ends only when the program does (its children then receive their death
// signal). `mutex_` guards the queue and `stopping_`.
class Spawner {
 public:
  static Spawner& instance() {
    static Spawner spawner;
    return spawner;
  }

  // Forks and execs on the spawner thread; the new process id, or the error of the fork or
  // exec.
  base::Result<pid_t> spawn(const ForkPlan& plan) {
    Request request{&plan};
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(&request);
    }
    wake_.notify_all();
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return request.done; });
    if (request.error != 0) return base::fail(base::os_error(request.error));
    return request.pid;
  }

  ~Spawner() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  struct Request {
    const ForkPlan* plan;
    pid_t pid = -1;
    int error = 0;
    bool done = false;
  };

  Spawner() : thread_([this] { run(); }) {}

  void run() {
    for (;;) {
      Request* request = nullptr;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        request = queue_.front();
        queue_.pop_front();
      }
      fork_one(*request);
      {
        std::lock_guard lock(mutex_);
        request->done = true;
      }
      done_.notify_all();
    }
  }

  static void fork_one(Request& request) {
    int status_pipe[2];
    if (::pipe2(status_pipe, O_CLOEXEC) != 0) {
      request.error = errno;
      return;
    }
    pid_t pid = ::fork();
    if (pid == 0) exec_forked_child(*request.plan, status_pipe[1]);
    // Set the group from this side too, so a group kill right after we return cannot miss a
    // child that has not run its own setpgid yet (after its exec this fails harmlessly).
    if (pid > 0 && request.plan->new_process_group) ::setpgid(pid, pid);
    ::close(status_pipe[1]);
    if (pid < 0) {
      request.error = errno;
      ::close(status_pipe[0]);
      return;
    }
    int child_error = 0;
    ssize_t got;
    do {
      got = ::read(status_pipe[0], &child_error, sizeof child_error);
    } while (got < 0 && errno == EINTR);
    ::close(status_pipe[0]);
    if (got == static_cast<ssize_t>(sizeof child_error) || got < 0) {
      // The exec did not happen: reap the child, which has already exited.
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      request.error = got < 0 ? EIO : child_error;
      return;
    }
    request.pid = pid;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<Request*> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

base::Result<pid_t> spawn_tied(const SpawnRequest& request, int stdout_fd, int stderr_fd) {
  ForkPlan plan;
  plan.program = request.program.string();
  plan.args = request.args;
  plan.argv.push_back(plan.program.data());
  for (auto& a : plan.args) plan.argv.push_back(a.data());
  plan.argv.push_back(nullptr);
  plan.search_path = request.search_path;
  plan.stdout_to_null = request.stdout_to_null;
  plan.new_process_group = request.new_process_group;
  plan.stdout_fd = stdout_fd;
  plan.stderr_fd = stderr_fd;
  plan.parent = ::getpid();
  return Spawner::instance().spawn(plan);
}

base::Result<pid_t> spawn_plain(const SpawnRequest& request, int stdout_fd, int stderr_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (request.stdout_to_null) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
  }
  posix_spawn_file_actions_adddup2(&actions, stderr_fd, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (request.new_process_group) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }

  std::string program = request.program.string();
  std::vector<char*> argv;
  argv.push_back(program.data());
  std::vector<std::string> args = request.args;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  int rc = request.search_path ? ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ)
                               : ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return base::fail(base::os_error(rc));
  return pid;
}

}  // namespace

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

void OwnedFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

base::Result<std::unique_ptr<ChildProcess>> ChildProcess::spawn(const SpawnRequest& request) {
  int out_pipe[2] = {-1, -1};
  int err_pipe[2];
  if (!request.stdout_to_null && ::pipe2(out_pipe, O_CLOEXEC) != 0) return base::fail(base::os_error(errno));
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    int e = errno;
    close_fd(out_pipe[0]);
    close_fd(out_pipe[1]);
    return base::fail(base::os_error(e));
  }

  auto pid = request.die_with_program ? spawn_tied(request, out_pipe[1], err_pipe[1])
                                      : spawn_plain(request, out_pipe[1], err_pipe[1]);
  close_fd(out_pipe[1]);
  ::close(err_pipe[1]);
  if (!pid) {
    close_fd(out_pipe[0]);
    ::close(err_pipe[0]);
    return base::fail(pid.error());
  }
  return std::unique_ptr<ChildProcess>(new ChildProcess(*pid, out_pipe[0], err_pipe[0], request.new_process_group));
}

ChildProcess::~ChildProcess() {
  close_fd(out_fd_);
  close_fd(err_fd_);
  std::lock_guard lock(mutex_);
  if (!reaped_) {
    ::kill(leads_group_ ? -pid_ : pid_, SIGKILL);
    (void)reap_locked(0, reaped_);  // a failed reap of a killed child leaves nothing to do
  }
}

base::Result<ChildOutput> ChildProcess::read_all() {
  ChildOutput output;
  char buf[65536];
  while (out_fd_ >= 0 || err_fd_ >= 0) {
    pollfd fds[2];
    nfds_t n = 0;
    if (out_fd_ >= 0) fds[n++] = {out_fd_, POLLIN, 0};
    if (err_fd_ >= 0) fds[n++] = {err_fd_, POLLIN, 0};
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      return base::fail(base::os_error(errno));
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      bool is_out = fds[i].fd == out_fd_;
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return base::fail(base::os_error(errno));
      }
      if (got == 0) {
        close_fd(is_out ? out_fd_ : err_fd_);
        continue;
      }
      (is_out ? output.out : output.err).append(buf, static_cast<std::size_t>(got));
    }
  }
  return output;
}

OwnedFd ChildProcess::take_stderr() {
  OwnedFd fd(err_fd_);
  err_fd_ = -1;
  return fd;
}

base::Status ChildProcess::reap_locked(int options, bool& reaped) {
  // Whatever the child left in its group goes first, while the group's id is still ours.
  if (leads_group_) ::kill(-pid_, SIGKILL);
  int status = 0;
  for (;;) {
    pid_t got = ::waitpid(pid_, &status, options);
    if (got == pid_) break;
    if (got == 0) return {};
    if (errno != EINTR) return base::fail(base::os_error(errno));
  }
  reaped = true;
  status_ = decode_status(status);
  return {};
}

base::Result<int> ChildProcess::wait() {
  {
    std::lock_guard lock(mutex_);
    if (reaped_) return status_.shell_code();
  }
  // Wait without reaping, so the id stays ours while a concurrent kill() may still use it.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0) {
    if (errno == ECHILD) break;  // reaped meanwhile by a concurrent try_wait
    if (errno != EINTR) return base::fail(base::os_error(errno));
  }
  std::lock_guard lock(mutex_);
  if (!reaped_) VTRY(reap_locked(0, reaped_));
  return status_.shell_code();
}

base::Result<std::optional<ExitStatus>> ChildProcess::try_wait() {
  std::lock_guard lock(mutex_);
  if (reaped_) return std::optional<ExitStatus>(status_);
  siginfo_t info{};
  for (;;) {
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0) break;
    if (errno != EINTR) return base::fail(base::os_error(errno));
  }
  if (info.si_pid == 0) return std::optional<ExitStatus>();
  VTRY(reap_locked(0, reaped_));
  return std::optional<ExitStatus>(status_);
}

void ChildProcess::kill() {
  std::lock_guard lock(mutex_);
  if (!reaped_) ::kill(pid_, SIGKILL);
}

base::Status ChildProcess::kill_group() {
  std::lock_guard lock(mutex_);
  if (reaped_) return {};
  if (::kill(leads_group_ ? -pid_ : pid_, SIGKILL) != 0 && errno != ESRCH) return base::fail(base::os_error(errno));
  return {};
}

base::Result<std::filesystem::path> current_exe() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return base::fail(base::Error(ec.message()));
  return p;
}

}  // namespace vantlecor::platform
