// The note buffer: admission per source, the throttling intervals, the byte cut, the cap of
// 20 entries, the drain and the clear on unmount.
#include "note_extractor/buffer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/text.h"

namespace vantlecor::note_extractor {
namespace {

using std::chrono::seconds;

std::vector<std::string> texts(const std::vector<BufferedNote>& notes) {
  std::vector<std::string> out;
  for (const auto& n : notes) out.push_back(n.text);
  return out;
}

std::string chars(std::size_t n, std::string_view ch = "a") {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += ch;
  return out;
}

TEST(NoteBuffer, AdmitsPerSourceWordByCharactersNotBytes) {
  struct Case {
    std::string_view source;
    std::string text;
    bool admitted;
  };
  const Case cases[] = {
      {kSourceScreenCapture, chars(399), false},
      {kSourceScreenCapture, chars(400), true},
      {kSourceScreenCapture, "  \n" + chars(399) + " \u3000", false},  // counted after trimming
      {kSourceScreenCapture, chars(400, "\u00e9"), true},              // 800 bytes, 400 characters
      {kSourceScreenCapture, chars(399, "\u00e9"), false},
      {kSourceDocument, chars(399), false},
      {kSourceDocument, chars(400), true},
      {kSourceMeetingTranscript, "x", true},
      {"any_other_word", "y", true},
      {kSourceChannelMessage, chars(5000), false},
      {kSourceMeetingTranscript, " \t\n\u00a0\u2028 ", false},  // white space only
      {kSourceMeetingTranscript, "", false},
  };
  for (const auto& c : cases) {
    base::ManualClock clock;
    NoteBuffer buffer(clock);
    buffer.push(c.source, c.text);
    const auto drained = buffer.drain();
    EXPECT_EQ(drained.size(), c.admitted ? 1u : 0u) << c.source << " " << c.text.size() << " bytes";
    if (c.admitted && !drained.empty()) {
      EXPECT_EQ(drained[0].source, c.source);
      EXPECT_EQ(drained[0].text, std::string(base::trim_unicode(c.text)));
    }
  }
}

TEST(NoteBuffer, ThrottledSourcesAreSpacedFromTheLastAdmittedPushOnly) {
  base::ManualClock clock;
  NoteBuffer buffer(clock);
  const std::string text = chars(400);
  buffer.push(kSourceScreenCapture, text + "1");  // admitted at t=0
  clock.advance(seconds(299));
  buffer.push(kSourceScreenCapture, text + "2");  // 299 s: refused, does not restart the interval
  buffer.push(kSourceDocument, text + "d1");      // the other source is not throttled by it
  clock.advance(seconds(1));
  buffer.push(kSourceScreenCapture, text + "3");  // 300 s after the first: admitted
  buffer.push(kSourceDocument, text + "d2");      // 1 s after d1: refused
  clock.advance(seconds(59));
  buffer.push(kSourceDocument, text + "d3");  // 60 s after d1: admitted
  buffer.push(kSourceMeetingTranscript, "m1");
  buffer.push(kSourceMeetingTranscript, "m2");   // no interval
  buffer.push(kSourceScreenCapture, chars(10));  // too short: refused, interval untouched
  EXPECT_EQ(texts(buffer.drain()),
            (std::vector<std::string>{text + "1", text + "d1", text + "3", text + "d3", "m1", "m2"}));

  // The drain leaves the admission times: a capture right after it is still refused.
  clock.advance(seconds(10));
  buffer.push(kSourceScreenCapture, text + "4");
  EXPECT_EQ(buffer.peek().count, 0u);
  clock.advance(seconds(300));
  buffer.push(kSourceScreenCapture, text + "5");
  EXPECT_EQ(texts(buffer.drain()), std::vector<std::string>{text + "5"});
}

TEST(NoteBuffer, CutsLongTextsAtACharacterBoundary) {
  base::ManualClock clock;
  NoteBuffer buffer(clock);
  const std::string ascii = chars(3000);
  buffer.push(kSourceMeetingTranscript, ascii);
  // 2047 one-byte characters, then a three-byte character straddling byte 2048.
  const std::string straddling = chars(2047) + "\u20ac" + chars(100);
  buffer.push(kSourceMeetingTranscript, straddling);
  const auto drained = buffer.drain();
  ASSERT_EQ(drained.size(), 2u);
  EXPECT_EQ(drained[0].text, ascii.substr(0, kMaxNoteBytes));
  EXPECT_EQ(drained[1].text, chars(2047));
}

TEST(NoteBuffer, KeepsTheNewestTwentyAndPeeksAtTheOldest) {
  base::ManualClock clock;
  NoteBuffer buffer(clock);
  EXPECT_EQ(buffer.peek().count, 0u);
  EXPECT_FALSE(buffer.peek().oldest_pushed_at.has_value());
  const auto start = clock.steady_now();
  for (int i = 0; i < 21; ++i) {
    buffer.push(kSourceMeetingTranscript, "note " + std::to_string(i));
    clock.advance(seconds(1));
  }
  const BufferPeek peek = buffer.peek();
  EXPECT_EQ(peek.count, kMaxBufferedNotes);
  EXPECT_EQ(peek.oldest_pushed_at, start + seconds(1));  // entry 0 was dropped
  const auto drained = buffer.drain();
  ASSERT_EQ(drained.size(), 20u);
  EXPECT_EQ(drained.front().text, "note 1");
  EXPECT_EQ(drained.back().text, "note 20");
  EXPECT_TRUE(buffer.drain().empty());
}

TEST(NoteBuffer, ClearEmptiesTheListButKeepsTheAdmissionTimes) {
  base::ManualClock clock;
  NoteBuffer buffer(clock);
  buffer.push(kSourceScreenCapture, chars(500));
  buffer.push(kSourceMeetingTranscript, "transcript");
  buffer.clear();
  EXPECT_EQ(buffer.peek().count, 0u);
  buffer.push(kSourceScreenCapture, chars(501));  // still inside the interval
  EXPECT_TRUE(buffer.drain().empty());
}

TEST(NoteBuffer, ConcurrentProducersLoseNothingUpToTheCap) {
  base::ManualClock clock;
  NoteBuffer buffer(clock);
  std::vector<std::thread> producers;
  for (int t = 0; t < 4; ++t) {
    producers.emplace_back([&buffer, t] {
      for (int i = 0; i < 5; ++i) buffer.push(kSourceMeetingTranscript, std::to_string(t * 10 + i));
    });
  }
  for (auto& p : producers) p.join();
  EXPECT_EQ(buffer.drain().size(), 20u);
}

}  // namespace
}  // namespace vantlecor::note_extractor
