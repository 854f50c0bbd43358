// A labelled vault for ranking quality: the items each question should find, near-miss
// distractors that share its words or its meaning but not both, and everyday filler. Grows
// with the retrievers that later join the hybrid one.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/time.h"

namespace vantlecor::retrieval::ranking {

struct CorpusItem {
  std::string id;
  std::string source_type;
  std::optional<std::string> app_name;
  std::optional<std::string> title;
  std::string text;
};

// How a question reaches its item: only by meaning (other words), only by an exact rare word,
// or by both.
enum class Reach { Meaning, RareWord, Both };

struct RankingQuestion {
  std::string question;
  std::string expected_id;
  std::size_t within;  // the expected item's rank is at most this
  Reach reach;
};

inline std::vector<CorpusItem> labelled_items() {
  return {
      // Vehicle service, said without "truck" or "service".
      {"van-maintenance", "Document", std::nullopt, "Garage booking",
       "The van goes in for maintenance at the garage on 14 March; the mechanic will check the brakes and tyres."},
      {"moving-truck", "Document", std::nullopt, "Moving day checklist",
       "Moving day: rented a truck from City Movers, boxes packed, keys handed to the landlord."},
      {"service-desk", "ChannelSlack", std::nullopt, std::nullopt,
       "The IT service desk closes at 6pm on Fridays; open a ticket for anything urgent."},
      {"car-insurance", "EmailArchive", std::nullopt, "Renewal notice",
       "Car insurance renewal: the premium goes up 8% next month unless you switch plans."},
      // A plumber's invoice, asked for as a bill.
      {"plumbing-invoice", "EmailArchive", std::nullopt, "Invoice 2231 from Harbour Plumbing Ltd",
       "Please find attached invoice 2231 for the boiler repair and the kitchen pipe, payable within 30 days."},
      {"phone-bill", "EmailArchive", std::nullopt, "Your statement",
       "Your phone bill for May is ready: 42.10 EUR, collected by direct debit on the 5th."},
      {"bill-of-materials", "Document", std::nullopt, "Prototype board",
       "Bill of materials for the prototype board: resistors, capacitors and two humidity sensors."},
      // Recruiting, asked for as hiring.
      {"recruiting-plan", "Document", std::nullopt, "Recruiting plan",
       "We need one more developer for the backend team before Q3; the recruiter is screening candidates this week."},
      {"engineering-offsite", "Document", std::nullopt, "Offsite agenda",
       "Engineering offsite agenda: architecture review, lunch by the lake, then team games."},
      {"notes-app", "ScreenCapture", "gnome-text-editor", "sync.txt",
       "Notes app sync failed again; reinstalled it on the phone and signed in once more."},
      // A doctor's visit, with the knee named.
      {"physician-visit", "Document", std::nullopt, "Appointment summary",
       "Physician visit: the knee is healing well, keep up the physio exercises, no running for two weeks."},
      {"dentist", "ChannelSms", std::nullopt, std::nullopt, "Dentist reminder: cleaning on Tuesday at 9, reply C to cancel."},
      {"knee-brace", "EmailArchive", std::nullopt, "Order confirmed",
       "Order confirmed: knee brace size M, ships tomorrow from the warehouse in Leipzig."},
      // A laptop's warranty, said as a receipt with support years.
      {"thinkpad-support", "Document", std::nullopt, "Purchase records",
       "ThinkPad purchase receipt: three-year on-site support until November 2027, serial PF3KQ."},
      {"laptop-bag", "ChannelWhatsApp", std::nullopt, std::nullopt,
       "Laptop bag left at the cafe on Friday; they kept it behind the counter for you."},
      {"fridge-warranty", "Document", std::nullopt, "Kitchen",
       "Fridge warranty card: two years from delivery, keep it with the delivery note."},
      // A pay rise agreed with Dana.
      {"comp-review", "MeetingTranscript", std::nullopt, "1:1 with Dana",
       "Dana: we agreed your compensation goes up four percent from April. Me: thanks, that works for me."},
      {"dana-lunch", "ChannelSlack", std::nullopt, std::nullopt, "Lunch with Dana on Thursday at the Thai place near the station."},
      {"salary-survey", "Document", std::nullopt, "Survey 2026",
       "Industry salary survey 2026: median engineer pay by region, with a chart per city."},
      // A ticket number inside long sprint notes.
      {"sprint-notes", "Document", std::nullopt, "Sprint 41 notes",
       "Sprint notes. Dashboard filters shipped, search latency down 30%, onboarding copy reviewed with design. "
       "PRJ-4471 waits on the vendor API key; we chase them Monday. Retro moved to Thursday."},
      {"status-page", "ScreenCapture", "firefox-esr", "Status page",
       "Status page: all systems operational, last incident resolved yesterday at 14:02."},
      {"sprint-retro", "MeetingTranscript", std::nullopt, "Sprint retro",
       "Sprint retro: status updates were too long, we will keep them to two minutes each."},
      // A rare company name.
      {"zephyrine-mail", "ChannelEmail", std::nullopt, "Pallets",
       "From Tomas: attached is the quote from Zephyrine Logistics for the forty pallets."},
      {"quote-of-day", "Document", std::nullopt, "Quotes",
       "Quote of the day: simplicity is a prerequisite for reliability."},
      {"sent-folder", "Document", std::nullopt, "Mailbox cleanup",
       "Sent folder cleanup: archived three hundred old messages from last year."},
      // A printer's error code.
      {"printer-capture", "ScreenCapture", "firefox-esr", "Support forum - printer",
       "E4021: paper feed jam sensor. Open tray 2 and remove the torn sheet, then restart."},
      {"printer-ink", "EmailArchive", std::nullopt, "Order shipped", "Printer ink ordered: black and cyan cartridges."},
      {"build-error", "ScreenCapture", "code", "build.log",
       "Build error: undefined reference to main in the linker step of the release target."},
      // A guest network's passphrase.
      {"kestrel-wifi", "Document", std::nullopt, "House notes",
       "Kestrel House guest network: KH-guest, passphrase tide-lantern-42."},
      {"password-reset", "EmailArchive", std::nullopt, "Reset your password",
       "Password reset for the bank login: the link expires in one hour."},
      {"wifi-router", "ChannelSlack", std::nullopt, std::nullopt, "Wifi router firmware updated, speeds back to normal."},
      // One invoice among many.
      {"invoice-88172", "EmailArchive", std::nullopt, "Invoice 88172",
       "Invoice 88172 for design work on the landing page, 1,200 EUR."},
      {"invoice-3310", "EmailArchive", std::nullopt, "Invoice 3310", "Invoice 3310 for hosting, March, 64 EUR."},
      {"invoice-5521", "EmailArchive", std::nullopt, "Invoice 5521", "Invoice 5521 for translation of the manual, 480 EUR."},
      {"invoice-7002", "EmailArchive", std::nullopt, "Invoice 7002", "Invoice 7002 for the office chairs, 910 EUR."},
      // A flight, by its words and its meaning.
      {"lisbon-boarding", "EmailArchive", std::nullopt, "Your boarding pass",
       "Boarding pass: Berlin to Lisbon, Friday 07:15, seat 14C, gate closes 30 minutes before departure."},
      {"lisbon-hotel", "EmailArchive", std::nullopt, "Booking confirmed",
       "Hotel booked in Lisbon for three nights, near the river, breakfast included."},
      {"friday-standup", "ChannelSlack", std::nullopt, std::nullopt, "Friday standup moved to 10:30 this week."},
      {"flight-madrid", "EmailArchive", std::nullopt, "Cancellation",
       "Your flight to Madrid was cancelled; a refund has been requested."},
      // A dinner table.
      {"restaurant-booking", "EmailArchive", std::nullopt, "Casa Lume",
       "Table for four at Casa Lume, Saturday 20:00, reservation under Ruiz."},
      {"saturday-gym", "ChannelSms", std::nullopt, std::nullopt, "Saturday gym class starts at nine, bring a towel."},
      {"dinner-recipe", "Document", std::nullopt, "Recipes", "Dinner recipe: lentil soup with lemon and cumin."},
      // The dog's vet.
      {"vet-visit", "Document", std::nullopt, "Biscuit",
       "Vet appointment for Biscuit, our dog, on Monday 16:00; bring the vaccination booklet."},
      {"dog-walker", "ChannelWhatsApp", std::nullopt, std::nullopt, "Dog walker says March is paid, see you Tuesday."},
      {"hair-appointment", "ChannelSms", std::nullopt, std::nullopt, "Hair appointment on Thursday at 18:00 confirmed."},
      // The lease.
      {"lease-renewal", "EmailArchive", std::nullopt, "Your tenancy",
       "The landlord sent the lease renewal: the rent stays the same, sign by 30 June."},
      {"apartment-search", "Document", std::nullopt, "Viewings", "Apartment search: three viewings on Sunday afternoon."},
      {"passport-renewal", "Document", std::nullopt, "Errands", "Passport renewal appointment at the town hall."},
      // Taxes.
      {"tax-deadline", "EmailArchive", std::nullopt, "Reminder",
       "Reminder: the tax return is due 31 July; the accountant needs the receipts by the 15th."},
      {"return-package", "EmailArchive", std::nullopt, "Return label",
       "Return label for the shoes attached; drop the parcel at the post office."},
      {"grant-deadline", "Document", std::nullopt, "Grant", "Grant application deadline extended to Monday."},
      // A trip's spending, said without "holiday" or "cost".
      {"trip-spending", "Document", std::nullopt, "Coast weekend",
       "Getaway to the coast: spent 640 EUR in total on train tickets, the inn and food."},
      {"holiday-calendar", "Document", std::nullopt, "Office calendar",
       "Public holiday calendar for 2026: office closed on 1 May and 3 October."},
      {"cloud-cost", "ChannelSlack", std::nullopt, std::nullopt, "Cloud cost report: storage up 12% this month."},
      // An app defect, said without "crash".
      {"app-defect", "ChannelTeams", std::nullopt, std::nullopt,
       "The iOS build has a defect: it quits when the camera opens, reproducible on iPhone 12."},
      {"crash-course", "Document", std::nullopt, "Courses", "Crash course in Portuguese starts next week."},
      {"mobile-plan", "EmailArchive", std::nullopt, "Plan change", "Mobile plan upgraded to 20 GB per month."},
      // Counsel on a contract, said without "attorney" or "agreement".
      {"counsel-mail", "ChannelEmail", std::nullopt, "NDA",
       "From counsel: the NDA looks fine, two edits on the terms of section 4."},
      {"team-agreement", "Document", std::nullopt, "Working together", "Team agreement: no meetings before ten."},
      {"message-queue", "ChannelSlack", std::nullopt, std::nullopt, "Message queue backlog cleared at 03:00."},
      // A customer's kickoff.
      {"brightwater-kickoff", "MeetingTranscript", std::nullopt, "Kickoff with Brightwater",
       "Kickoff with Brightwater: the customer wants the first milestone in June and weekly check-ins."},
      {"brightwater-invoice", "EmailArchive", std::nullopt, "Brightwater", "Brightwater paid the deposit on Tuesday."},
      {"internal-kickoff", "MeetingTranscript", std::nullopt, "Q3 kickoff", "Internal kickoff for Q3 goals and hiring plans."},
  };
}

// Everyday items that none of the questions is about.
inline std::vector<CorpusItem> filler_items(std::size_t count) {
  const std::vector<std::string> subjects = {"Garden", "Bookshelf", "Piano practice", "Sourdough", "Bicycle",
                                             "Photo album", "Herb pots", "Chess club", "Podcast list", "Jigsaw"};
  const std::vector<std::string> moments = {"notes from the weekend", "plan for next month", "ideas from Sunday",
                                            "progress this week", "checklist for spring"};
  const std::vector<std::string> details = {
      "water the basil and move the lemon tree inside.",  "sort the novels by colour and give away duplicates.",
      "scales in G major, then the second nocturne.",      "feed the starter twice and try a longer proof.",
      "pump the tyres and oil the chain before the ride.", "scan the prints from the seventies.",
      "repot the mint, it outgrew the window box.",        "study the endgame with rook and pawn.",
      "queue the episodes about ancient harbours.",        "finish the sky corner of the thousand-piece puzzle.",
      "label the seed packets by sowing month.",           "clean the keys with a soft cloth.",
  };
  const std::vector<std::pair<std::string, std::optional<std::string>>> kinds = {
      {"Document", std::nullopt},
      {"ScreenCapture", "gnome-text-editor"},
      {"ChannelSlack", std::nullopt},
      {"MeetingTranscript", std::nullopt}};
  std::vector<CorpusItem> out;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& subject = subjects[i % subjects.size()];
    const std::string& moment = moments[(i / subjects.size()) % moments.size()];
    const auto& [type, app] = kinds[i % kinds.size()];
    out.push_back({"filler-" + std::to_string(i), type, app, subject + " " + moment,
                   subject + ", " + moment + ": " + details[i % details.size()] + " " +
                       details[(i * 7 + 3) % details.size()]});
  }
  return out;
}

