#include "documents/zip_package.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>

#include "base/fs.h"

namespace vantlecor::documents {
namespace {

base::Error zip_error_of(zip_error_t* error) { return base::Error(zip_error_strerror(error)); }

base::Error archive_error(zip* archive) { return zip_error_of(zip_get_error(archive)); }

}  // namespace

void ZipEntry::Close::operator()(zip_file* f) const {
  if (f != nullptr) zip_fclose(f);
}

base::Result<std::size_t> ZipEntry::read(char* out, std::size_t size) {
  const zip_int64_t n = zip_fread(file_.get(), out, size);
  if (n < 0) return base::fail(zip_error_of(zip_file_get_error(file_.get())));
  return static_cast<std::size_t>(n);
}

base::Result<std::string> ZipEntry::read_up_to(std::size_t max_bytes) {
  std::string out;
  out.resize(std::min<std::uint64_t>(recorded_size_, max_bytes));
  std::size_t have = 0;
  for (;;) {
    if (have == out.size()) {
      if (have >= max_bytes) break;
      out.resize(std::min<std::size_t>(std::max<std::size_t>(have * 2, 64 * 1024), max_bytes));
    }
    const std::size_t n = VTRY(read(out.data() + have, out.size() - have));
    if (n == 0) break;
    have += n;
  }
  out.resize(have);
  return out;
}

void ZipPackage::Close::operator()(zip* z) const {
  if (z != nullptr) zip_discard(z);
}

base::Result<ZipPackage> ZipPackage::open(const std::filesystem::path& path) {
  const std::string path_text = path.string();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::fail(base::Error::wrap(fmt::format("failed to open {}", path_text), base::os_error(errno)));
  int code = 0;
  zip* archive = zip_fdopen(fd, ZIP_RDONLY, &code);
  if (archive == nullptr) {
    ::close(fd);  // zip_fdopen takes the descriptor only on success
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    base::Error why = zip_error_of(&error);
    zip_error_fini(&error);
    return base::fail(base::Error::wrap(fmt::format("failed to read {} as ZIP archive", path_text), std::move(why)));
  }
  return ZipPackage(archive);
}

std::int64_t ZipPackage::entry_count() const { return zip_get_num_entries(archive_.get(), 0); }

std::optional<std::string> ZipPackage::name_at(std::int64_t index) const {
  const char* name = zip_get_name(archive_.get(), static_cast<zip_uint64_t>(index), ZIP_FL_ENC_RAW);
  if (name == nullptr) return std::nullopt;
  return std::string(name);
}

base::Result<ZipEntry> ZipPackage::open_entry(std::string_view name) const {
  const std::string key(name);
  const zip_int64_t index = zip_name_locate(archive_.get(), key.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return base::fail(archive_error(archive_.get()));
  return open_entry_at(index);
}

base::Result<ZipEntry> ZipPackage::open_entry_at(std::int64_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_.get(), static_cast<zip_uint64_t>(index), 0, &st) != 0) {
    return base::fail(archive_error(archive_.get()));
  }
  zip_file* file = zip_fopen_index(archive_.get(), static_cast<zip_uint64_t>(index), 0);
  if (file == nullptr) return base::fail(archive_error(archive_.get()));
  return ZipEntry(file, (st.valid & ZIP_STAT_SIZE) != 0 ? st.size : 0);
}

bool ZipPackage::contains(std::string_view name) const {
  const std::string key(name);
  return zip_name_locate(archive_.get(), key.c_str(), ZIP_FL_ENC_RAW) >= 0;
}

}  // namespace vantlecor::documents
