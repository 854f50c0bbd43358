#include "storage/cipher_vfs.h"

#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <vector>

#include <openssl/rand.h>
#include <sqlite3.h>

#include "base/fs.h"
#include "base/log.h"
#include "storage/database.h"
#include "storage/page_codec.h"

namespace vantlecor::storage {

namespace {

constexpr int kWalHeaderSize = 32;
constexpr int kWalFrameHeaderSize = 24;

enum class Kind { Main, Wal, Journal, Plain };

struct VfsInstance {
  sqlite3_vfs vfs{};
  sqlite3_vfs* real = nullptr;
  CipherSettings settings;
  std::string name;
};

// Our file object; the real file object lives right behind it in the same allocation.
struct CryptFile {
  sqlite3_file base;
  Kind kind;
  VfsInstance* owner;
  CryptFile* main;   // the main database file this WAL/journal belongs to (self for Main)
  PageCodec* codec;  // owned by the main file
  std::vector<std::uint8_t>* scratch;
  sqlite3_int64 pgno_offset;  // where the last page number (WAL frame / journal record) was written
  std::uint32_t pgno_value;
  const char* name;      // the file's path, valid until close (SQLite keeps it)
  bool damage_reported;  // WAL: a damaged frame before valid ones was reported once
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

std::uint32_t get_be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

bool has_salt(const std::uint8_t* p) {
  std::uint8_t acc = 0;
  for (std::size_t i = 0; i < kSaltSize; ++i) acc |= p[i];
  return acc != 0;
}

PageCodec* codec_of(CryptFile* f) { return f->main != nullptr ? f->main->codec : nullptr; }

std::uint8_t* scratch(CryptFile* f, std::size_t n) {
  if (f->scratch->size() < n) f->scratch->resize(n);
  return f->scratch->data();
}

int real_read(CryptFile* f, void* buf, int amt, sqlite3_int64 off) {
  return f->real()->pMethods->xRead(f->real(), buf, amt, off);
}
int real_write(CryptFile* f, const void* buf, int amt, sqlite3_int64 off) {
  return f->real()->pMethods->xWrite(f->real(), buf, amt, off);
}

// Reads one encrypted page from `off` and decrypts it into `out`. A page wholly past the end
// of the file reads as zeros with SQLITE_IOERR_SHORT_READ, like an ordinary file.
int read_page(CryptFile* f, PageCodec* codec, std::uint32_t pgno, sqlite3_int64 off, std::uint8_t* out,
              int bad_page_rc) {
  const int psz = static_cast<int>(codec->page_size());
  std::uint8_t* enc = scratch(f, static_cast<std::size_t>(psz) * 2);
  const int rc = real_read(f, enc, psz, off);
  if (rc == SQLITE_IOERR_SHORT_READ) {
    std::memset(out, 0, static_cast<std::size_t>(psz));
    return rc;
  }
  if (rc != SQLITE_OK) return rc;
  if (pgno == 1 && f->kind == Kind::Main && has_salt(enc) && !codec->set_salt(enc)) return SQLITE_IOERR_READ;
  if (!codec->decrypt(pgno, enc, out)) return bad_page_rc;
  return SQLITE_OK;
}

int write_page(CryptFile* f, PageCodec* codec, std::uint32_t pgno, const std::uint8_t* in, sqlite3_int64 off) {
  const int psz = static_cast<int>(codec->page_size());
  std::uint8_t* enc = scratch(f, static_cast<std::size_t>(psz) * 2);
  if (!codec->encrypt(pgno, in, enc)) return SQLITE_IOERR_WRITE;
  return real_write(f, enc, psz, off);
}

// ---- main database file: pages at (pgno-1) * page_size ----

int main_read(CryptFile* f, std::uint8_t* out, int amt, sqlite3_int64 off) {
  PageCodec* codec = f->codec;
  if (!codec->ready()) {
    // Before the key: the library peeks at the header when the connection opens. Report an
    // empty header; the real header is read again once the key is set.
    if (off == 0 && amt <= 100) {
      std::memset(out, 0, static_cast<std::size_t>(amt));
      return SQLITE_IOERR_SHORT_READ;
    }
    std::uint8_t probe;
    if (real_read(f, &probe, 1, off) == SQLITE_IOERR_SHORT_READ) {
      std::memset(out, 0, static_cast<std::size_t>(amt));
      return SQLITE_IOERR_SHORT_READ;
    }
    return SQLITE_NOTADB;
  }
  const sqlite3_int64 psz = codec->page_size();
  if (off % psz == 0 && amt == psz) {
    const auto pgno = static_cast<std::uint32_t>(off / psz + 1);
    return read_page(f, codec, pgno, off, out, pgno == 1 ? SQLITE_NOTADB : SQLITE_CORRUPT);
  }
  // Partial or multi-page read: decrypt each touched page and copy the asked slice.
  int result = SQLITE_OK;
  std::vector<std::uint8_t> page(static_cast<std::size_t>(psz));
  sqlite3_int64 pos = off;
  const sqlite3_int64 end = off + amt;
  while (pos < end) {
    const sqlite3_int64 start = pos / psz * psz;
    const auto pgno = static_cast<std::uint32_t>(pos / psz + 1);
    const int rc = read_page(f, codec, pgno, start, page.data(), pgno == 1 ? SQLITE_NOTADB : SQLITE_CORRUPT);
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) return rc;
    if (rc == SQLITE_IOERR_SHORT_READ) result = rc;
    const sqlite3_int64 n = std::min(end, start + psz) - pos;
    std::memcpy(out + (pos - off), page.data() + (pos - start), static_cast<std::size_t>(n));
    pos += n;
  }
  return result;
}

// Page 1's header must give every page the reserved tail the IV and MAC live in, at the
// codec's page size; a file written otherwise could never be read back.
bool header_fits(const PageCodec& codec, const std::uint8_t* page1) {
  const std::uint32_t size = std::uint32_t{page1[16]} << 8 | page1[17];
  const std::uint32_t page_size = size == 1 ? 65536 : size;
  return page1[20] == codec.settings().reserve_bytes() && page_size == codec.page_size();
}

int main_write(CryptFile* f, const std::uint8_t* in, int amt, sqlite3_int64 off) {
  PageCodec* codec = f->codec;
  if (!codec->ready()) return SQLITE_AUTH;
  const sqlite3_int64 psz = codec->page_size();
  if (off == 0 && amt >= 21 && !header_fits(*codec, in)) {
    log::error(
        kStorageTarget,
        "database write refused: the page size or reserved bytes do not fit the page encryption "
        "(set them with the key, as storage_open_encrypted does)",
        {log::text("path", f->name != nullptr ? f->name : ""), log::display("reserved_bytes", static_cast<int>(in[20])),
         log::display("needed", codec->settings().reserve_bytes())});
    return SQLITE_IOERR_WRITE;
  }
  if (off % psz == 0 && amt % psz == 0) {
    for (sqlite3_int64 done = 0; done < amt; done += psz) {
      const auto pgno = static_cast<std::uint32_t>((off + done) / psz + 1);
      if (const int rc = write_page(f, codec, pgno, in + done, off + done); rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
  }
  // A write that does not cover whole pages: read, patch and re-encrypt each page.
  std::vector<std::uint8_t> page(static_cast<std::size_t>(psz));
  sqlite3_int64 pos = off;
  const sqlite3_int64 end = off + amt;
  while (pos < end) {
    const sqlite3_int64 start = pos / psz * psz;
    const auto pgno = static_cast<std::uint32_t>(pos / psz + 1);
    const int rc = read_page(f, codec, pgno, start, page.data(), SQLITE_CORRUPT);
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) return rc;
    const sqlite3_int64 n = std::min(end, start + psz) - pos;
    std::memcpy(page.data() + (pos - start), in + (pos - off), static_cast<std::size_t>(n));
    if (const int wrc = write_page(f, codec, pgno, page.data(), start); wrc != SQLITE_OK) return wrc;
    pos += n;
  }
  return SQLITE_OK;
}

// ---- WAL: 32-byte header, then frames of a 24-byte header (page number first) and a page ----

// True when a frame of the current log (its salts match the log header's) that passes
// authentication lies after `from`: a failing frame before it is damage, not a torn tail.
bool valid_frame_after(CryptFile* f, PageCodec* codec, sqlite3_int64 from, sqlite3_int64 fsz) {
  std::uint8_t header[kWalHeaderSize];
  if (real_read(f, header, kWalHeaderSize, 0) != SQLITE_OK) return false;
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(fsz));
  std::vector<std::uint8_t> plain(codec->page_size());
  for (sqlite3_int64 at = from;; at += fsz) {
    if (real_read(f, frame.data(), static_cast<int>(fsz), at) != SQLITE_OK) return false;
    if (std::memcmp(frame.data() + 8, header + 16, 8) != 0) continue;
    if (codec->decrypt(get_be32(frame.data()), frame.data() + kWalFrameHeaderSize, plain.data())) return true;
  }
}

// A frame in the middle of the log failed authentication: recovery will stop there and drop
// every later commit, so say so and keep a copy of the whole log first.
void report_damaged_frame(CryptFile* f, sqlite3_int64 fstart, sqlite3_int64 fsz) {
  f->damage_reported = true;
  const std::filesystem::path wal = f->name != nullptr ? f->name : "";
  const sqlite3_int64 frame = (fstart - kWalHeaderSize) / fsz + 1;
  auto kept = [&]() -> base::Result<std::filesystem::path> {
    sqlite3_int64 size = 0;
    if (const int rc = f->real()->pMethods->xFileSize(f->real(), &size); rc != SQLITE_OK) {
      return base::fail(sqlite3_errstr(rc));
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (const int rc = real_read(f, bytes.data(), static_cast<int>(size), 0); rc != SQLITE_OK) {
      return base::fail(sqlite3_errstr(rc));
    }
    const auto aside = VTRY(base::free_aside_name(wal, "damaged"));
    VTRY(base::write_file_atomic(aside, bytes));
    return aside;
  }();
  log::warn(kStorageTarget, "write-ahead log frame failed authentication; the commits after it are lost",
            {log::text("path", wal.string()), log::display("frame", frame),
             log::text(kept ? "kept_aside" : "not_kept_aside", kept ? kept->string() : kept.error().chain())});
}

int wal_read(CryptFile* f, std::uint8_t* out, int amt, sqlite3_int64 off) {
  PageCodec* codec = codec_of(f);
  if (codec == nullptr || !codec->ready()) return SQLITE_IOERR_READ;
  const sqlite3_int64 psz = codec->page_size();
  const sqlite3_int64 fsz = psz + kWalFrameHeaderSize;
  const sqlite3_int64 end = off + amt;
  int result = SQLITE_OK;
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(fsz));
  sqlite3_int64 pos = off;
  while (pos < end) {
    if (pos < kWalHeaderSize) {
      const sqlite3_int64 n = std::min<sqlite3_int64>(end, kWalHeaderSize) - pos;
      const int rc = real_read(f, out + (pos - off), static_cast<int>(n), pos);
      if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) return rc;
      if (rc != SQLITE_OK) result = rc;
      pos += n;
      continue;
    }
    const sqlite3_int64 fstart = kWalHeaderSize + (pos - kWalHeaderSize) / fsz * fsz;
    const sqlite3_int64 fend = fstart + fsz;
    const sqlite3_int64 n = std::min(end, fend) - pos;
    int rc = real_read(f, frame.data(), static_cast<int>(fsz), fstart);
    if (rc == SQLITE_IOERR_SHORT_READ) {
      std::memset(out + (pos - off), 0, static_cast<std::size_t>(n));
      result = rc;
      pos += n;
      continue;
    }
    if (rc != SQLITE_OK) return rc;
    if (end > fstart + kWalFrameHeaderSize) {
      std::uint8_t* plain = scratch(f, static_cast<std::size_t>(psz));
      const std::uint32_t pgno = get_be32(frame.data());
      if (codec->decrypt(pgno, frame.data() + kWalFrameHeaderSize, plain)) {
        std::memcpy(frame.data() + kWalFrameHeaderSize, plain, static_cast<std::size_t>(psz));
      } else if (pos == fstart) {
        // Whole-frame reads come from log recovery: hand back the bytes unchanged so the
        // frame's checksum fails and recovery stops there, as it does for a torn write. Only
        // a torn tail is silent.
        if (!f->damage_reported && valid_frame_after(f, codec, fend, fsz)) report_damaged_frame(f, fstart, fsz);
      } else {
        return SQLITE_CORRUPT;
      }
    }
    std::memcpy(out + (pos - off), frame.data() + (pos - fstart), static_cast<std::size_t>(n));
    pos += n;
  }
  return result;
}

int wal_write(CryptFile* f, const std::uint8_t* in, int amt, sqlite3_int64 off) {
  PageCodec* codec = codec_of(f);
  if (codec == nullptr || !codec->ready()) return SQLITE_AUTH;
  const sqlite3_int64 psz = codec->page_size();
  const sqlite3_int64 fsz = psz + kWalFrameHeaderSize;
  if (off + amt <= kWalHeaderSize) return real_write(f, in, amt, off);
  if (off < kWalHeaderSize) return SQLITE_IOERR_WRITE;
  const sqlite3_int64 in_frame = (off - kWalHeaderSize) % fsz;
  if (in_frame == 0 && amt == kWalFrameHeaderSize) {
    f->pgno_offset = off;
    f->pgno_value = get_be32(in);
    return real_write(f, in, amt, off);
  }
  if (in_frame == 0 && amt == fsz) {
    if (const int rc = real_write(f, in, kWalFrameHeaderSize, off); rc != SQLITE_OK) return rc;
    return write_page(f, codec, get_be32(in), in + kWalFrameHeaderSize, off + kWalFrameHeaderSize);
  }
  if (in_frame == kWalFrameHeaderSize && amt == psz) {
    std::uint32_t pgno = 0;
    if (f->pgno_offset == off - kWalFrameHeaderSize) {
      pgno = f->pgno_value;
    } else {
      std::uint8_t hdr[4];
      if (const int rc = real_read(f, hdr, 4, off - kWalFrameHeaderSize); rc != SQLITE_OK) return SQLITE_IOERR_WRITE;
      pgno = get_be32(hdr);
    }
    return write_page(f, codec, pgno, in, off);
  }
  // Any other shape would put clear page bytes on disk; refuse it.
  return SQLITE_IOERR_WRITE;
}

// ---- rollback journal: records of a page number, one page and a checksum ----

int journal_read(CryptFile* f, std::uint8_t* out, int amt, sqlite3_int64 off) {
  PageCodec* codec = codec_of(f);
  if (codec == nullptr || static_cast<std::uint32_t>(amt) != codec->page_size() || off < 4) {
    return real_read(f, out, amt, off);
  }
  if (!codec->ready()) return SQLITE_IOERR_READ;
  std::uint8_t hdr[4];
  if (const int rc = real_read(f, hdr, 4, off - 4); rc != SQLITE_OK) return rc;
  return read_page(f, codec, get_be32(hdr), off, out, SQLITE_CORRUPT);
}

int journal_write(CryptFile* f, const std::uint8_t* in, int amt, sqlite3_int64 off) {
  PageCodec* codec = codec_of(f);
  if (codec == nullptr || static_cast<std::uint32_t>(amt) != codec->page_size()) {
    if (amt == 4) {
      f->pgno_offset = off;
      f->pgno_value = get_be32(in);
    }
    return real_write(f, in, amt, off);
  }
  if (!codec->ready() || off < 4) return SQLITE_AUTH;
  std::uint32_t pgno = 0;
  if (f->pgno_offset == off - 4) {
    pgno = f->pgno_value;
  } else {
    std::uint8_t hdr[4];
    if (const int rc = real_read(f, hdr, 4, off - 4); rc != SQLITE_OK) return SQLITE_IOERR_WRITE;
    pgno = get_be32(hdr);
  }
  return write_page(f, codec, pgno, in, off);
}

// ---- io methods ----

int x_close(sqlite3_file* file) {
  auto* f = reinterpret_cast<CryptFile*>(file);
  const int rc = f->real()->pMethods != nullptr ? f->real()->pMethods->xClose(f->real()) : SQLITE_OK;
  delete f->codec;
  delete f->scratch;
  f->codec = nullptr;
  f->scratch = nullptr;
  return rc;
}

int x_read(sqlite3_file* file, void* buf, int amt, sqlite3_int64 off) {
  auto* f = reinterpret_cast<CryptFile*>(file);
  auto* out = static_cast<std::uint8_t*>(buf);
  switch (f->kind) {
    case Kind::Main: return main_read(f, out, amt, off);
    case Kind::Wal: return wal_read(f, out, amt, off);
    case Kind::Journal: return journal_read(f, out, amt, off);
    case Kind::Plain: break;
  }
  return real_read(f, buf, amt, off);
}

int x_write(sqlite3_file* file, const void* buf, int amt, sqlite3_int64 off) {
  auto* f = reinterpret_cast<CryptFile*>(file);
  const auto* in = static_cast<const std::uint8_t*>(buf);
  switch (f->kind) {
    case Kind::Main: return main_write(f, in, amt, off);
    case Kind::Wal: return wal_write(f, in, amt, off);
    case Kind::Journal: return journal_write(f, in, amt, off);
    case Kind::Plain: break;
  }
  return real_write(f, buf, amt, off);
}

sqlite3_file* R(sqlite3_file* file) { return reinterpret_cast<CryptFile*>(file)->real(); }

int x_truncate(sqlite3_file* f, sqlite3_int64 size) { return R(f)->pMethods->xTruncate(R(f), size); }
int x_sync(sqlite3_file* f, int flags) { return R(f)->pMethods->xSync(R(f), flags); }
int x_file_size(sqlite3_file* f, sqlite3_int64* size) { return R(f)->pMethods->xFileSize(R(f), size); }
int x_lock(sqlite3_file* f, int level) { return R(f)->pMethods->xLock(R(f), level); }
int x_unlock(sqlite3_file* f, int level) { return R(f)->pMethods->xUnlock(R(f), level); }
int x_check_reserved_lock(sqlite3_file* f, int* out) { return R(f)->pMethods->xCheckReservedLock(R(f), out); }
int x_sector_size(sqlite3_file* f) { return R(f)->pMethods->xSectorSize(R(f)); }
int x_device_characteristics(sqlite3_file* f) {
  // Whole-page writes only: no atomic batch writes, and no sector padding that would split a page.
  const int real = R(f)->pMethods->xDeviceCharacteristics(R(f));
  return (real | SQLITE_IOCAP_POWERSAFE_OVERWRITE) & ~SQLITE_IOCAP_BATCH_ATOMIC;
}
int x_shm_map(sqlite3_file* f, int pg, int pgsz, int extend, void volatile** pp) {
  return R(f)->pMethods->xShmMap(R(f), pg, pgsz, extend, pp);
}
int x_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return R(f)->pMethods->xShmLock(R(f), offset, n, flags);
}
void x_shm_barrier(sqlite3_file* f) { R(f)->pMethods->xShmBarrier(R(f)); }
int x_shm_unmap(sqlite3_file* f, int del) { return R(f)->pMethods->xShmUnmap(R(f), del); }

