// The mail filter that the briefing queries and the store's waiting-thread query share: the
// conditions that keep only real two-way conversations with substantial text.
#pragma once

#include <string>
#include <string_view>

namespace vantlecor::install_briefing {

// Two conditions, each starting with "AND", for a WHERE clause whose query joins the content
// item as `ci` and the message index as `alias`: the item's text has at least 60 characters
// and its title is no calendar event's title (ignoring case and surrounding spaces), and the
// thread holds a message in the other direction. `alias` is a fixed name from the caller's
// own statement, never outside input.
std::string briefing_sql_filters(std::string_view alias);

}  // namespace vantlecor::install_briefing
