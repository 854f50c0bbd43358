// The settings records' side of the shared record reader/writer (base/record_io.h), internal
// to the config module: the record and enumeration descriptions, and the HUD position map.
#pragma once

#include <span>
#include <string_view>

#include "base/record_io.h"
#include "config/config.h"

namespace vantlecor::config::io {

using namespace base::record;

// Specialised for every record type in records.cpp.
template <class Rec>
struct RecordDef;

// Specialised for every enumeration.
template <class E>
struct EnumDef;

template <class Rec>
struct Record {
  using T = Rec;
  static Result<Rec> read(Source& s, Scalar&& v) {
    Rec rec = RecordDef<Rec>::missing();
    if (auto st = read_record(s, std::move(v), RecordDef<Rec>::fields(), &rec); !st) {
      return std::unexpected(std::move(st).error());
    }
    return rec;
  }
  static Status write(Sink& o, const Rec& v) { return write_record(o, RecordDef<Rec>::fields(), &v); }
};

template <class E>
struct Enum {
  using T = E;
  static Result<E> read(Source& s, Scalar&& v) {
    auto idx = s.variant(v, EnumDef<E>::names());
    if (!idx) return std::unexpected(std::move(idx).error());
    return static_cast<E>(*idx);
  }
  static Status write(Sink& o, E v) {
    o.string(EnumDef<E>::names()[static_cast<std::size_t>(v)]);
    return {};
  }
};

// The HUD position map: label -> [x, y], both finite.
struct HudMap {
  using T = HudPositions;
  static Result<HudPositions> read(Source& s, Scalar&& v);
  static Status write(Sink& o, const HudPositions& v);
};

}  // namespace vantlecor::config::io

// Field of settings record REC named by member NAME, read and written with RULE.
#define VCFG_FIELD(REC, NAME, RULE, ...) VRECORD_FIELD(REC, NAME, RULE __VA_OPT__(, ) __VA_ARGS__)