int handle_key_pragma(CryptFile* f, char** args) {
  const char* value = args[2];
  if (value == nullptr) return SQLITE_OK;  // never reveal the key
  if (!f->codec->set_key(value)) {
    args[0] = sqlite3_mprintf("invalid key");
    return SQLITE_ERROR;
  }
  // An existing file carries its salt in its first 16 bytes; a new one gets a random salt.
  std::uint8_t salt[kSaltSize] = {};
  const bool have = real_read(f, salt, kSaltSize, 0) == SQLITE_OK && has_salt(salt);
  if (!have && RAND_bytes(salt, kSaltSize) != 1) {
    args[0] = sqlite3_mprintf("no random salt");
    return SQLITE_ERROR;
  }
  if (!f->codec->set_salt(salt)) {
    args[0] = sqlite3_mprintf("key derivation failed");
    return SQLITE_ERROR;
  }
  args[0] = sqlite3_mprintf("ok");
  return SQLITE_OK;
}

int x_file_control(sqlite3_file* file, int op, void* arg) {
  auto* f = reinterpret_cast<CryptFile*>(file);
  if (f->kind == Kind::Main) {
    if (op == SQLITE_FCNTL_PRAGMA) {
      auto** args = static_cast<char**>(arg);
      if (args[1] != nullptr && sqlite3_stricmp(args[1], "key") == 0) return handle_key_pragma(f, args);
      if (args[1] != nullptr && sqlite3_stricmp(args[1], "rekey") == 0) {
        args[0] = sqlite3_mprintf("rekey is not supported");
        return SQLITE_ERROR;
      }
    }
    if (op == SQLITE_FCNTL_MMAP_SIZE) {
      // Mapped pages would be ciphertext: memory-mapped I/O stays off whatever is asked.
      *static_cast<sqlite3_int64*>(arg) = 0;
      return SQLITE_OK;
    }
  }
  return f->real()->pMethods->xFileControl(f->real(), op, arg);
}

