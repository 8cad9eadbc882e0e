#include "comm/strmatch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds `input` to the match of `text`; the 1-based positions at which it
// reported a completed match, as a string like "8" or "2,4".
std::string matches(const std::string& input, const char* text, int16_t* ix) {
  std::string at;
  for (size_t i = 0; i < input.size(); ++i)
    if (strmatch(static_cast<unsigned char>(input[i]), text, ix)) {
      if (!at.empty()) at += ',';
      at += std::to_string(i + 1);
    }
  return at;
}

TEST(Strmatch, ReportsTheCharacterThatCompletesTheText) {
  struct Case {
    const char* input;
    const char* text;
    const char* at;
  } cases[] = {
      {"xx+READYyy", "+READY", "8"},
      {"++READY", "+READY", "7"},  // the second "+" restarts the match
      {"AAAB", "AAB", ""},         // no looking back for a shorter match
      {"OKOK", "OK", "2,4"},
      {"+ready", "+READY", ""},  // case counts
      {"CONNECT 2400\r", "CONNECT 2400", "12"},
  };
  for (const Case& c : cases) {
    int16_t ix = 0;
    EXPECT_EQ(matches(c.input, c.text, &ix), c.at) << c.input << " / " << c.text;
  }
}

TEST(Strmatch, StateWordIsZeroAfterAMatch) {
  int16_t ix = 0;
  EXPECT_EQ(matches("xx+READY", "+READY", &ix), "8");
  EXPECT_EQ(ix, 0);
  matches("+RE", "+READY", &ix);
  EXPECT_EQ(ix, 3);
}

TEST(Strmatch, ComparesEightBitValues) {
  int16_t ix = 0;
  const char text[] = {'\xE9', 'A', 0};
  EXPECT_EQ(strmatch(0xE9, text, &ix), 0);
  EXPECT_EQ(strmatch('A', text, &ix), 1);
}

TEST(Strmatch, EmptyOrNullTextNeverMatchesAndLeavesTheWord) {
  int16_t ix = 3;
  EXPECT_EQ(strmatch('A', "", &ix), 0);
  EXPECT_EQ(strmatch(0, nullptr, &ix), 0);
  EXPECT_EQ(ix, 3);
}

TEST(Strmatch, StateWordOutsideTheTextStartsOver) {
  for (int16_t bad : {int16_t{-4}, int16_t{2}, int16_t{500}}) {
    int16_t ix = bad;
    EXPECT_EQ(strmatch('O', "OK", &ix), 0);
    EXPECT_EQ(ix, 1);
    EXPECT_EQ(strmatch('K', "OK", &ix), 1);
  }
}

}  // namespace
