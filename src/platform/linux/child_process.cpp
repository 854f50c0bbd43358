// Linux backend of ChildProcess: posix_spawn with close-on-exec pipes, poll() draining; children
// tied to the program's life are forked by one long-lived spawner thread instead.
#include "platform/child_process.h"

#include "base/fs.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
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
#include <utility>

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
  int stdin_fd = -1;   // read end of the stdin pipe; -1: inherited
  int stdout_fd = -1;  // write end of the stdout pipe, unless stdout goes to /dev/null
  int stderr_fd = -1;  // write end of the stderr pipe; -1: inherited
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
  if (plan.stdin_fd >= 0 && ::dup2(plan.stdin_fd, STDIN_FILENO) < 0) die(errno);
  if (::dup2(out, STDOUT_FILENO) < 0) die(errno);
  if (plan.stderr_fd >= 0 && ::dup2(plan.stderr_fd, STDERR_FILENO) < 0) die(errno);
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

// The child's ends of its pipes; -1 where the stream is inherited (or, for stdout, /dev/null).
struct ChildEnds {
  int in = -1;
  int out = -1;
  int err = -1;
};

base::Result<pid_t> spawn_tied(const SpawnRequest& request, const ChildEnds& ends) {
  ForkPlan plan;
  plan.program = request.program.string();
  plan.args = request.args;
  plan.argv.push_back(plan.program.data());
  for (auto& a : plan.args) plan.argv.push_back(a.data());
  plan.argv.push_back(nullptr);
  plan.search_path = request.search_path;
  plan.stdout_to_null = request.stdout_to_null;
  plan.new_process_group = request.new_process_group;
  plan.stdin_fd = ends.in;
  plan.stdout_fd = ends.out;
  plan.stderr_fd = ends.err;
  plan.parent = ::getpid();
  return Spawner::instance().spawn(plan);
}

base::Result<pid_t> spawn_plain(const SpawnRequest& request, const ChildEnds& ends) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (request.stdout_to_null) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, ends.out, STDOUT_FILENO);
  }
  if (ends.in >= 0) posix_spawn_file_actions_adddup2(&actions, ends.in, STDIN_FILENO);
  if (ends.err >= 0) posix_spawn_file_actions_adddup2(&actions, ends.err, STDERR_FILENO);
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
  // Our ends and the child's; closed on every way out unless handed over.
  struct Pipes {
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    int wake = -1;
    ~Pipes() {
      for (int* fd : {&in[0], &in[1], &out[0], &out[1], &err[0], &err[1], &wake}) close_fd(*fd);
    }
  } pipes;
  if (request.stdin_pipe && ::pipe2(pipes.in, O_CLOEXEC) != 0) return base::fail(base::os_error(errno));
  if (!request.stdout_to_null && ::pipe2(pipes.out, O_CLOEXEC) != 0) return base::fail(base::os_error(errno));
  if (!request.inherit_stderr && ::pipe2(pipes.err, O_CLOEXEC) != 0) return base::fail(base::os_error(errno));
  pipes.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (pipes.wake < 0) return base::fail(base::os_error(errno));

  const ChildEnds ends{pipes.in[0], pipes.out[1], pipes.err[1]};
  auto pid = request.die_with_program ? spawn_tied(request, ends) : spawn_plain(request, ends);
  if (!pid) return base::fail(pid.error());
  auto child =
      std::unique_ptr<ChildProcess>(new ChildProcess(*pid, pipes.out[0], pipes.err[0], request.new_process_group));
  pipes.out[0] = pipes.err[0] = -1;
  child->in_fd_ = std::exchange(pipes.in[1], -1);
  child->wake_fd_ = std::exchange(pipes.wake, -1);
  return child;
}

ChildProcess::~ChildProcess() {
  close_fd(in_fd_);
  close_fd(out_fd_);
  close_fd(err_fd_);
  close_fd(wake_fd_);
  std::lock_guard lock(mutex_);
  if (!reaped_) {
    ::kill(leads_group_ ? -pid_ : pid_, SIGKILL);
    (void)reap_locked(0, reaped_);  // a failed reap of a killed child leaves nothing to do
  }
}

