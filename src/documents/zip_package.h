// A ZIP package (DOCX, PPTX, XLSX, ODS) read through libzip from an open file: the central
// directory is read, never the whole archive. Entries are read with a cap on the bytes
// decompressed, whatever sizes the archive records.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

struct zip;
struct zip_file;

namespace vantlecor::documents {

class ZipEntry {
 public:
  // The size the archive records for the decompressed entry.
  std::uint64_t recorded_size() const { return recorded_size_; }
  // Reads decompressed bytes into `out` (up to its size); 0 at the end. An error names why
  // (a bad checksum, a truncated stream, ...).
  base::Result<std::size_t> read(char* out, std::size_t size);
  // The decompressed entry, at most `max_bytes` of it; what lies beyond is not read.
  base::Result<std::string> read_up_to(std::size_t max_bytes);

 private:
  friend class ZipPackage;
  struct Close {
    void operator()(zip_file* f) const;
  };
  ZipEntry(zip_file* file, std::uint64_t size) : file_(file), recorded_size_(size) {}
  std::unique_ptr<zip_file, Close> file_;
  std::uint64_t recorded_size_;
};

// One open package. Not shared between threads.
class ZipPackage {
 public:
  // Opens the file ("failed to open {path}" over the system's error), then reads it as a ZIP
  // archive ("failed to read {path} as ZIP archive" over libzip's error).
  static base::Result<ZipPackage> open(const std::filesystem::path& path);

  std::int64_t entry_count() const;
  // The entry's name as stored; none when it cannot be read.
  std::optional<std::string> name_at(std::int64_t index) const;
  // Opens an entry for reading; the error is libzip's (encrypted, unsupported method, ...).
  base::Result<ZipEntry> open_entry(std::string_view name) const;
  base::Result<ZipEntry> open_entry_at(std::int64_t index) const;
  bool contains(std::string_view name) const;

 private:
  struct Close {
    void operator()(zip* z) const;
  };
  explicit ZipPackage(zip* archive) : archive_(archive) {}
  std::unique_ptr<zip, Close> archive_;
};

}  // namespace vantlecor::documents
