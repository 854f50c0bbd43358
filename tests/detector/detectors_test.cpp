// The detectors themselves: the meeting detector's addresses and windows with their exact keys,
// subtitles and labels; the relationship-fact and actionable-item texts with their keys and
// subtitles.
#include <gtest/gtest.h>

#include "detector/meeting.h"
#include "detector/relationship_fact.h"

namespace vantlecor::detector {
namespace {

struct MeetingCase {
  const char* app;
  const char* title;
  std::optional<std::string> url;
  std::optional<std::string> key;  // none: no suggestion
  const char* subtitle = "";
};

TEST(MeetingDetector, AddressesAndWindows) {
  const MeetingCase cases[] = {
      // Google Meet pages.
      {"chrome.exe", "x", "https://meet.google.com/abc-defg-hij?authuser=0", "meet:abc-defg-hij",
       "Google Meet \u2014 abc-defg-hij"},
      {"chrome.exe", "x", "https://meet.google.com/abc-defg-hij/", "meet:abc-defg-hij",
       "Google Meet \u2014 abc-defg-hij"},
      {"chrome.exe", "x", "http://meet.google.com/ABC-DEFG-HIJ", "meet:abc-defg-hij",
       "Google Meet \u2014 abc-defg-hij"},
      {"chrome.exe", "x", "https://meet.google.com/new", std::nullopt},
      {"chrome.exe", "x", "https://meet.google.com/landing", std::nullopt},
      {"chrome.exe", "x", "https://meet.google.com/abc-defg-hijk", std::nullopt},
      {"chrome.exe", "x", "https://meet.google.com/abc-de1g-hij", std::nullopt},
      // Not a meeting page, but the installed web app's window is.
      {"chrome.exe", "Meet - abc-defg-hij", "https://meet.google.com/new", "meet-pwa:Meet - abc-defg-hij",
       "Google Meet \u2014 Meet - abc-defg-hij"},
      {"msedge.exe", "Meet", std::nullopt, std::nullopt},
      // Teams on the web: the key keeps the address's case and ends before "?" or "#".
      {"firefox", "x", "https://teams.microsoft.com/l/meetup-join/19%3aMeeting_AbC?context=x",
       "teams-web:https://teams.microsoft.com/l/meetup-join/19%3aMeeting_AbC", "Microsoft Teams \u2014 Web meeting"},
      {"firefox", "x", "https://Teams.Live.com/v2/?meetingjoin=true#/x", "teams-web:https://Teams.Live.com/v2/",
       "Microsoft Teams \u2014 Web meeting"},
      {"firefox", "x", "https://teams.microsoft.com/v2/", std::nullopt},
      // Zoom's web client: only a subdomain of its domain, the number alone in the key.
      {"chrome.exe", "x", "https://us05web.zoom.us/j/81234567890?pwd=abc", "zoom-web:81234567890",
       "Zoom \u2014 Web meeting 81234567890"},
      {"chrome.exe", "x", "https://us05web.zoom.us/j/81234567890/", "zoom-web:81234567890",
       "Zoom \u2014 Web meeting 81234567890"},
      {"chrome.exe", "x", "https://zoom.us/j/81234567890", std::nullopt},
      // Webex on the web.
      {"chrome.exe", "x", "https://acme.webex.com/meet/ada?x=1", "webex-web:https://acme.webex.com/meet/ada",
       "Webex \u2014 Web meeting"},
      // An address that is no URL matches no rule.
      {"chrome.exe", "x", "us05web.zoom.us/j/1", std::nullopt},
      {"chrome.exe", "x", "not a url", std::nullopt},
      // Meeting applications, by process name in any case, with or without ".exe".
      {"ZOOM.EXE", " Zoom Meeting ", std::nullopt, "zoom:Zoom Meeting", "Zoom \u2014 Zoom Meeting"},
      {"zoom", "Zoom Webinar", std::nullopt, "zoom:Zoom Webinar", "Zoom \u2014 Zoom Webinar"},
      {"Zoom.exe", "Zoom Workplace", std::nullopt, std::nullopt},
      {"zoomer.exe", "Zoom Meeting", std::nullopt, std::nullopt},
      {"ms-teams", "Weekly sync | Project X | Microsoft Teams", std::nullopt,
       "teams:Weekly sync | Project X | Microsoft Teams",
       "Microsoft Teams \u2014 Weekly sync | Project X | Microsoft Teams"},
      {"ms-teams.exe", "Chat | A colleague | Microsoft Teams", std::nullopt, std::nullopt},
      {"teams.exe", "Weekly sync | Microsoft Teams", std::nullopt, std::nullopt},
      {"teams.exe", "Microsoft Teams 00:12", std::nullopt, "teams:Microsoft Teams 00:12"},
      {"teams.exe", "Microsoft Teams", std::nullopt, std::nullopt},
      {"teams.exe", "Call with Ada | Microsoft Teams", std::nullopt, "teams:Call with Ada | Microsoft Teams"},
      {"webex.exe", "Webex Meeting", std::nullopt, "webex:Webex Meeting"},
      {"CiscoWebexStart.exe", "Webex - Ada's room", std::nullopt, "webex:Webex - Ada's room"},
      {"webex.exe", "Webex", std::nullopt, std::nullopt},
      {"g2mui.exe", "GoToMeeting Session", std::nullopt, "g2m:GoToMeeting Session",
       "GoToMeeting \u2014 GoToMeeting Session"},
      {"notepad.exe", "Zoom Meeting notes", std::nullopt, std::nullopt},
      // Ill-formed UTF-8 in a title is matched as it stands.
      {"zoom", "Zoom Meeting \xff", std::nullopt, "zoom:Zoom Meeting \xff"},
  };
  const MeetingDetector meeting;
  for (const MeetingCase& c : cases) {
    const FocusContext context{c.app, c.title, c.url, false, false};
    const auto s = meeting.evaluate_focus(context);
    ASSERT_EQ(s.has_value(), c.key.has_value()) << c.app << " " << c.title << " " << c.url.value_or("");
    if (!s) continue;
    EXPECT_EQ(s->instance_key, *c.key);
    if (*c.subtitle != '\0') {
      EXPECT_EQ(s->subtitle, c.subtitle) << *c.key;
    }
    EXPECT_EQ(s->title, "Meeting detected");
    EXPECT_EQ(s->detector_id, "meeting");
    EXPECT_EQ(s->ttl_seconds, 12u);
  }
}

TEST(MeetingDetector, LabelsRecordingAndTheSuggestionsWireForm) {
  const MeetingDetector meeting;
  FocusContext zoom{"zoom", "Zoom Meeting", std::nullopt, false, false};
  EXPECT_EQ(inbound::suggestion_payload_json(*meeting.evaluate_focus(zoom)),
            R"({"detectorId":"meeting","instanceKey":"zoom:Zoom Meeting","title":"Meeting detected",)"
            "\"subtitle\":\"Zoom \u2014 Zoom Meeting\","
            R"("primaryAction":{"kind":"openMain","path":"/settings/meetings"},)"
            R"("primaryLabel":"Set up transcription","ttlSeconds":12})");
  zoom.speech_model_installed = true;
  const auto s = meeting.evaluate_focus(zoom);
  EXPECT_EQ(s->primary_label, "Start recording");
  EXPECT_TRUE(std::holds_alternative<inbound::action::StartRecording>(s->primary_action));
  zoom.recording = true;
  EXPECT_FALSE(meeting.evaluate_focus(zoom));
  EXPECT_EQ(meeting_suggestion_build("Zoom", "", "zoom:", false).subtitle, "Zoom");
}

TEST(MeetingDetector, ClockAndTeamsMeetingView) {
  EXPECT_FALSE(title_has_clock("1:2"));
  EXPECT_TRUE(title_has_clock("1:23"));
  EXPECT_TRUE(title_has_clock("Microsoft Teams 00:12"));
  EXPECT_FALSE(title_has_clock("Room 1:2 3"));
  EXPECT_TRUE(teams_title_is_meeting_view("Weekly | B | C"));
  EXPECT_FALSE(teams_title_is_meeting_view("  What's New | B | C"));
  EXPECT_FALSE(teams_title_is_meeting_view("Weekly | C"));
  EXPECT_FALSE(teams_title_is_meeting_view("Weekly | | C"));  // " | | " holds one separator and a bar
}

struct TextCase {
  const char* text;
  bool matches;
};

TEST(RelationshipFactDetector, TextsKeysAndSubtitles) {
  const TextCase cases[] = {
      {"She works at a bank now.", true},
      {"network at home", false},
      {"Our VP of Sales", true},
      {"our vp OF sales", true},
      {"vpn of", false},
      {"Ada reports into Grace", true},
      {"managed by Ada", true},
      {"collaborating with the docs team", true},
      {"three co-workers", true},
      {"she is on the platform team", true},
      {"a supplier to the fleet", true},
      {"Head of Design", true},
      {"Lunch at noon", false},
      {"Coll\xffgue works at", true},  // ill-formed bytes are matched as they stand
  };
  const RelationshipFactDetector fact;
  for (const TextCase& c : cases) {
    const auto s = fact.evaluate_capture({}, c.text);
    EXPECT_EQ(s.has_value(), c.matches) << c.text;
    if (!s) continue;
    EXPECT_EQ(s->detector_id, "relationship_fact");
    EXPECT_EQ(s->title, "Possible relationship fact on screen");
    EXPECT_EQ(s->primary_label, "Dismiss");
    EXPECT_TRUE(std::holds_alternative<inbound::action::Dismiss>(s->primary_action));
    EXPECT_EQ(s->ttl_seconds, 18u);
  }
  // SHA-256("She works at a bank now.") begins with these 8 bytes.
  const auto a = fact.evaluate_capture({}, "She works at a bank now.");
  EXPECT_EQ(a->instance_key, text_instance_key("rf:", "She works at a bank now."));
  EXPECT_EQ(a->instance_key.size(), 3u + 16u);
  EXPECT_EQ(fact.evaluate_capture({}, "She works at a bank now.")->instance_key, a->instance_key);
  EXPECT_NE(fact.evaluate_capture({}, "She works at  a bank now.")->instance_key, a->instance_key);
  // White space around the text leaves the subtitle but not the key.
  const auto padded = fact.evaluate_capture({}, "  She works at a bank now.\n");
  EXPECT_EQ(padded->subtitle, "She works at a bank now.");
  EXPECT_NE(padded->instance_key, a->instance_key);
}

TEST(CaptureSubtitle, CutAt80BytesOnACharacterBoundary) {
  EXPECT_EQ(text_instance_key("rf:", "abc"), "rf:ba7816bf8f01cfea");  // SHA-256("abc")
  const std::string eighty(80, 'a');
  EXPECT_EQ(capture_subtitle(" " + eighty + " "), eighty);
  EXPECT_EQ(capture_subtitle(std::string(200, 'b')), std::string(80, 'b') + "\u2026");
  // Byte 81 inside "é" (bytes 80 and 81): cut before it.
  EXPECT_EQ(capture_subtitle(std::string(79, 'c') + "\u00e9xyz"), std::string(79, 'c') + "\u2026");
  EXPECT_EQ(capture_subtitle(std::string(80, 'c') + "\u00e9"), std::string(80, 'c') + "\u2026");
}

TEST(ActionableItemDetector, ListAOneByOneAndTheCombinedPattern) {
  const auto detectors = registered_detectors();
  const Detector& actionable = *detectors[1];
  ASSERT_EQ(actionable.id(), "actionable_item");
  const auto patterns = *actionable.prefilter_patterns();
  const auto any_one = [&](std::string_view text) {
    for (std::string_view p : patterns) {
      if (base::Regex("p", p).search(text)) return true;
    }
    return false;
  };
  for (const char* text : {"Invoice due tomorrow at 3pm", "3PM", "12:30 pm", "2026-01-05", "1/5", "01/05/26"}) {
    EXPECT_TRUE(any_one(text)) << text;
  }
  EXPECT_FALSE(any_one("Lunch"));
  EXPECT_FALSE(any_one("billing"));
  EXPECT_FALSE(any_one("Meet at 3 Pm"));  // one by one: only am, pm, AM and PM
  // The combined pattern is case-insensitive throughout.
  const auto s = actionable.evaluate_capture({}, "Meet at 3 Pm");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->instance_key, text_instance_key("ai:", "Meet at 3 Pm"));
  EXPECT_EQ(s->title, "Possible event or to-do on screen");
  EXPECT_EQ(s->primary_label, "Add");
  EXPECT_EQ(s->ttl_seconds, 18u);
  EXPECT_FALSE(actionable.evaluate_capture({}, "Lunch"));
}

}  // namespace
}  // namespace vantlecor::detector
