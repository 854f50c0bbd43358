#include "install_briefing/sql_filters.h"

#include <fmt/format.h>

namespace vantlecor::install_briefing {

std::string briefing_sql_filters(std::string_view alias) {
  return fmt::format(
      "   AND length(ci.text_content) >= 60\n"
      "    AND NOT EXISTS (\n"
      "        SELECT 1 FROM channel_calendar_events ev\n"
      "        WHERE lower(trim(ev.title)) = lower(trim(ci.title))\n"
      "    )\n"
      "   AND EXISTS (\n"
      "        SELECT 1 FROM channel_messages_index opp\n"
      "        WHERE opp.thread_id = {0}.thread_id\n"
      "          AND opp.direction <> {0}.direction\n"
      "    )",
      alias);
}

}  // namespace vantlecor::install_briefing