const sqlite3_io_methods kMethods = {2,  // no xFetch/xUnfetch: memory mapping is never used
                                     x_close,
                                     x_read,
                                     x_write,
                                     x_truncate,
                                     x_sync,
                                     x_file_size,
                                     x_lock,
                                     x_unlock,
                                     x_check_reserved_lock,
                                     x_file_control,
                                     x_sector_size,
                                     x_device_characteristics,
                                     x_shm_map,
                                     x_shm_lock,
                                     x_shm_barrier,
                                     x_shm_unmap,
                                     nullptr,
                                     nullptr};

// ---- vfs methods ----

VfsInstance* instance(sqlite3_vfs* vfs) { return static_cast<VfsInstance*>(vfs->pAppData); }

int v_open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  VfsInstance* inst = instance(vfs);
  auto* f = reinterpret_cast<CryptFile*>(file);
  std::memset(f, 0, sizeof(CryptFile));
  f->owner = inst;
  f->pgno_offset = -1;
  f->name = name;
  if (flags & SQLITE_OPEN_MAIN_DB) {
    f->kind = Kind::Main;
  } else if (flags & SQLITE_OPEN_WAL) {
    f->kind = Kind::Wal;
  } else if (flags & SQLITE_OPEN_MAIN_JOURNAL) {
    f->kind = Kind::Journal;
  } else {
    f->kind = Kind::Plain;
  }
  const int rc = inst->real->xOpen(inst->real, name, f->real(), flags, out_flags);
  if (rc != SQLITE_OK) {
    f->base.pMethods = nullptr;
    return rc;
  }
  try {
    f->scratch = new std::vector<std::uint8_t>();
    if (f->kind == Kind::Main) {
      f->codec = new PageCodec(inst->settings);
      f->main = f;
    } else if (f->kind != Kind::Plain && name != nullptr) {
      sqlite3_file* db = sqlite3_database_file_object(name);
      if (db != nullptr && db->pMethods == &kMethods) f->main = reinterpret_cast<CryptFile*>(db);
    }
  } catch (const std::bad_alloc&) {
    delete f->scratch;
    f->real()->pMethods->xClose(f->real());
    f->base.pMethods = nullptr;
    return SQLITE_NOMEM;
  }
  f->base.pMethods = &kMethods;
  return SQLITE_OK;
}