base::Result<ChildOutput> ChildProcess::read_all(OutputLimits limits) {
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
      std::string& kept = is_out ? output.out : output.err;
      const std::size_t room = (is_out ? limits.out : limits.err) - std::min(kept.size(), is_out ? limits.out : limits.err);
      const std::size_t take = std::min(room, static_cast<std::size_t>(got));
      kept.append(buf, take);
      (is_out ? output.out_dropped : output.err_dropped) += static_cast<std::size_t>(got) - take;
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

base::Result<std::optional<ExitStatus>> ChildProcess::peek_exit() {
  std::lock_guard lock(mutex_);
  if (reaped_) return std::optional<ExitStatus>(status_);
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno != EINTR) return base::fail(base::os_error(errno));
  }
  if (info.si_pid == 0) return std::optional<ExitStatus>();
  if (info.si_code == CLD_EXITED) return std::optional<ExitStatus>(ExitStatus{info.si_status, 0});
  return std::optional<ExitStatus>(ExitStatus{std::nullopt, info.si_status});
}

void ChildProcess::terminate() {
  kill();
  const std::uint64_t one = 1;
  ssize_t ignored = ::write(wake_fd_, &one, sizeof one);  // only fails when the counter is full
  (void)ignored;
}

namespace {

// Waits until `fd` is ready for `events` or `wake_fd` is raised; false (errno ECANCELED) for
// the latter.
bool wait_ready_or_woken(int fd, short events, int wake_fd) {
  for (;;) {
    pollfd fds[2] = {{fd, events, 0}, {wake_fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fds[1].revents != 0) {
      errno = ECANCELED;
      return false;
    }
    if (fds[0].revents != 0) return true;
  }
}

// One write to a pipe with SIGPIPE held back on this thread: a reader that has gone makes the
// write fail with EPIPE instead of ending the program. A SIGPIPE raised here is taken off
// again before the mask is restored.
ssize_t write_without_sigpipe(int fd, const char* data, std::size_t size) {
  sigset_t pipe_only, previous;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
  const ssize_t written = ::write(fd, data, size);
  const int saved = errno;
  if (written < 0 && saved == EPIPE && !was_pending) {
    const timespec now{0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = saved;
  return written;
}

}  // namespace

base::Status ChildProcess::write_stdin(std::string_view bytes) {
  if (in_fd_ < 0) return base::fail(base::os_error(EBADF));
  while (!bytes.empty()) {
    if (!wait_ready_or_woken(in_fd_, POLLOUT, wake_fd_)) return base::fail(base::os_error(errno));
    const ssize_t written = write_without_sigpipe(in_fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return base::fail(base::os_error(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

void ChildProcess::close_stdin() { close_fd(in_fd_); }

base::Result<std::string> ChildProcess::read_stdout_line(std::size_t max_bytes) {
  if (out_fd_ < 0) return std::string();
  for (;;) {
    if (const std::size_t feed = line_buffer_.find('\n'); feed != std::string::npos) {
      std::string line = line_buffer_.substr(0, feed + 1);
      line_buffer_.erase(0, feed + 1);
      return line;
    }
    if (line_buffer_.size() > max_bytes) return base::fail("line longer than " + std::to_string(max_bytes) + " bytes");
    if (!wait_ready_or_woken(out_fd_, POLLIN, wake_fd_)) return base::fail(base::os_error(errno));
    char buf[8192];
    const ssize_t got = ::read(out_fd_, buf, sizeof buf);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return base::fail(base::os_error(errno));
    }
    if (got == 0) return std::exchange(line_buffer_, std::string());  // the end: what is left, maybe nothing
    line_buffer_.append(buf, static_cast<std::size_t>(got));
  }
}

base::Result<std::filesystem::path> current_exe() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return base::fail(base::Error(ec.message()));
  return p;
}

}  // namespace vantlecor::platform