// Fusion by reciprocal rank puts an item that only the vector side finds after the items both
// sides find, however close its meaning: the hybrid list must hold it (the rerank then lifts
// it). A question whose words also hit a short, close item may see that one first.
constexpr std::size_t kFoundByMeaning = 20;

inline std::vector<RankingQuestion> ranking_questions() {
  return {
      {"When is the truck due for its service?", "van-maintenance", kFoundByMeaning, Reach::Meaning},
      {"Where is the bill from the plumber?", "plumbing-invoice", kFoundByMeaning, Reach::Meaning},
      {"notes about hiring another engineer", "recruiting-plan", kFoundByMeaning, Reach::Meaning},
      {"Is my laptop still under warranty?", "thinkpad-support", kFoundByMeaning, Reach::Meaning},
      {"How much did the holiday cost?", "trip-spending", 3, Reach::Meaning},
      {"crash report from the mobile app", "app-defect", kFoundByMeaning, Reach::Meaning},
      {"message from the attorney about the agreement", "counsel-mail", kFoundByMeaning, Reach::Meaning},
      {"status of PRJ-4471", "sprint-notes", 2, Reach::RareWord},
      {"Who sent the Zephyrine quote?", "zephyrine-mail", 1, Reach::RareWord},
      {"error code E4021 on the printer", "printer-capture", 1, Reach::RareWord},
      {"invoice number 88172", "invoice-88172", 1, Reach::RareWord},
      {"what is the wifi password for Kestrel House?", "kestrel-wifi", 1, Reach::RareWord},
      {"What did the doctor say about my knee?", "physician-visit", 1, Reach::Both},
      {"salary raise conversation with Dana", "comp-review", 1, Reach::Both},
      {"flight to Lisbon on Friday", "lisbon-boarding", 1, Reach::Both},
      {"dinner reservation for Saturday", "restaurant-booking", 1, Reach::Both},
      {"dog vet appointment", "vet-visit", 1, Reach::Both},
      {"apartment lease renewal", "lease-renewal", 1, Reach::Both},
      {"tax return deadline", "tax-deadline", 1, Reach::Both},
      {"client kickoff call with Brightwater", "brightwater-kickoff", 1, Reach::Both},
  };
}

