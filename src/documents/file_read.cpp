#include "documents/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/fs.h"

namespace vantlecor::documents {

base::Result<std::string> read_file_within(const std::filesystem::path& path, std::uint64_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::fail(base::os_error(errno));
  struct stat st {};
  const std::uint64_t cap = limit + 1;
  // Sized from the file's current length (plus one byte to see growth), grown as needed,
  // never beyond limit + 1 bytes.
  std::string out;
  const std::uint64_t expected = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  out.resize(std::min(expected + 1, cap));
  std::size_t have = 0;
  for (;;) {
    if (have == out.size()) {
      if (have >= cap) break;
      out.resize(std::min<std::uint64_t>(std::max<std::uint64_t>(have * 2, 64 * 1024), cap));
    }
    const ssize_t n = ::read(fd, out.data() + have, out.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int saved = errno;
      ::close(fd);
      return base::fail(base::os_error(saved));
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  out.resize(have);
  ::close(fd);
  if (out.size() > limit) return base::fail(fmt::format("the file is larger than {} bytes", limit), kFileTooLarge);
  return out;
}

}  // namespace vantlecor::documents