int v_delete(sqlite3_vfs* v, const char* n, int sync) { return instance(v)->real->xDelete(instance(v)->real, n, sync); }
int v_access(sqlite3_vfs* v, const char* n, int flags, int* out) {
  return instance(v)->real->xAccess(instance(v)->real, n, flags, out);
}
int v_full_pathname(sqlite3_vfs* v, const char* n, int size, char* out) {
  return instance(v)->real->xFullPathname(instance(v)->real, n, size, out);
}
void* v_dlopen(sqlite3_vfs* v, const char* n) { return instance(v)->real->xDlOpen(instance(v)->real, n); }
void v_dlerror(sqlite3_vfs* v, int n, char* out) { instance(v)->real->xDlError(instance(v)->real, n, out); }
void (*v_dlsym(sqlite3_vfs* v, void* h, const char* s))(void) {
  return instance(v)->real->xDlSym(instance(v)->real, h, s);
}
void v_dlclose(sqlite3_vfs* v, void* h) { instance(v)->real->xDlClose(instance(v)->real, h); }
int v_randomness(sqlite3_vfs* v, int n, char* out) { return instance(v)->real->xRandomness(instance(v)->real, n, out); }
int v_sleep(sqlite3_vfs* v, int us) { return instance(v)->real->xSleep(instance(v)->real, us); }
int v_current_time(sqlite3_vfs* v, double* out) { return instance(v)->real->xCurrentTime(instance(v)->real, out); }
int v_get_last_error(sqlite3_vfs* v, int n, char* out) {
  return instance(v)->real->xGetLastError(instance(v)->real, n, out);
}
int v_current_time_int64(sqlite3_vfs* v, sqlite3_int64* out) {
  return instance(v)->real->xCurrentTimeInt64(instance(v)->real, out);
}

