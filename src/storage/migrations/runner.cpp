// Runs the schema steps in order, each in one write transaction with its version row, so a
// step is either applied and recorded or not at all.
#include <sqlite3.h>

#include <atomic>

#include "base/log.h"
#include "storage/database.h"
#include "storage/migrations/steps.h"
#include "storage/schema.h"

namespace vantlecor::storage {

namespace {

std::atomic<bool> g_vector_search_enabled{false};

constexpr const char* kInApp = "InApp";

base::Status wrap(const char* text, base::Status st) {
  if (st) return st;
  return base::fail(base::Error::wrap(text, st.error()));
}

// Runs the statements of one step; `removed` receives the count of a counted delete.
base::Status run_step_statements(const Connection& conn, const migrations::Step& step, std::int64_t& removed) {
  using migrations::StepKind;
  switch (step.kind) {
    case StepKind::RecordOnly: return {};
    case StepKind::Baseline: return conn.exec(migrations::baseline_schema());
    case StepKind::Batch: return conn.exec(step.sql);
    case StepKind::StampInApp: {
      auto stmt = VTRY(Statement::prepare(conn, step.sql));
      stmt.bind(1, std::string_view(kInApp));
      VTRY(stmt.step());
      return {};
    }
    case StepKind::CountedDelete: {
      auto stmt = VTRY(Statement::prepare(conn, step.sql));
      VTRY(stmt.step());
      removed = conn.changes();
      return {};
    }
  }
  return {};
}

std::string record_failure_text(std::uint32_t version) {
  if (version == 1) return "baseline schema (v1): failed to record schema version";
  return fmt::format("migrate_v{}: failed to record schema version", version);
}

base::Status apply_step(const Connection& conn, const migrations::Step& step) {
  const std::string record_text = record_failure_text(step.version);
  const char* failure = step.failure != nullptr ? step.failure : record_text.c_str();
  VTRY(wrap(failure, conn.exec("BEGIN IMMEDIATE;")));
  std::int64_t removed = 0;
  base::Status st = wrap(failure, run_step_statements(conn, step, removed));
  if (st) {
    st = conn.exec(fmt::format("INSERT INTO schema_version (version) VALUES ({});", step.version));
    if (!st) st = base::fail(base::Error::wrap(record_text, st.error()));
  }
  if (st) {
    st = conn.exec("COMMIT;");
    if (!st) st = base::fail(base::Error::wrap(record_text, st.error()));
  }
  if (!st) {
    (void)conn.exec("ROLLBACK;");
    return st;
  }
  if (step.kind == migrations::StepKind::CountedDelete) {
    log::info(kStorageTarget, step.log_line, {log::display("removed", removed)});
  } else {
    log::info(kStorageTarget, step.log_line);
  }
  log::info(kStorageTarget, "applied database migration", {log::display("version", step.version)});
  return {};
}

void probe_vector_table(const Connection& conn) {
  if (auto st = conn.exec("SELECT COUNT(*) FROM content_embeddings"); st) {
    g_vector_search_enabled.store(true, std::memory_order_relaxed);
    log::debug(kStorageTarget, "vec0 table probe succeeded — vector search enabled");
  } else {
    log::warn(kStorageTarget, "vec0 table probe failed — vector search disabled",
              {log::text("error", st.error().chain())});
  }
}

}  // namespace

base::Result<std::uint32_t> schema_version(const Connection& conn) {
  auto stmt = Statement::prepare(conn, "SELECT COALESCE(MAX(version), 0) FROM schema_version");
  if (!stmt) return base::fail(base::Error::wrap("failed to read schema version", stmt.error()));
  auto row = stmt->step();
  if (!row) return base::fail(base::Error::wrap("failed to read schema version", row.error()));
  if (!*row || stmt->column_type(0) != SQLITE_INTEGER) {
    return base::fail(base::Error::wrap("failed to read schema version", base::Error("not an integer version")));
  }
  const std::int64_t v = stmt->column_int64(0);
  if (v < 0 || v > 0xFFFFFFFFll) {
    return base::fail(
        base::Error::wrap("failed to read schema version", base::Error(fmt::format("version {} out of range", v))));
  }
  return static_cast<std::uint32_t>(v);
}

base::Status run_schema_steps(const Connection& writer, std::uint32_t last_version) {
  VTRY(wrap("failed to create schema_version table",
            writer.exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL);")));
  const std::uint32_t current = VTRY(schema_version(writer));
  const auto steps = migrations::schema_steps();
  for (std::uint64_t v = std::uint64_t{current} + 1; v <= last_version; ++v) {
    if (v > steps.size() || steps[v - 1].version != v) return base::fail(fmt::format("unknown schema version {}", v));
    VTRY(apply_step(writer, steps[v - 1]));
  }
  return {};
}

base::Status storage_migrate(const Connection& writer) {
  VTRY(run_schema_steps(writer, kSchemaVersion));
  probe_vector_table(writer);
  return {};
}

bool vector_search_enabled() { return g_vector_search_enabled.load(std::memory_order_relaxed); }

}  // namespace vantlecor::storage
