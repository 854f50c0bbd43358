#include "platform/thread_stacks.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

namespace vantlecor::platform {
namespace {

constexpr int kMaxFrames = 64;

// The one stack being taken. The dumping thread names the thread it waits for in `claim`; that
// thread's handler takes the claim (or the dumper takes it back at its time limit), so a late
// handler never writes over the next thread's stack.
struct StackSlot {
  std::atomic<pid_t> claim{0};
  std::atomic<bool> done{false};
  int depth = 0;
  void* frames[kMaxFrames] = {};
};
StackSlot g_slot;

int dump_signal() { return SIGRTMIN + 5; }

void record_stack(int) {
  const int saved = errno;
  pid_t me = static_cast<pid_t>(::syscall(SYS_gettid));
  if (g_slot.claim.compare_exchange_strong(me, 0)) {
    g_slot.depth = ::backtrace(g_slot.frames, kMaxFrames);
    g_slot.done.store(true, std::memory_order_release);
  }
  errno = saved;
}

// Installs the handler once; backtrace() is called once beforehand, so its first use (which may
// load the unwinder) is not in a handler.
void install_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    void* warm[1];
    (void)::backtrace(warm, 1);
    struct sigaction action{};
    action.sa_handler = record_stack;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(dump_signal(), &action, nullptr);
  });
}

// One module's function symbols, sorted by address, read from its file: the full symbol table
// when the file keeps one, else the dynamic one.
class ModuleSymbols {
 public:
  explicit ModuleSymbols(const std::string& path) { load(path); }

  // The function holding `offset` (an address relative to the module's load address).
  std::optional<std::pair<std::string, std::uint64_t>> find(std::uint64_t offset) const {
    auto it = std::upper_bound(symbols_.begin(), symbols_.end(), offset,
                               [](std::uint64_t a, const Symbol& s) { return a < s.start; });
    if (it == symbols_.begin()) return std::nullopt;
    --it;
    if (offset >= it->start + std::max<std::uint64_t>(it->size, 1)) return std::nullopt;
    return std::make_pair(it->name, offset - it->start);
  }
  bool absolute() const { return absolute_; }

 private:
  struct Symbol {
    std::uint64_t start;
    std::uint64_t size;
    std::string name;
  };

  void load(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st{};
    void* map = ::fstat(fd, &st) == 0 && st.st_size > 0
                    ? ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0)
                    : MAP_FAILED;
    ::close(fd);
    if (map == MAP_FAILED) return;
    read_tables(static_cast<const unsigned char*>(map), static_cast<std::size_t>(st.st_size));
    ::munmap(map, static_cast<std::size_t>(st.st_size));
    std::sort(symbols_.begin(), symbols_.end(), [](const Symbol& a, const Symbol& b) { return a.start < b.start; });
  }

  void read_tables(const unsigned char* data, std::size_t size) {
    if (size < sizeof(Elf64_Ehdr) || std::memcmp(data, ELFMAG, SELFMAG) != 0 || data[EI_CLASS] != ELFCLASS64) return;
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(data);
    absolute_ = header->e_type == ET_EXEC;
    if (header->e_shoff == 0 || header->e_shentsize != sizeof(Elf64_Shdr) ||
        header->e_shoff + std::uint64_t{header->e_shnum} * sizeof(Elf64_Shdr) > size) {
      return;
    }
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(data + header->e_shoff);
    const Elf64_Shdr* table = nullptr;
    for (std::uint16_t i = 0; i < header->e_shnum; ++i) {
      if (sections[i].sh_type == SHT_SYMTAB) table = &sections[i];
    }
    for (std::uint16_t i = 0; i < header->e_shnum && table == nullptr; ++i) {
      if (sections[i].sh_type == SHT_DYNSYM) table = &sections[i];
    }
    if (table == nullptr || table->sh_link >= header->e_shnum) return;
    const Elf64_Shdr& strings = sections[table->sh_link];
    if (table->sh_offset + table->sh_size > size || strings.sh_offset + strings.sh_size > size) return;
    const auto* symbols = reinterpret_cast<const Elf64_Sym*>(data + table->sh_offset);
    const std::size_t count = table->sh_size / sizeof(Elf64_Sym);
    const char* names = reinterpret_cast<const char*>(data + strings.sh_offset);
    for (std::size_t i = 0; i < count; ++i) {
      const Elf64_Sym& s = symbols[i];
      if (ELF64_ST_TYPE(s.st_info) != STT_FUNC || s.st_value == 0 || s.st_name >= strings.sh_size) continue;
      const char* name = names + s.st_name;
      symbols_.push_back({s.st_value, s.st_size, std::string(name, ::strnlen(name, strings.sh_size - s.st_name))});
    }
  }

  std::vector<Symbol> symbols_;
  bool absolute_ = false;
};

