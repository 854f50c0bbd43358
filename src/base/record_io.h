// A typed reader/writer of JSON records, written once and shared: the settings record and the
// agent tools' argument records use it.
//
// A record is described once, as a list of fields (key, aliases, value rule, required or
// not). From that one description follow the readers of both forms — JSON text with
// positions and the in-memory JSON value — and the writers of the pretty text, the
// compact text and the sorted value tree. Reading goes through `Source` (a pull reader
// over one of the two forms), writing through `Sink`. The field thunks are the only
// templates; the walking algorithms live in record_io.cpp. Messages follow one form: "missing
// field `k`", "unknown field `k`, expected …", "invalid type: …, expected …", "invalid length …".
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vantlecor::base::record {

using base::Error;
using base::Result;
using base::Status;

enum class Kind { Null, Bool, UInt, SInt, Float, String, Array, Object };

// One value as the reader met it. Scalars are fully read; for an array or an object only
// the kind is known and nothing has been consumed yet.
struct Scalar {
  Kind kind = Kind::Null;
  bool b = false;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double d = 0;
  std::string s;
};

// Texts of the reader messages.
std::string format_double(double x);           // shortest round-trip form, ".0" after a whole value
std::string quote_string(std::string_view s);  // JSON string with escapes
std::string describe(const Scalar& v);         // the "{unexpected}" part of a message
std::string invalid_type(const Scalar& got, std::string_view expected);
std::string invalid_value(const Scalar& got, std::string_view expected);
std::string invalid_length(std::size_t n, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
// "unknown field `k`, expected one of `a`, `b`" ("expected `a`", "expected `a` or `b`", "there are
// no fields").
std::string unknown_field(std::string_view key, std::span<const std::string_view> fields);
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);
inline constexpr std::string_view kFewerElements = "fewer elements in array";
inline constexpr std::string_view kPathNotUnicode = "path contains invalid UTF-8 characters";

// A pull reader over one JSON form.
class Source {
 public:
  virtual ~Source() = default;
  // Reads the next value when it is a scalar; for an array or object reports the kind only.
  virtual Result<Scalar> next() = 0;
  // After next() reported an object: enters it; next_key() then yields member keys, the
  // member's value being the next value to read, and nullopt once the object is closed.
  virtual Status enter_object() = 0;
  virtual Result<std::optional<std::string>> next_key() = 0;
  // Passes over the value of the current member without examining it.
  virtual Status skip_value() = 0;
  // After next() reported an array: enters it; next_element() says whether another element
  // follows (false once the array is closed).
  virtual Status enter_array() = 0;
  virtual Result<bool> next_element() = 0;
  // A record read all of its positions: the array must close here.
  virtual Status end_record_array() = 0;
  // An enumeration: the value after next() reported `got` (a string, an object, or other).
  virtual Result<std::size_t> variant(const Scalar& got, std::span<const std::string_view> names) = 0;
  // An error at the current place (the text form appends its position).
  virtual Error error(std::string message) const = 0;
};

// A push writer of one JSON form.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void begin_object() = 0;
  virtual void key(std::string_view k) = 0;
  virtual void end_object() = 0;
  virtual void begin_array() = 0;
  virtual void end_array() = 0;
  virtual void null() = 0;
  virtual void boolean(bool b) = 0;
  virtual void uint(std::uint64_t u) = 0;
  virtual void sint(std::int64_t i) = 0;
  virtual void real(double d) = 0;
  virtual void string(std::string_view s) = 0;
};

// ---- record descriptions -------------------------------------------------------------

struct FieldOps {
  std::string_view key;
  std::string_view alias1;
  std::string_view alias2;
  bool required = false;
  bool write_only = false;
  Status (*read)(Source&, Scalar&&, void* rec) = nullptr;
  Status (*write)(Sink&, const void* rec) = nullptr;
};

struct RecordFields {
  std::string_view name;  // "SidekickConfig"
  std::span<const FieldOps> fields;
  bool deny_unknown = false;  // a member that is no field is refused, not passed over
  std::size_t readable() const {
    return (!fields.empty() && fields.back().write_only) ? fields.size() - 1 : fields.size();
  }
};

// Reads a record whose first value `got` has been taken from `src`; `rec` holds the
// absent-key values on entry.
Status read_record(Source& src, Scalar&& got, const RecordFields& record, void* rec);
Status write_record(Sink& out, const RecordFields& record, const void* rec);

// ---- value rules ---------------------------------------------------------------------