// Facts about people for the graph retriever: who owes, promised, reports to or waits on
// whom, with people linked to each other so that a question about one reaches the others.
struct FactRow {
  std::string subject_hash;
  std::string subject;
  std::string predicate;
  std::string object;
  std::optional<std::string> object_hash;
};

inline std::vector<FactRow> labelled_facts() {
  return {
      {"h-dana", "Dana Whitfield", "owes", "the signed contract to Brightwater", "h-brightwater"},
      {"h-dana", "Dana Whitfield", "reports_to", "Marcus Lee", "h-marcus"},
      {"h-dana", "Dana Whitfield", "knows", "Priya Raman", "h-priya"},
      {"h-marcus", "Marcus Lee", "manages", "the platform team", std::nullopt},
      {"h-marcus", "Marcus Lee", "promised", "a budget decision by Friday", std::nullopt},
      {"h-priya", "Priya Raman", "works_at", "Kestrel Labs", "h-kestrel"},
      {"h-priya", "Priya Raman", "blocked_by", "the legal review", std::nullopt},
      {"h-tom", "Tom Becker", "owes", "Priya Raman the conference slides", "h-priya"},
      {"h-olga", "Olga Novak", "is_client_of", "Kestrel Labs", "h-kestrel"},
      {"h-olga", "Olga Novak", "follows", "the pricing thread", std::nullopt},
  };
}

