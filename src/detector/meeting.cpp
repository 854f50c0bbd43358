#include "detector/meeting.h"

#include <algorithm>
#include <array>
#include <string>

#include "base/text.h"

namespace vantlecor::detector {
namespace {

constexpr std::string_view kMeetHost = "meet.google.com";
constexpr std::array<std::string_view, 2> kTeamsWebHosts = {"teams.microsoft.com", "teams.live.com"};
constexpr std::string_view kZoomWebDomain = ".zoom.us/";
constexpr std::string_view kWebexWebDomain = ".webex.com/";

constexpr std::array<std::string_view, 23> kTeamsNavigationPages = {
    "activity", "calendar", "onedrive", "insights",  "settings",  "chat",       "meet",        "apps",
    "help",     "more",     "wiki",     "viva",      "teams",     "calls",      "files",       "tasks",
    "spaces",   "shifts",   "search",   "workplace", "approvals", "what's new", "communities",
};

struct Match {
  std::string_view label;
  std::string meeting_title;
  std::string instance_key;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

template <class... Needles>
bool contains_any(std::string_view text, Needles... needles) {
  return (contains(text, needles) || ...);
}

std::string_view up_to(std::string_view text, std::string_view stops) {
  return text.substr(0, std::min(text.find_first_of(stops), text.size()));
}

bool all_lower_letters(std::string_view part) {
  return std::all_of(part.begin(), part.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// A Meet page whose path is a meeting code (three, four and three letters between dashes).
std::optional<Match> meet_page(std::string_view lowered) {
  std::string_view rest;
  for (std::string_view scheme : {"https://", "http://"}) {
    const std::string prefix = std::string(scheme) + std::string(kMeetHost) + "/";
    if (lowered.starts_with(prefix)) rest = lowered.substr(prefix.size());
  }
  if (rest.empty()) return std::nullopt;
  std::string_view path = up_to(rest, "?");
  while (path.ends_with('/')) path.remove_suffix(1);
  const std::size_t first = path.find('-');
  const std::size_t second = first == std::string_view::npos ? first : path.find('-', first + 1);
  if (second == std::string_view::npos || path.find('-', second + 1) != std::string_view::npos) return std::nullopt;
  const std::string_view a = path.substr(0, first);
  const std::string_view b = path.substr(first + 1, second - first - 1);
  const std::string_view c = path.substr(second + 1);
  if (a.size() != 3 || b.size() != 4 || c.size() != 3) return std::nullopt;
  if (!all_lower_letters(a) || !all_lower_letters(b) || !all_lower_letters(c)) return std::nullopt;
  const std::string code(up_to(rest, "/?"));
  return Match{"Google Meet", code, "meet:" + code};
}

// A scheme (a letter, then letters, digits, "+", "-" or "."), "://" and a host: an absolute
// address. A text that is none matches no rule.
bool absolute_address(std::string_view url) {
  const std::size_t end = url.find("://");
  if (end == 0 || end == std::string_view::npos || end + 3 >= url.size() || url[end + 3] == '/') return false;
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(url[0])) return false;
  return std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(end),
                     [&](char c) { return letter(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; });
}

std::optional<Match> browser_match(std::string_view url) {
  if (!absolute_address(url)) return std::nullopt;
  const std::string lowered = base::ascii_lower(url);
  if (auto meet = meet_page(lowered)) return meet;
  const bool teams_host = std::any_of(kTeamsWebHosts.begin(), kTeamsWebHosts.end(),
                                      [&](std::string_view host) { return contains(lowered, host); });
  if (teams_host && contains_any(lowered, "/meetup-join/", "/pre-join-calling/", "/v2/?meetingjoin")) {
    return Match{"Microsoft Teams", "Web meeting", "teams-web:" + std::string(up_to(url, "?#"))};
  }
  if (contains(lowered, kZoomWebDomain) && contains_any(lowered, "/j/", "/wc/", "/s/")) {
    std::string_view last;
    for (std::string_view rest = url; !rest.empty();) {
      const std::size_t slash = rest.find('/');
      const std::string_view part = rest.substr(0, slash);
      if (!part.empty()) last = part;
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    const std::string number(up_to(last, "?"));
    return Match{"Zoom", std::string(base::trim_unicode("Web meeting " + number)), "zoom-web:" + number};
  }
  if (contains(lowered, kWebexWebDomain) && contains_any(lowered, "/meet/", "/meeting/info", "/webappng/")) {
    return Match{"Webex", "Web meeting", "webex-web:" + std::string(up_to(url, "?#"))};
  }
  return std::nullopt;
}

// The process name lower-cased, one trailing ".exe" dropped: names compare with and without it.
std::string process_stem(std::string_view app) {
  std::string stem = base::ascii_lower(app);
  if (stem.ends_with(".exe")) stem.resize(stem.size() - 4);
  return stem;
}

enum class MeetingApp { None, Zoom, Teams, Webex, GoToMeeting, MeetBrowser };

MeetingApp meeting_app(std::string_view app) {
  const std::string p = process_stem(app);
  if (p == "zoom") return MeetingApp::Zoom;
  if (p == "teams" || p == "ms-teams") return MeetingApp::Teams;
  if (p == "webex" || p == "ciscowebexstart") return MeetingApp::Webex;
  if (p == "g2mui" || p == "g2mlauncher") return MeetingApp::GoToMeeting;
  if (p == "chrome" || p == "msedge") return MeetingApp::MeetBrowser;
  return MeetingApp::None;
}

// The title is looked at only for a meeting application's process.
std::optional<Match> application_match(std::string_view app, std::string_view title) {
  const MeetingApp kind = meeting_app(app);
  if (kind == MeetingApp::None) return std::nullopt;
  const std::string t = base::ascii_lower(title);
  const auto match = [&](std::string_view label, std::string_view prefix) {
    std::string trimmed(base::trim_unicode(title));
    std::string key = std::string(prefix) + trimmed;
    return Match{label, std::move(trimmed), std::move(key)};
  };
  switch (kind) {
    case MeetingApp::Zoom:
      if (contains_any(t, "zoom meeting", "zoom webinar", "workplace meeting")) return match("Zoom", "zoom:");
      break;
    case MeetingApp::Teams:
      if (contains(t, "microsoft teams") &&
          (contains_any(t, "meeting in progress", "is presenting", "call with", "meeting with") ||
           title_has_clock(title) || teams_title_is_meeting_view(title))) {
        return match("Microsoft Teams", "teams:");
      }
      break;
    case MeetingApp::Webex:
      if (contains(t, "webex meeting") || (contains(t, "webex") && contains(t, " - "))) return match("Webex", "webex:");
      break;
    case MeetingApp::GoToMeeting:
      if (contains_any(t, "gotomeeting", "gotowebinar", "session")) return match("GoToMeeting", "g2m:");
      break;
    case MeetingApp::MeetBrowser:
      if (t.size() >= 5 && t.starts_with("meet ") && contains(t, " - ")) return match("Google Meet", "meet-pwa:");
      break;
    case MeetingApp::None: break;
  }
  return std::nullopt;
}

}  // namespace

Suggestion meeting_suggestion_build(std::string_view label, std::string_view meeting_title,
                                    std::string_view instance_key, bool speech_model_installed) {
  Suggestion s;
  s.detector_id = std::string(kMeetingId);
  s.instance_key = std::string(instance_key);
  s.title = "Meeting detected";
  s.subtitle =
      meeting_title.empty() ? std::string(label) : std::string(label) + " \u2014 " + std::string(meeting_title);
  if (speech_model_installed) {
    s.primary_label = "Start recording";
    s.primary_action = inbound::action::StartRecording{};
  } else {
    s.primary_label = "Set up transcription";
    s.primary_action = inbound::action::OpenMain{"/settings/meetings"};
  }
  s.ttl_seconds = 12;
  return s;
}

bool title_has_clock(std::string_view title) {
  if (title.size() <= 3) return false;
  for (std::size_t i = 0; i + 3 < title.size(); ++i) {
    if (is_digit(title[i]) && title[i + 1] == ':' && is_digit(title[i + 2]) && is_digit(title[i + 3])) return true;
  }
  return false;
}

bool teams_title_is_meeting_view(std::string_view title) {
  constexpr std::string_view kSeparator = " | ";
  std::size_t count = 0;
  for (std::size_t at = title.find(kSeparator); at != std::string_view::npos;
       at = title.find(kSeparator, at + kSeparator.size())) {
    ++count;
  }
  if (count < 2) return false;
  const std::string first = base::ascii_lower(base::trim_unicode(title.substr(0, title.find(kSeparator))));
  return std::find(kTeamsNavigationPages.begin(), kTeamsNavigationPages.end(), first) == kTeamsNavigationPages.end();
}

std::optional<Suggestion> MeetingDetector::evaluate_focus(const FocusContext& context) const {
  if (context.recording) return std::nullopt;
  std::optional<Match> found;
  if (context.url) found = browser_match(*context.url);
  if (!found) found = application_match(context.app, context.title);
  if (!found) return std::nullopt;
  return meeting_suggestion_build(found->label, found->meeting_title, found->instance_key,
                                  context.speech_model_installed);
}

}  // namespace vantlecor::detector
