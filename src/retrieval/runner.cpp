#include "retrieval/runner.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>

#include "base/fan_out.h"
#include "base/log.h"
#include "retrieval/calendar.h"
#include "retrieval/calendar_keyword.h"
#include "retrieval/weights.h"

namespace vantlecor::retrieval {

namespace {

constexpr std::chrono::seconds kKeywordPast{15'552'000};   // 180 days
constexpr std::chrono::seconds kKeywordAhead{31'536'000};  // 365 days

}  // namespace

SlotLists run_retrievers(Branches branches, base::ThreadPool& pool, const base::Clock& clock, std::stop_token stop) {
  SlotLists lists;
  std::vector<std::size_t> started;  // the slots given to the fan-out, in order
  base::FanOut<std::vector<RetrievalCandidate>> fan(pool);
  for (std::size_t i = 0; i < kSlotCount; ++i) {
    if (!branches[i] || i == slot_index(Slot::Contacts)) continue;
    started.push_back(i);
    fan.add([work = std::move(branches[i]), label = kSlotLabels[i], &clock]() mutable {
      const base::SteadyTime start = clock.steady_now();
      std::vector<RetrievalCandidate> out = work();
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.steady_now() - start).count();
      if (ms >= kSlowRetrieverMs)
        log::info(kRetrievalTarget, "slow retriever",
                  {log::text("retriever", std::string(label)), log::display("ms", static_cast<std::uint64_t>(ms))});
      return out;
    });
  }
  auto outcomes = fan.wait(std::move(stop));
  if (!outcomes) return lists;
  for (std::size_t k = 0; k < started.size(); ++k) {
    auto& outcome = (*outcomes)[k];
    if (outcome) {
      lists[started[k]] = std::move(*outcome);
    } else {
      log::warn(kRetrievalTarget, "retriever raised",
                {log::text("retriever", std::string(kSlotLabels[started[k]])),
                 log::text("error", base::fault_text(outcome.error()))});
    }
  }
  return lists;
}

std::vector<RetrievalCandidate> keep_data_types(std::vector<RetrievalCandidate> candidates,
                                                const std::optional<std::vector<std::string>>& data_types) {
  if (!data_types || data_types->empty()) return candidates;
  std::vector<RetrievalCandidate> kept;
  for (auto& c : candidates) {
    for (const auto& type : *data_types) {
      if (c.source_type == type) {
        kept.push_back(std::move(c));
        break;
      }
    }
  }
  return kept;
}

std::vector<RetrievalCandidate> calendar_keyword_path(const std::vector<std::string>& keywords,
                                                      const StorageSources& sources) {
  const std::vector<std::string> terms = calendar_keyword_terms(keywords);
  if (terms.empty()) return {};
  const std::string since = bound_from_now(*sources.clock, -kKeywordPast);
  const std::string until = bound_from_now(*sources.clock, kKeywordAhead);
  auto rows = run_storage_step<std::vector<storage::CalendarEventRow>>(
      *sources.steps,
      [&]() -> base::Result<std::vector<storage::CalendarEventRow>> {
        return retrieve_calendar_by_keyword(*sources.storage, since, until, terms);
      },
      {.join = "retrieve_calendar_by_keyword: join error", .storage = {}});
  if (!rows) return {};
  return calendar_events_to_candidates(std::move(*rows), "local-calendar-keyword");
}

}  // namespace vantlecor::retrieval
