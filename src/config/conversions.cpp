// Whole-record conversions between `Config` and its JSON forms.
#include "config/conversions.h"

#include <nlohmann/json.hpp>

#include "base/record_forms.h"
#include "config/records.h"

namespace vantlecor::config {

namespace {

using io::RecordDef;

base::Result<Config> read_config(io::Source& src) {
  auto first = VTRY(src.next());
  Config config = RecordDef<Config>::missing();
  VTRY(io::read_record(src, std::move(first), RecordDef<Config>::fields(), &config));
  config.db_path.clear();
  return config;
}

base::Result<std::string> write_text(const Config& config, bool pretty) {
  io::TextSink sink(pretty);
  VTRY(io::write_record(sink, RecordDef<Config>::fields(), &config));
  return sink.take();
}

}  // namespace

base::Result<std::string> config_to_text(const Config& config) { return write_text(config, true); }

base::Result<std::string> config_to_compact_text(const Config& config) { return write_text(config, false); }

base::Result<Config> config_from_text(std::string_view text) {
  io::TextSource src(text);
  auto config = VTRY(read_config(src));
  VTRY(src.finish());
  return config;
}

base::Result<nlohmann::json> config_to_value(const Config& config) {
  io::ValueSink sink;
  VTRY(io::write_record(sink, RecordDef<Config>::fields(), &config));
  return sink.take();
}

base::Result<Config> config_from_value(const nlohmann::json& value) {
  io::ValueSource src(value);
  return read_config(src);
}

void json_merge_patch(nlohmann::json& target, const nlohmann::json& patch) {
  if (!target.is_object() || !patch.is_object()) {
    target = patch;
    return;
  }
  for (auto it = patch.cbegin(); it != patch.cend(); ++it) {
    json_merge_patch(target[it.key()], it.value());
  }
}

base::Result<Config> config_apply_patch(const Config& live, const nlohmann::json& patch) {
  auto value = config_to_value(live);
  if (!value) return base::fail("serialize live config: " + value.error().message);
  json_merge_patch(*value, patch);
  auto next = config_from_value(*value);
  if (!next) return base::fail("invalid config patch: " + next.error().message);
  return next;
}

}  // namespace vantlecor::config