struct Bool {
  using T = bool;
  static Result<bool> read(Source& s, Scalar&& v);
  static Status write(Sink& o, bool b);
};
struct Str {
  using T = std::string;
  static Result<std::string> read(Source& s, Scalar&& v);
  static Status write(Sink& o, const std::string& v);
};
struct Path {
  using T = std::filesystem::path;
  static Result<std::filesystem::path> read(Source& s, Scalar&& v);
  static Status write(Sink& o, const std::filesystem::path& p);
};

Result<std::uint64_t> read_unsigned(Source& s, const Scalar& v, std::uint64_t max, std::string_view name);
Result<std::int64_t> read_signed(Source& s, const Scalar& v, std::int64_t min, std::int64_t max, std::string_view name);

template <class I, const char* Name>
struct UInt {
  using T = I;
  static Result<I> read(Source& s, Scalar&& v) {
    auto r = read_unsigned(s, v, static_cast<std::uint64_t>(static_cast<I>(-1)), Name);
    if (!r) return std::unexpected(std::move(r).error());
    return static_cast<I>(*r);
  }
  static Status write(Sink& o, I v) {
    o.uint(v);
    return {};
  }
};
inline constexpr char kU8[] = "u8";
inline constexpr char kU16[] = "u16";
inline constexpr char kU32[] = "u32";
inline constexpr char kU64[] = "u64";
inline constexpr char kUsize[] = "usize";
using U8 = UInt<std::uint8_t, kU8>;
using U16 = UInt<std::uint16_t, kU16>;
using U32 = UInt<std::uint32_t, kU32>;
using U64 = UInt<std::uint64_t, kU64>;
using Usize = UInt<std::uint64_t, kUsize>;

struct I32 {
  using T = std::int32_t;
  static Result<std::int32_t> read(Source& s, Scalar&& v);
  static Status write(Sink& o, std::int32_t v);
};

struct I64 {
  using T = std::int64_t;
  static Result<std::int64_t> read(Source& s, Scalar&& v);
  static Status write(Sink& o, std::int64_t v);
};

template <class R>
struct Opt {
  using T = std::optional<typename R::T>;
  static Result<T> read(Source& s, Scalar&& v) {
    if (v.kind == Kind::Null) return T{};
    auto r = R::read(s, std::move(v));
    if (!r) return std::unexpected(std::move(r).error());
    return T{std::move(*r)};
  }
  static Status write(Sink& o, const T& v) {
    if (!v) {
      o.null();
      return {};
    }
    return R::write(o, *v);
  }
};

Status enter_list(Source& s, const Scalar& v);

template <class R>
struct List {
  using T = std::vector<typename R::T>;
  static Result<T> read(Source& s, Scalar&& v) {
    if (auto st = enter_list(s, v); !st) return std::unexpected(std::move(st).error());
    T out;
    for (;;) {
      auto more = s.next_element();
      if (!more) return std::unexpected(std::move(more).error());
      if (!*more) return out;
      auto el = s.next();
      if (!el) return std::unexpected(std::move(el).error());
      auto item = R::read(s, std::move(*el));
      if (!item) return std::unexpected(std::move(item).error());
      out.push_back(std::move(*item));
    }
  }
  static Status write(Sink& o, const T& v) {
    o.begin_array();
    for (const auto& item : v) {
      if (auto st = R::write(o, item); !st) return st;
    }
    o.end_array();
    return {};
  }
};

// ---- field thunks --------------------------------------------------------------------

template <class Rec, class M, M Rec::*Member, class Rule>
struct FieldThunk {
  static Status read(Source& s, Scalar&& v, void* rec) {
    auto r = Rule::read(s, std::move(v));
    if (!r) return std::unexpected(std::move(r).error());
    static_cast<Rec*>(rec)->*Member = std::move(*r);
    return {};
  }
  static Status write(Sink& o, const void* rec) { return Rule::write(o, static_cast<const Rec*>(rec)->*Member); }
};

template <class Rec, class M, M Rec::*Member, class Rule>
constexpr FieldOps make_field(std::string_view key, bool required = false, std::string_view alias1 = {},
                              std::string_view alias2 = {}) {
  return FieldOps{key,
                  alias1,
                  alias2,
                  required,
                  false,
                  &FieldThunk<Rec, M, Member, Rule>::read,
                  &FieldThunk<Rec, M, Member, Rule>::write};
}

}  // namespace vantlecor::base::record

// Field of record REC named by member NAME, read and written with RULE.
#define VRECORD_FIELD(REC, NAME, RULE, ...) \
  ::vantlecor::base::record::make_field<REC, decltype(REC::NAME), &REC::NAME, RULE>(#NAME __VA_OPT__(, ) __VA_ARGS__)
