// Reader messages, the value rules and the record walk shared by every record.
#include "base/record_io.h"

#include "base/text.h"

#include <charconv>
#include <cmath>
#include <vector>

#include <fmt/format.h>

namespace vantlecor::base::record {

std::string format_double(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x);
  std::string out(buf, ec == std::errc{} ? end : buf);
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

std::string quote_string(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += fmt::format("\\u{:04x}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string describe(const Scalar& v) {
  switch (v.kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return v.b ? "boolean `true`" : "boolean `false`";
    case Kind::UInt: return fmt::format("integer `{}`", v.u);
    case Kind::SInt: return fmt::format("integer `{}`", v.i);
    case Kind::Float: return fmt::format("floating point `{}`", format_double(v.d));
    case Kind::String: return "string " + quote_string(v.s);
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "value";
}

std::string invalid_type(const Scalar& got, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(got), expected);
}
std::string invalid_value(const Scalar& got, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe(got), expected);
}
std::string invalid_length(std::size_t n, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", n, expected);
}
std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }
std::string duplicate_field(std::string_view key) { return fmt::format("duplicate field `{}`", key); }

namespace {

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"; `none` when there are no names.
std::string expected_names(std::span<const std::string_view> names, std::string_view none) {
  std::string list;
  if (names.empty()) {
    list = none;
  } else if (names.size() == 1) {
    list = fmt::format("`{}`", names[0]);
  } else if (names.size() == 2) {
    list = fmt::format("`{}` or `{}`", names[0], names[1]);
  } else {
    list = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i) list += ", ";
      list += fmt::format("`{}`", names[i]);
    }
  }
  return list;
}

}  // namespace

std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  const std::string list = expected_names(names, "there are no variants");
  return names.empty() ? fmt::format("unknown variant `{}`, {}", name, list)
                       : fmt::format("unknown variant `{}`, expected {}", name, list);
}

std::string unknown_field(std::string_view key, std::span<const std::string_view> fields) {
  const std::string list = expected_names(fields, "there are no fields");
  return fields.empty() ? fmt::format("unknown field `{}`, {}", key, list)
                        : fmt::format("unknown field `{}`, expected {}", key, list);
}

// ---- value rules ---------------------------------------------------------------------

Result<bool> Bool::read(Source& s, Scalar&& v) {
  if (v.kind == Kind::Bool) return v.b;
  return std::unexpected(s.error(invalid_type(v, "a boolean")));
}
Status Bool::write(Sink& o, bool b) {
  o.boolean(b);
  return {};
}

Result<std::string> Str::read(Source& s, Scalar&& v) {
  if (v.kind == Kind::String) return std::move(v.s);
  return std::unexpected(s.error(invalid_type(v, "a string")));
}
Status Str::write(Sink& o, const std::string& v) {
  o.string(v);
  return {};
}

Result<std::filesystem::path> Path::read(Source& s, Scalar&& v) {
  if (v.kind == Kind::String) return std::filesystem::path(std::move(v.s));
  return std::unexpected(s.error(invalid_type(v, "path string")));
}
Status Path::write(Sink& o, const std::filesystem::path& p) {
  const std::string& text = p.native();
  if (!is_valid_utf8(text)) return base::fail(std::string(kPathNotUnicode));
  o.string(text);
  return {};
}

Result<std::uint64_t> read_unsigned(Source& s, const Scalar& v, std::uint64_t max, std::string_view name) {
  switch (v.kind) {
    case Kind::UInt:
      if (v.u <= max) return v.u;
      return std::unexpected(s.error(invalid_value(v, name)));
    case Kind::SInt: return std::unexpected(s.error(invalid_value(v, name)));
    default: return std::unexpected(s.error(invalid_type(v, name)));
  }
}

