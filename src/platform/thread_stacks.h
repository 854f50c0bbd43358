// The stacks of every thread of this process, read while they run: a diagnostic for a process
// that hangs (the exit watchdog writes them to the log). Each thread is interrupted in turn by a
// real-time signal whose handler only records its return addresses; the frames are named
// afterwards, on the caller's thread, from the symbol tables of the program and its libraries.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace vantlecor::platform {

struct ThreadStack {
  pid_t tid = 0;
  std::string name;                 // the thread's name as the system keeps it
  std::vector<std::string> frames;  // innermost first: "function+0x1f (module)", or the module offset
  bool answered = true;             // false: the thread did not answer within the wait (frames empty)
};

// Every thread but the caller's, in the order the system lists them; each is waited for at most
// `per_thread`. Only one call runs at a time (later callers wait). A thread interrupted in a
// system call may see it fail with EINTR.
std::vector<ThreadStack> thread_stacks(std::chrono::milliseconds per_thread = std::chrono::milliseconds(500));

}  // namespace vantlecor::platform
