#include "voice_fingerprint/voice_fingerprint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantlecor::voice_fingerprint {
namespace {

// The measurements of one message: it is measured with two empty ones, which add nothing.
VoiceFingerprint measure_one(const std::string& text) {
  auto fp = measure_voice_fingerprint({text, "", ""}, false);
  EXPECT_TRUE(fp);
  return fp.value_or(VoiceFingerprint{});
}

const std::string kHeader =
    "# Voice contract (MEASURED from the user's real sent messages)\n\n"
    "These are observed facts about how this user actually writes, not style suggestions. Where they conflict "
    "with any generic style guidance elsewhere in this prompt, THESE WIN.\n\n";

TEST(VoiceFingerprint, NeedsThreeRecipientOrFiveGeneralSamples) {
  const std::vector<std::string> two(2, "hi"), three(3, "hi"), four(4, "hi"), five(5, "hi");
  EXPECT_FALSE(measure_voice_fingerprint({}, false));
  EXPECT_FALSE(measure_voice_fingerprint(two, false));
  EXPECT_TRUE(measure_voice_fingerprint(three, false));
  EXPECT_FALSE(measure_voice_fingerprint(four, true));
  const auto fp = measure_voice_fingerprint(five, true);
  ASSERT_TRUE(fp);
  EXPECT_TRUE(fp->general_fallback);
  EXPECT_EQ(fp->samples, 5u);
  EXPECT_TRUE(voice_contract_block(*fp).starts_with(
      kHeader +
      "Measured from 5 recent messages the user sent (not enough history with this recipient to be more "
      "specific):\n"));
}

TEST(VoiceFingerprint, CountsMarksEmojiAndSentenceStarts) {
  struct Case {
    const char* text;
    std::uint64_t ellipses, exclamations, emoji_messages, sentence_starts, lowercase_starts;
  };
  const Case cases[] = {
      {"...", 1, 0, 0, 0, 0},
      {"....", 1, 0, 0, 0, 0},
      {".....", 1, 0, 0, 0, 0},
      {"......", 2, 0, 0, 0, 0},
      {"wait... what... ok", 2, 0, 0, 3, 3},
      {"Yes! Yes!! no", 0, 3, 0, 3, 1},
      // Each emoji range, just inside and just outside.
      {"\u25FF", 0, 0, 0, 0, 0},
      {"\u2600", 0, 0, 1, 0, 0},
      {"\u27BF", 0, 0, 1, 0, 0},
      {"\u27C0", 0, 0, 0, 0, 0},
      {"\U0001EFFF", 0, 0, 0, 0, 0},
      {"\U0001F000", 0, 0, 1, 0, 0},
      {"\U0001F2FF", 0, 0, 1, 0, 0},
      {"\U0001F300", 0, 0, 1, 0, 0},
      {"\U0001FAFF", 0, 0, 1, 0, 0},
      {"\U0001FB00", 0, 0, 0, 0, 0},
      {"\u2600\U0001F600 twice in one message", 0, 0, 1, 0, 0},
      // Digits, punctuation and emoji start no sentence; any letter does, whatever its script.
      {"9 apples. \"Quoted\". \U0001F600 smile. - dash", 0, 0, 1, 0, 0},
      {"\u00E9lan. \u00DCber. \u03C9mega. \u0416ук", 0, 0, 0, 4, 2},
      {"hi! there? yes\nno.  \n  \u00A0later", 0, 1, 0, 5, 5},
      {"One. Two\nThree? Four", 0, 0, 0, 4, 0},
      {"\u4E2D\u6587. ok", 0, 0, 0, 2, 1},  // a letter with no case counts, as no lower-case one
  };
  for (const auto& c : cases) {
    const auto fp = measure_one(c.text);
    EXPECT_EQ(fp.ellipsis_count, c.ellipses) << c.text;
    EXPECT_EQ(fp.exclamation_count, c.exclamations) << c.text;
    EXPECT_EQ(fp.emoji_messages, c.emoji_messages) << c.text;
    EXPECT_EQ(fp.sentence_starts, c.sentence_starts) << c.text;
    EXPECT_EQ(fp.lowercase_starts, c.lowercase_starts) << c.text;
  }
}

TEST(VoiceFingerprint, ListsNeverUsedCharactersFromTenSamples) {
  std::vector<std::string> plain(9, "plain text, no dashes");
  EXPECT_TRUE(measure_voice_fingerprint(plain, false)->never_used.empty());
  plain.push_back("still plain");
  EXPECT_EQ(measure_voice_fingerprint(plain, false)->never_used,
            (std::vector<std::string>{"\u2014", "\u2013", ";", "\u201C", "\u2019"}));
  plain.back() = "it\u2019s one; the \u2013 other";
  EXPECT_EQ(measure_voice_fingerprint(plain, false)->never_used, (std::vector<std::string>{"\u2014", "\u201C"}));
}

TEST(VoiceFingerprint, SortsWordCountsAndTakesTheMedianAtHalfTheCount) {
  std::string forty = "w";
  for (int i = 1; i < 40; ++i) forty += " w";
  const std::vector<std::string> four = {"one two three four five six seven eight", "a b c", forty,
                                         "one\ttwo\u00A0three four five six seven eight nine ten eleven twelve"};
  const auto fp = measure_voice_fingerprint(four, false);
  ASSERT_TRUE(fp);
  EXPECT_EQ(fp->word_counts, (std::vector<std::uint64_t>{3, 8, 12, 40}));
  EXPECT_NE(voice_contract_block(*fp).find("usually run about 12 words."), std::string::npos);
}

TEST(VoiceFingerprint, FindsTheGreetingOfTheFirstLine) {
  struct Case {
    const char* text;
    const char* greeting;  // nullptr: none
  };
  const Case cases[] = {
      {"Hi there,\nThe build is green.", "Hi there"},
      {"Hello everyone we need to talk about the launch", nullptr},  // two ordinary words follow
      {"Hey team - quick update on the release", "Hey team -"},      // "-" has no letter or digit
      {"Hiya all", nullptr},
      {"Hi5 all", nullptr},
      {"Hi", "Hi"},
      {"HELLO WORLD!!", "HELLO WORLD"},
      {"Good morning! Here are the figures you asked for", "Good morning"},
      {"good evening all,", "good evening all"},
      {"\n \n  Dear Sam,  \nbody", "Dear Sam"},  // the first non-blank line, trimmed
      {"Body first\nHi Sam", nullptr},           // only the first line is looked at
      {"Hi Sam how are you doing", nullptr},
      {"Hi Sam Smith! Long time no see", "Hi Sam Smith"},
      {"Dear Ms. Lee, please find the report attached", "Dear Ms."},
      {"Hey, can you send the file today", "Hey"},
      {"Hi\u00A0team, the numbers are in", "Hi\u00A0team"},
      {"Hey team", "Hey team"},
      {"Hi team and all the rest of you", nullptr},
      {"Hi \u0130stanbul team", nullptr},  // lower-casing "İ" changes the byte length
      {"Hi \u212A team", nullptr},         // so does lower-casing the Kelvin sign
  };
  for (const auto& c : cases) {
    const auto fp = measure_one(c.text);
    if (c.greeting) {
      EXPECT_EQ(fp.greeting_examples, std::vector<std::string>{c.greeting}) << c.text;
      EXPECT_EQ(fp.greeting_messages, 1u) << c.text;
    } else {
      EXPECT_TRUE(fp.greeting_examples.empty()) << c.text << " gave " << fp.greeting_examples.front();
      EXPECT_EQ(fp.greeting_messages, 0u) << c.text;
    }
  }
}

TEST(VoiceFingerprint, FindsTheSignOffOfTheLastLines) {
  const std::string pad33(33, 'a'), pad34(34, 'a');
  const std::string window_in = "Done. Thanks " + pad33, window_out = "Done. Thanks " + pad34;
  struct Case {
    std::string text;
    std::string signoff;  // empty: none
  };
  const Case cases[] = {
      // A short closing line starting with a phrase, by plain prefix.
      {"Body.\nBest regards!", "Best regards"},
      {"Body.\nCheers!\n\n", "Cheers"},
      {"Body.\nThanks for everything.", "Thanks for everything"},
      {"Body.\nBestseller list attached", "Bestseller list attached"},
      {"Thanks for all the help", ""},  // five words: only the search rule, and 4 words follow
      // The closing line, then a one-word name.
      {"Body.\nThanks,\nK.", "Thanks,\nK"},
      {"Body.\r\nBest,\r\nAnn\r\n", "Best,\nAnn"},
      {"Body.\nThanks so much for everything,\nK.", ""},
      {"Thanks,\nAnn Lee", ""},  // a name of two words makes no pair
      // A phrase after the end of a sentence near the end of the line.
      {"Let me know by Friday. Thanks again!", "Thanks again"},
      {"Got it! take care, see you", "take care, see you"},
      {"Got it? Talk soon.", "Talk soon."},
      {window_in, "Thanks " + pad33},  // the phrase starts 40 bytes before the end
      {window_out, ""},
      {"I said thanks to them", ""},                       // no sentence ends before the phrase
      {"Done. Thanksgiving plans are set", ""},            // a letter right after the phrase
      {"Done. Thanks for the quick help there", ""},       // three words follow
      {"Done. Thanks... for real", "Thanks... for real"},  // ",", "." and blanks are skipped first
      {"Noted, later today. Later!", "Later"},
      {"Fine. Thanks \u0130lker for all", ""},  // lower-casing changes the byte length
      {"", ""},
  };
  for (const auto& c : cases) {
    const auto fp = measure_one(c.text);
    if (!c.signoff.empty()) {
      EXPECT_EQ(fp.signoff_examples, std::vector<std::string>{c.signoff}) << c.text;
      EXPECT_EQ(fp.signoff_messages, 1u) << c.text;
    } else {
      EXPECT_TRUE(fp.signoff_examples.empty()) << c.text << " gave " << fp.signoff_examples.front();
    }
  }
}

TEST(VoiceFingerprint, KeepsDistinctExamplesFirstSeenFirst) {
  const auto fp = measure_voice_fingerprint(
      {"Hi Ann,\nok\nThanks", "Hey,\nok\nBest", "Hi Ann,\nok\nThanks", "no greeting\nno sign-off here at all"}, false);
  ASSERT_TRUE(fp);
  EXPECT_EQ(fp->greeting_examples, (std::vector<std::string>{"Hi Ann", "Hey"}));
  EXPECT_EQ(fp->signoff_examples, (std::vector<std::string>{"Thanks", "Best"}));
  EXPECT_EQ(fp->greeting_messages, 3u);
  EXPECT_EQ(fp->signoff_messages, 3u);
}

TEST(VoiceContract, WritesEveryLineAtItsThresholds) {
  VoiceFingerprint most;  // every share at exactly 0.6, counts at their lower bounds
  most.samples = 10;
  most.sentence_starts = 10;
  most.lowercase_starts = 6;
  most.greeting_messages = 6;
  most.greeting_examples = {"Hi there", "Hey"};
  most.signoff_messages = 6;
  most.word_counts = {3, 8, 12, 40};
  most.emoji_messages = 6;
  most.ellipsis_count = 10;
  most.exclamation_count = 20;
  most.never_used = {"\u2014", ";"};

  VoiceFingerprint some;  // shares at exactly 0.2, or between 0.2 and 0.6
  some.general_fallback = true;
  some.samples = 10;
  some.sentence_starts = 10;
  some.lowercase_starts = 2;
  some.greeting_messages = 6;
  some.signoff_messages = 7;
  some.signoff_examples = {"Thanks,\nK"};
  some.word_counts = {5};
  some.emoji_messages = 2;
  some.exclamation_count = 19;

  VoiceFingerprint few;  // shares just below the thresholds
  few.samples = 9;
  few.sentence_starts = 10;
  few.lowercase_starts = 1;
  few.greeting_messages = 5;
  few.emoji_messages = 1;
  few.exclamation_count = 17;
  few.ellipsis_count = 0;

  VoiceFingerprint none = few;  // nothing lower-case, no greeting and no emoji at all
  none.lowercase_starts = 0;
  none.greeting_messages = 0;
  none.emoji_messages = 0;
  none.ellipsis_count = 8;
  none.word_counts = {1, 2, 30};

  const std::string length_12 =
      "- Their messages here usually run about 12 words. Match that economy by leaving out filler and courtesy "
      "padding, NEVER by compressing: always write the complete, natural sentences the samples show. Dense "
      "content \u2014 figures, several points \u2014 gets the extra sentences it needs; a shorthand data dump "
      "squeezed toward a word count is not their voice.\n";
  std::string length_5 = length_12, length_2 = length_12;
  length_5.replace(length_5.find("12"), 2, "5");
  length_2.replace(length_2.find("12"), 2, "2");

  EXPECT_EQ(voice_contract_block(most),
            kHeader + "Measured from 10 recent messages the user sent to THIS recipient:\n" +
                "- They start sentences lowercase. Do the same \u2014 capitalizing would not sound like them.\n"
                "- They open with a greeting, e.g. \"Hi there\".\n"
                "- They usually sign off.\n" +
                length_12 +
                "- Emoji are part of their voice here.\n"
                "- They use \"...\" as a pause, often several times in one message. It is part of their rhythm.\n"
                "- Exclamation marks are common in their writing.\n"
                "- These characters appear NOWHERE in their sent mail \u2014 never type them: \"\u2014\", \";\".\n");
  EXPECT_EQ(voice_contract_block(some),
            kHeader +
                "Measured from 10 recent messages the user sent (not enough history with this recipient to be more "
                "specific):\n"
                "- They are relaxed about capitalization; some sentences start lowercase.\n"
                "- They open with a greeting.\n"
                "- They sign off, e.g. \"Thanks,\nK\".\n" +
                length_5 +
                "- An occasional emoji is in character.\n"
                "- They never write \"...\".\n");
  EXPECT_EQ(voice_contract_block(few), kHeader + "Measured from 9 recent messages the user sent to THIS recipient:\n" +
                                           "- No sign-off. The message just ends.\n");
  EXPECT_EQ(voice_contract_block(none), kHeader + "Measured from 9 recent messages the user sent to THIS recipient:\n" +
                                            "- No greeting line. They just start talking.\n"
                                            "- No sign-off. The message just ends.\n" +
                                            length_2 + "- They don't use emoji here.\n");
}

TEST(VoiceLines, CutsTheSignatureAtItsDelimiterLine) {
  struct Case {
    const char* text;
    const char* body;
  };
  const Case cases[] = {
      {"See you soon\n-- \nSent from my phone", "See you soon"},
      {"See you soon\n--\nAnn", "See you soon"},
      {"See you soon\r\n-- \r\nAnn", "See you soon"},
      {"See you soon\n--x\nAnn", "See you soon\n--x\nAnn"},
      {"See you soon\n---\nAnn", "See you soon\n---\nAnn"},
      {"See you soon\n --\nAnn", "See you soon\n --\nAnn"},
      {"a\n-- \nb\n--\nc", "a"},  // the first delimiter ends it
      {"--\nonly a signature", ""},
      {"Body  \n\n", "Body"},
      {"Body \u00A0\n--", "Body"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(voice_lines(c.text), c.body) << c.text;
}

std::string lines_of(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

TEST(VoiceLogScan, RecognisesPastedLogOutput) {
  const std::string prose = "Just a line of prose here";
  const std::string stamp = "2024-05-01 12:00:01 started";
  struct Case {
    const char* name;
    std::string text;
    bool log;
  };
  const Case cases[] = {
      {"six timestamped lines", lines_of(std::vector<std::string>(6, stamp)), true},
      {"five log lines are never enough", lines_of(std::vector<std::string>(5, stamp)), false},
      {"blank lines do not count", lines_of({stamp, "", stamp, "  ", stamp, stamp, stamp}), false},
      {"one ERROR line in six", lines_of({prose, prose, "ERROR: disk full", prose, prose, prose}), false},
      {"two of six is a third", lines_of({prose, "ERROR: disk full", prose, "  WARN\tslow", prose, prose}), true},
      {"level word then a blank", lines_of({"INFO started", "INFO x", prose, prose, prose, prose}), true},
      {"level word then a tab", lines_of({"DEBUG\tx", "TRACE\ty", prose, prose, prose, prose}), true},
      {"WARNING reads as a level word", lines_of({"WARNING: a", "FATAL: b", prose, prose, prose, prose}), true},
      {"level word alone, or glued", lines_of({"ERROR", "ERRORS: x", "Error: y", "INFO-x", prose, prose}), false},
      {"two tabs", lines_of({"a\tb\tc", "d\te\tf", prose, prose, prose, prose}), true},
      {"one tab", lines_of({"a\tb c", "d\te f", prose, prose, prose, prose}), false},
      {"12 timestamp characters", lines_of({"12/34/56:78- x", "12/34/56:78- y", prose, prose, prose, prose}), true},
      {"11 timestamp characters", lines_of({"12/34/56:78 x", "12/34/56:78 y", prose, prose, prose, prose}), false},
      {"digits past the 40th character do not count",
       lines_of({std::string(29, 'x') + "12345678901234", std::string(29, 'y') + "12345678901234", prose, prose, prose,
                 prose}),
       false},
      {"the 40 are characters, not bytes",
       lines_of({std::string(27, 'x') + "\u00E9123456789012", std::string(27, 'x') + "\u00E9123456789012", prose, prose,
                 prose, prose}),
       true},
  };
  for (const auto& c : cases) EXPECT_EQ(voice_log_level_scan(c.text), c.log) << c.name;
}

}  // namespace
}  // namespace vantlecor::voice_fingerprint