std::mutex g_registry_mutex;
std::vector<std::unique_ptr<VfsInstance>> g_registry;

}  // namespace

base::Result<std::string> cipher_vfs_name(const CipherSettings& settings) {
  storage_configure_library();
  std::lock_guard lock(g_registry_mutex);
  for (const auto& inst : g_registry) {
    if (inst->settings == settings) return inst->name;
  }
  const CipherSettings defaults = CipherSettings::current();
  if (settings.page_size < 512 || settings.page_size > 65536 || (settings.page_size & (settings.page_size - 1)) != 0 ||
      settings.reserve_bytes() > 255) {
    return base::fail("unsupported page encryption settings");
  }
  sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
  if (real == nullptr) return base::fail("no default SQLite VFS");
  auto inst = std::make_unique<VfsInstance>();
  inst->real = real;
  inst->settings = settings;
  inst->name = settings == defaults ? std::string("vantlecor-crypt") : "vantlecor-crypt-" + settings.id();
  sqlite3_vfs& v = inst->vfs;
  v.iVersion = 2;
  v.szOsFile = static_cast<int>(sizeof(CryptFile)) + real->szOsFile;
  v.mxPathname = real->mxPathname;
  v.zName = inst->name.c_str();
  v.pAppData = inst.get();
  v.xOpen = v_open;
  v.xDelete = v_delete;
  v.xAccess = v_access;
  v.xFullPathname = v_full_pathname;
  v.xDlOpen = v_dlopen;
  v.xDlError = v_dlerror;
  v.xDlSym = v_dlsym;
  v.xDlClose = v_dlclose;
  v.xRandomness = v_randomness;
  v.xSleep = v_sleep;
  v.xCurrentTime = v_current_time;
  v.xGetLastError = v_get_last_error;
  v.xCurrentTimeInt64 = v_current_time_int64;
  if (const int rc = sqlite3_vfs_register(&v, 0); rc != SQLITE_OK) {
    return base::fail(fmt::format("failed to register the encrypting VFS: {}", sqlite3_errstr(rc)));
  }
  g_registry.push_back(std::move(inst));
  return g_registry.back()->name;
}

}  // namespace vantlecor::storage
