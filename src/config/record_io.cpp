// The HUD position map of the settings record.
#include "config/record_io.h"

#include <cmath>

namespace vantlecor::config::io {

namespace {

constexpr std::string_view kPair = "an array of length 2";

// One coordinate: any number, held as a finite double.
Result<double> read_coordinate(Source& s) {
  auto v = s.next();
  if (!v) return std::unexpected(std::move(v).error());
  switch (v->kind) {
    case Kind::UInt: return static_cast<double>(v->u);
    case Kind::SInt: return static_cast<double>(v->i);
    case Kind::Float:
      if (std::isfinite(v->d)) return v->d;
      return std::unexpected(s.error(invalid_value(*v, "a finite f64")));
    default: return std::unexpected(s.error(invalid_type(*v, "f64")));
  }
}

Result<HudPosition> read_position(Source& s) {
  auto v = s.next();
  if (!v) return std::unexpected(std::move(v).error());
  if (v->kind != Kind::Array) return std::unexpected(s.error(invalid_type(*v, kPair)));
  VTRY(s.enter_array());
  HudPosition pos;
  for (std::size_t i = 0; i < 2; ++i) {
    if (!VTRY(s.next_element())) return std::unexpected(s.error(invalid_length(i, kPair)));
    (i == 0 ? pos.x : pos.y) = VTRY(read_coordinate(s));
  }
  VTRY(s.end_record_array());
  return pos;
}

}  // namespace

Result<HudPositions> HudMap::read(Source& s, Scalar&& v) {
  if (v.kind != Kind::Object) return std::unexpected(s.error(invalid_type(v, "a map")));
  VTRY(s.enter_object());
  HudPositions out;
  for (;;) {
    auto key = VTRY(s.next_key());
    if (!key) return out;
    out[std::move(*key)] = VTRY(read_position(s));
  }
}

Status HudMap::write(Sink& o, const HudPositions& v) {
  o.begin_object();
  for (const auto& [label, pos] : v) {
    // A position that is not a finite number has no meaning and could not be read back.
    if (!std::isfinite(pos.x) || !std::isfinite(pos.y)) continue;
    o.key(label);
    o.begin_array();
    o.real(pos.x);
    o.real(pos.y);
    o.end_array();
  }
  o.end_object();
  return {};
}

}  // namespace vantlecor::config::io