std::string demangled(const std::string& name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> out(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                                  &std::free);
  return status == 0 && out ? std::string(out.get()) : name;
}

// Names the frames: "function+0x1f (module)", or "module+0x1234" when no symbol holds it.
// A return address points after its call, so the address one byte before is looked up.
std::vector<std::string> name_frames(void* const* frames, int depth,
                                     std::map<std::string, std::unique_ptr<ModuleSymbols>>& modules) {
  std::vector<std::string> out;
  for (int i = 0; i < depth; ++i) {
    const auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
    Dl_info info{};
    if (::dladdr(frames[i], &info) == 0 || info.dli_fname == nullptr) {
      out.push_back(fmt::format("0x{:x}", address));
      continue;
    }
    const std::string path = info.dli_fname;
    auto& symbols = modules[path];
    if (!symbols) symbols = std::make_unique<ModuleSymbols>(path);
    const std::uint64_t base = symbols->absolute() ? 0 : reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    const std::uint64_t offset = address - base;
    const std::string module = std::filesystem::path(path).filename().string();
    if (auto found = symbols->find(offset - 1)) {
      out.push_back(fmt::format("{}+0x{:x} ({})", demangled(found->first), found->second + 1, module));
    } else {
      out.push_back(fmt::format("{}+0x{:x}", module, offset));
    }
  }
  return out;
}

std::string thread_name(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

std::vector<pid_t> thread_ids() {
  std::vector<pid_t> ids;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    pid_t tid = 0;
    auto [rest, parsed] = std::from_chars(name.data(), name.data() + name.size(), tid);
    if (parsed == std::errc() && rest == name.data() + name.size()) ids.push_back(tid);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace

std::vector<ThreadStack> thread_stacks(std::chrono::milliseconds per_thread) {
  static std::mutex one_at_a_time;
  std::lock_guard lock(one_at_a_time);
  install_handler();
  const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
  std::map<std::string, std::unique_ptr<ModuleSymbols>> modules;
  std::vector<ThreadStack> stacks;
  for (pid_t tid : thread_ids()) {
    if (tid == self) continue;
    ThreadStack stack{tid, thread_name(tid), {}, false};
    g_slot.done.store(false);
    g_slot.claim.store(tid);
    if (::syscall(SYS_tgkill, ::getpid(), tid, dump_signal()) != 0) {
      g_slot.claim.store(0);
      continue;  // ended meanwhile
    }
    const auto deadline = std::chrono::steady_clock::now() + per_thread;
    while (!g_slot.done.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    pid_t waiting = tid;
    // Taking the claim back fails only when the handler took it: its stack is then on its way.
    if (!g_slot.claim.compare_exchange_strong(waiting, 0)) {
      while (!g_slot.done.load(std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (g_slot.done.load(std::memory_order_acquire)) {
      stack.answered = true;
      // The first two frames are the handler and the signal's return trampoline.
      const int skip = std::min(g_slot.depth, 2);
      stack.frames = name_frames(g_slot.frames + skip, g_slot.depth - skip, modules);
    }
    stacks.push_back(std::move(stack));
  }
  return stacks;
}

}  // namespace vantlecor::platform
