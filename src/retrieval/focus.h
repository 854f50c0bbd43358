// Where the user's time went during a span: the applications that held the focus longest,
// summed from the capture loop's focus sessions, as one short list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "retrieval/candidate.h"
#include "retrieval/steps.h"

namespace vantlecor::retrieval {

// "2h 5m" from 7,500 seconds, "45m" from 2,700, "45s" from 45 (whole units, truncated).
std::string focus_duration_text(std::int64_t seconds);

// The application name with every trailing ".exe" removed (exact lower case): "Code.exe" reads
// "Code", "setup.exe.exe" reads "setup", "Excel.EXE" stays.
std::string_view focus_app_label(std::string_view app_name);

// One "focus-summary" candidate listing the five applications with the most active time in
// [min, max) ("  - Code (2h 5m)", one a line, under "App focus time (active, idle excluded):").
// Unarmed, a bound missing, no active time, or any failure: nothing, and nothing is logged.
std::vector<RetrievalCandidate> retrieve_focus_summary(bool armed, const std::optional<TimeWindow>& window,
                                                       const StorageSources& sources);

}  // namespace vantlecor::retrieval