Result<std::int64_t> read_signed(Source& s, const Scalar& v, std::int64_t min, std::int64_t max,
                                 std::string_view name) {
  switch (v.kind) {
    case Kind::UInt:
      if (v.u <= static_cast<std::uint64_t>(max)) return static_cast<std::int64_t>(v.u);
      return std::unexpected(s.error(invalid_value(v, name)));
    case Kind::SInt:
      if (v.i >= min && v.i <= max) return v.i;
      return std::unexpected(s.error(invalid_value(v, name)));
    default: return std::unexpected(s.error(invalid_type(v, name)));
  }
}

Result<std::int32_t> I32::read(Source& s, Scalar&& v) {
  auto r = read_signed(s, v, INT32_MIN, INT32_MAX, "i32");
  if (!r) return std::unexpected(std::move(r).error());
  return static_cast<std::int32_t>(*r);
}
Status I32::write(Sink& o, std::int32_t v) { return I64::write(o, v); }

Result<std::int64_t> I64::read(Source& s, Scalar&& v) { return read_signed(s, v, INT64_MIN, INT64_MAX, "i64"); }
Status I64::write(Sink& o, std::int64_t v) {
  if (v < 0) {
    o.sint(v);
  } else {
    o.uint(static_cast<std::uint64_t>(v));
  }
  return {};
}

Status enter_list(Source& s, const Scalar& v) {
  if (v.kind != Kind::Array) return std::unexpected(s.error(invalid_type(v, "a sequence")));
  return s.enter_array();
}

// ---- the record walk -----------------------------------------------------------------

namespace {

std::optional<std::size_t> match_key(const RecordFields& record, std::string_view key) {
  const std::size_t n = record.readable();
  for (std::size_t i = 0; i < n; ++i) {
    const FieldOps& f = record.fields[i];
    if (f.key == key || (!f.alias1.empty() && f.alias1 == key) || (!f.alias2.empty() && f.alias2 == key)) {
      return i;
    }
  }
  return std::nullopt;
}

// The keys of the readable fields, for the unknown-field message.
std::vector<std::string_view> field_keys(const RecordFields& record) {
  std::vector<std::string_view> keys;
  for (std::size_t i = 0; i < record.readable(); ++i) keys.push_back(record.fields[i].key);
  return keys;
}

}  // namespace

Status read_record(Source& src, Scalar&& got, const RecordFields& record, void* rec) {
  const std::size_t n = record.readable();
  if (got.kind == Kind::Object) {
    VTRY(src.enter_object());
    std::vector<bool> seen(n, false);
    for (;;) {
      auto key = VTRY(src.next_key());
      if (!key) break;
      auto idx = match_key(record, *key);
      if (!idx) {
        if (record.deny_unknown) return std::unexpected(src.error(unknown_field(*key, field_keys(record))));
        VTRY(src.skip_value());
        continue;
      }
      if (seen[*idx]) return std::unexpected(src.error(duplicate_field(record.fields[*idx].key)));
      seen[*idx] = true;
      auto value = VTRY(src.next());
      VTRY(record.fields[*idx].read(src, std::move(value), rec));
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (record.fields[i].required && !seen[i]) {
        return std::unexpected(src.error(missing_field(record.fields[i].key)));
      }
    }
    return {};
  }
  if (got.kind == Kind::Array) {
    VTRY(src.enter_array());
    for (std::size_t i = 0; i < n; ++i) {
      if (!VTRY(src.next_element())) {
        for (std::size_t j = i; j < n; ++j) {
          if (record.fields[j].required) {
            return std::unexpected(src.error(
                invalid_length(j, fmt::format("struct {} with {} element{}", record.name, n, n == 1 ? "" : "s"))));
          }
        }
        return {};
      }
      auto value = VTRY(src.next());
      VTRY(record.fields[i].read(src, std::move(value), rec));
    }
    return src.end_record_array();
  }
  return std::unexpected(src.error(invalid_type(got, fmt::format("struct {}", record.name))));
}

Status write_record(Sink& out, const RecordFields& record, const void* rec) {
  out.begin_object();
  for (const FieldOps& f : record.fields) {
    out.key(f.key);
    VTRY(f.write(out, rec));
  }
  out.end_object();
  return {};
}

}  // namespace vantlecor::base::record