// A question about a person and the fact sentence that must come first.
struct PersonQuestion {
  std::string question;
  std::string expected_fact;
};

inline std::vector<PersonQuestion> person_questions() {
  return {
      {"What does Dana owe?", "Dana Whitfield owes the signed contract to Brightwater"},
      {"What did Marcus promise?", "Marcus Lee promised a budget decision by Friday"},
      {"Where does Priya work?", "Priya Raman works_at Kestrel Labs"},
      {"Who owes Priya the slides?", "Tom Becker owes Priya Raman the conference slides"},
      {"Is Olga a client?", "Olga Novak is_client_of Kestrel Labs"},
  };
}

// Screens captured in the last hours, minutes before the question: the answers, a chat tool's
// screen holding the same words (never evidence) and older near misses.
struct CaptureRow {
  std::string id;
  std::string app_name;
  std::string title;
  int minutes_ago;
  std::string text;
};

inline std::vector<CaptureRow> labelled_captures() {
  return {
      {"flight-booking", "firefox-esr", "Booking confirmation", 30,
       "Your flight LX 1820 to Zurich departs Friday at 07:15 from gate B12; seat 14C, one cabin bag included."},
      {"flight-chat", "ChatGPT.exe", "New chat", 10,
       "Can you tell me when my flight to Zurich leaves? I think it is Friday morning, please check the booking."},
      {"flight-simulator", "fsx", "Settings", 300,
       "Flight simulator settings: Zurich scenery pack installed, weather sync on, frame limiter at 60 fps."},
      {"deploy-log", "gnome-terminal", "deploy.sh", 20,
       "deploy failed: migration 0042 timed out on the orders database after 300 s; rolled back to release 7.3.1."},
      {"orders-dashboard", "firefox-esr", "Orders dashboard", 120,
       "Orders today: 1,204 placed, 17 refunded, average basket 42.10 EUR; database latency within the usual range."},
  };
}

inline std::vector<RankingQuestion> capture_questions() {
  return {
      {"When does my flight to Zurich leave?", "flight-booking", 1, Reach::RareWord},
      {"why did the deploy fail on the orders database", "deploy-log", 1, Reach::RareWord},
  };
}

// The journal and calendar of one week (Monday 9 to Friday 13 March 2026) that the questions
// about a span reach through the time-window retrievers, not through their words.
struct CorpusCard {
  std::string start, end, title, summary;
  std::int64_t salience;
  std::int64_t active_seconds;
  std::string category = "Work";
};

struct CorpusEvent {
  std::string id, title, start;
  std::optional<std::string> location = std::nullopt;
};

inline std::vector<CorpusCard> labelled_cards() {
  return {
      {"2026-03-09T09:00:00+00:00", "2026-03-09T11:00:00+00:00", "Quarterly numbers for the board",
       "Built the revenue slides", 70, 6000},
      {"2026-03-09T13:00:00+00:00", "2026-03-09T13:10:00+00:00", "Skimmed the news", "Headlines", 10, 400},
      {"2026-03-10T09:00:00+00:00", "2026-03-10T12:00:00+00:00", "Inbox and planning", "Answered mail", 40, 5000},
      {"2026-03-10T13:00:00+00:00", "2026-03-10T16:00:00+00:00", "Falcon API client",
       "Wrote the retry logic and its tests", 85, 9000},
      {"2026-03-10T16:00:00+00:00", "2026-03-10T17:00:00+00:00", "Code review for Ana", "Two pull requests", 50, 3000},
      {"2026-03-10T17:00:00+00:00", "2026-03-10T18:00:00+00:00", "Away from the desk", "", 95, 0, "Idle"},
  };
}

// Thirty weekly team meetings make "meeting" a common calendar word.
inline std::vector<CorpusEvent> labelled_events() {
  std::vector<CorpusEvent> out = {
      {"dentist", "Dentist check-up", "2026-03-20T08:30:00+00:00", "Smile Clinic"},
      {"falcon-review", "Falcon design review", "2026-03-18T14:00:00+00:00"},
      {"budget-review", "Budget review with finance", "2026-03-16T10:00:00+00:00"},
      {"thursday-lunch", "Lunch with Priya", "2026-03-12T12:30:00+00:00", "Canteen"},
      {"thursday-call", "Vendor call", "2026-03-12T15:00:00+00:00"},
  };
  for (int week = 0; week < 30; ++week) {
    const auto monday = std::chrono::sys_days{std::chrono::year{2026} / 1 / 5} + std::chrono::days{7 * week};
    out.push_back({"team-" + std::to_string(week), "Team meeting", base::format_date(monday) + "T09:00:00+00:00"});
  }
  return out;
}

// A question about a span, or about a calendar word when it names no span, and the title of
// the card or event a time-window retriever must bring within the first `within`.
struct WindowQuestion {
  std::string question;
  std::optional<std::string> min_timestamp, max_timestamp;  // neither: the calendar keyword probe
  std::string expected_title;
  std::size_t within;
};

inline std::vector<WindowQuestion> window_questions() {
  return {
      {"What did I work on Tuesday afternoon?", "2026-03-10T12:00:00+00:00", "2026-03-10T18:00:00+00:00",
       "Falcon API client", 1},
      {"What kept me busy on Monday and Tuesday?", "2026-03-09T00:00:00+00:00", "2026-03-11T00:00:00+00:00",
       "Falcon API client", 1},
      {"What was I doing Monday morning?", "2026-03-09T06:00:00+00:00", "2026-03-09T12:00:00+00:00",
       "Quarterly numbers for the board", 1},
      {"What was on my calendar on Thursday?", "2026-03-12T00:00:00+00:00", "2026-03-13T00:00:00+00:00",
       "Lunch with Priya", 2},
      {"When is my meeting with the dentist?", std::nullopt, std::nullopt, "Dentist check-up", 1},
      {"When do we review the Falcon design?", std::nullopt, std::nullopt, "Falcon design review", 2},
  };
}

}  // namespace vantlecor::retrieval::ranking
