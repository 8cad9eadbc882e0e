/*
 * Tests the text natives by name and the token functions directly, on a machine made new for each
 * test. The natives take and give values, so their tests compare results with worked-out texts.
 * The token functions work on far pointers, so their fixture first places the texts in the
 * machine's memory and reads results back from there. Many cases pass a missing, empty or non-text
 * argument to pin down which default applies.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "natlib/strings.h"
#include "natlib/tokens.h"
#include "platform/pc.h"
#include "tests/natlib/core/native_calls.h"
#include "tests/support/test_machine.h"

namespace {

using namespace natlib_test;

class Strings : public ::testing::Test {
 protected:
  std::unique_ptr<pc::Machine> machine = testing_support::make_machine();
};

TEST_F(Strings, ScramblingTwiceWithTheSameKeyGivesTheTextBack) {
  const std::string texts[] = {"", "a", "Credit application 42", std::string("\0\xFF\x80z", 4)};
  const std::string keys[] = {"k", "kEYONE", std::string("ab\0cd", 5)};
  for (const auto& t : texts)
    for (const auto& k : keys) {
      // The scrambled text may hold NUL bytes, so its size is compared with the original's before
      // it is turned back.
      Value once = call("ENCRYPT", {T(t), T(k)});
      ASSERT_EQ(once.text.size(), t.size());
      EXPECT_EQ(call("DECRYPT", {once, T(k)}), T(t));
    }
  Value by_default = call("ENCRYPT", {T("hello")});
  EXPECT_NE(by_default, T("hello"));
  // Both natives do the same operation: DECRYPT of plain text gives what ENCRYPT gives, and a
  // second ENCRYPT undoes the first.
  EXPECT_EQ(call("DECRYPT", {T("hello")}), by_default);
  EXPECT_EQ(call("ENCRYPT", {by_default}), T("hello"));
}

// Bytes are combined by exclusive or. For "abcab" with key "abab...", a^a and b^b give 0, c^a is
// 0x63 ^ 0x61 = 2, and the last two, a^b and b^a, give 3.
TEST_F(Strings, ScramblingCombinesEachByteWithTheKeyByteAtItsPosition) {
  // The key ends at its NUL: "ab" is the key, repeated.
  EXPECT_EQ(call("ENCRYPT", {T("abcab"), T(std::string("ab\0x", 4))}),
            T(std::string("\0\0\x02\x03\x03", 5)));
  EXPECT_EQ(call("ENCRYPT", {T("qwerty"), T("qwerty")}), T(std::string(6, '\0')));
  // An empty key or one that is not text leaves the text unchanged; the default key applies when
  // the parameter is missing.
  EXPECT_EQ(call("ENCRYPT", {T("plain"), T("")}), T("plain"));
  EXPECT_EQ(call("ENCRYPT", {T("plain"), N(5)}), T("plain"));
  EXPECT_EQ(call("ENCRYPT", {N(5)}), T(""));
}

TEST_F(Strings, WithoutAKeyTheBuildsDefaultKeyScrambles) {
  const std::string key = natlib::default_key();
  ASSERT_FALSE(key.empty());
  for (const char* t : {"abcdefgh", "a much longer text than the key"})
    EXPECT_EQ(call("ENCRYPT", {T(t)}), call("ENCRYPT", {T(t), T(key)})) << t;
}

struct ClassCase {
  const char* native;
  std::vector<Value> args;
  bool expected;
};

TEST_F(Strings, CharacterClassTestsFollowTheirCount) {
  // Without a count only the first character is tested; 0 or a negative count tests the whole
  // text, and a count past the end stops there. Empty text is false for any count. In "1\0002" the
  // octal escape takes three digits, so the text is 1, NUL, 2.
  const ClassCase cases[] = {
      {"ISNUM", {T("1x")}, true},
      {"ISNUM", {T("1x"), N(0)}, false},
      {"ISNUM", {T("12"), N(5)}, true},
      {"ISNUM", {T("")}, false},
      {"ISNUM", {T(""), N(3)}, false},
      {"ISNUM", {T("-.+"), N(0)}, true},
      {"ISNUM", {T("12a4"), N(-1)}, false},
      {"ISNUM", {T("12a4"), N(2)}, true},
      {"ISNUM", {T(std::string("1\0002", 3)), N(0)}, true},
      {"ISNUM", {N(1)}, false},
      {"ISSPACE", {T(" \t\r"), N(0)}, true},
      {"ISSPACE", {T("")}, false},
      {"ISSPACE", {T(" x")}, true},
      {"ISSPACE", {T(" x"), N(0)}, false},
      {"ISSPACE", {T("\x0B\x0C\n")}, true},
  };
  for (const ClassCase& c : cases) {
    std::vector<Arg> args(c.args.begin(), c.args.end());
    EXPECT_EQ(call(c.native, args), L(c.expected)) << c.native << " " << rt::describe(c.args[0]);
  }
}

TEST_F(Strings, LeadcharReplacesOnlyLeadingBlanks) {
  EXPECT_EQ(call("LEADCHAR", {T("  12"), T("0")}), T("0012"));
  EXPECT_EQ(call("LEADCHAR", {T("   "), T("*")}), T("***"));
  // Replacement stops at the first character that is not a blank, so the blank between a and b
  // stays.
  EXPECT_EQ(call("LEADCHAR", {T(" a b"), T("-")}), T("-a b"));
  EXPECT_EQ(call("LEADCHAR", {T("  x"), T("")}), T("  x"));
  EXPECT_EQ(call("LEADCHAR", {T("  x")}), T("  x"));
  EXPECT_EQ(call("LEADCHAR", {T("  x"), N(48)}), T("  x"));
}

TEST_F(Strings, StrcenterCentresCutsAndPads) {
  // Of the three spare cells one goes left and two right. Cutting divides the same way: "abcdef"
  // at width 3 loses one character on the left and two on the right.
  EXPECT_EQ(call("STRCENTER", {T("ab"), N(5)}), T(" ab  "));
  EXPECT_EQ(call("STRCENTER", {T("abcdef"), N(3)}), T("bcd"));
  Value wide = call("STRCENTER", {T("abc")});
  ASSERT_EQ(wide.text.size(), 80u);
  // The default width is 80, and (80 - 3) / 2 = 38 blanks come first. A width of 0 also means 80.
  EXPECT_EQ(wide.text.substr(38, 3), "abc");
  EXPECT_EQ(wide.text.find_first_not_of(' '), 38u);
  EXPECT_EQ(call("STRCENTER", {T("ab"), N(6), T("*")}), T("**ab**"));
  EXPECT_EQ(call("STRCENTER", {T("ab"), N(0)}).text.size(), 80u);
  // An empty pad text pads with NUL, while a number in its place leaves the blank.
  EXPECT_EQ(call("STRCENTER", {T("ab"), N(4), T("")}), T(std::string("\0ab\0", 4)));
  EXPECT_EQ(call("STRCENTER", {T("ab"), N(4), N(1)}), T(" ab "));
  // Four parameters: the defaults stand.
  EXPECT_EQ(call("STRCENTER", {T("ab"), N(4), T("*"), N(1)}).text.size(), 80u);
  EXPECT_EQ(call("STRCENTER", {N(1), N(3)}), T("   "));
}

TEST_F(Strings, StrcenterWithANegativeWidthGivesTheEmptyText) {
  EXPECT_EQ(call("STRCENTER", {T("ab"), N(-5)}), T(""));
  EXPECT_EQ(call("STRCENTER", {T("ab"), N(40000)}), T(""));  // read as -25536
}

TEST_F(Strings, TrimlenCountsOnlyTrailingBlanksOff) {
  EXPECT_EQ(call("TRIMLEN", {T("ab  ")}), N(2));
  // A tab is not a blank here, so it counts towards the length.
  EXPECT_EQ(call("TRIMLEN", {T("ab\t")}), N(3));
  EXPECT_EQ(call("TRIMLEN", {T("   ")}), N(0));
  EXPECT_EQ(call("TRIMLEN", {T("")}), N(0));
  EXPECT_EQ(call("TRIMLEN", {N(12)}), N(0));
}

TEST_F(Strings, IsstateKnowsTheCodesInEitherCase) {
  // Only the first two characters are compared, so "NYC" passes. In the failing list 0xD9 is 'Y'
  // with its high bit set and must not be taken for one.
  for (const char* yes : {"NY", "ny", "NYC", "wy", "Al", "DC"})
    EXPECT_EQ(call("ISSTATE", {T(yes)}), L(true)) << yes;
  for (const char* no : {"N", "", "XX", "N1", "n\xD9"})
    EXPECT_EQ(call("ISSTATE", {T(no)}), L(false)) << no;
  EXPECT_EQ(call("ISSTATE", {N(1)}), L(false));
}

class Tokens : public Strings {
 protected:
  // Lays texts one after another in a single segment, each with its NUL, and moves `next_` past
  // them. Nothing is given back, so all the texts of a test must fit in the segment's 64 KB.
  pc::FarPtr far_text(const std::string& s) {
    pc::FarPtr p = pc::make_far(0x0900, static_cast<uint16_t>(next_));
    std::memcpy(pc::host_ptr(p, s.size() + 1), s.c_str(), s.size() + 1);
    next_ += static_cast<uint32_t>(s.size()) + 1;
    return p;
  }
  uint32_t next_ = 0;
};

TEST_F(Tokens, FindGivesTheNthOrLastTokenWithItsPosition) {
  pc::FarPtr text = far_text("  one, two;three ");
  natlib::Token t2 = natlib::token_find(text, 0, 2);
  EXPECT_EQ(t2.length, 3);
  // Positions count from 1: "two" begins at index 7 of the text, so its position is 8.
  EXPECT_EQ(t2.position, 8);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(pc::host_ptr(t2.address, 3)), 3), "two");
  // An empty separator text works like the null pointer above, and -1 asks for the last token.
  natlib::Token last = natlib::token_find(text, far_text(""), -1);
  EXPECT_EQ(last.length, 5);
  EXPECT_EQ(last.position, 12);
  // There are three tokens, so 4 finds none; -2 finds none either, though `token_copy` takes any
  // negative number as the last.
  for (int16_t n : {4, 0, -2}) {
    natlib::Token none = natlib::token_find(text, 0, n);
    EXPECT_EQ(none.length, 0) << n;
    EXPECT_EQ(none.position, 0) << n;
  }
  EXPECT_EQ(natlib::token_find(0, 0, 1).length, 0);
}

TEST_F(Tokens, CopyUsesTheGivenSeparatorsAndTakesTheLastForAnyNegative) {
  pc::FarPtr text = far_text(";a b,,c d;");
  pc::FarPtr seps = far_text(" ;,");
  pc::FarPtr buf = far_text(std::string(16, 'x'));
  auto copied = [&](int16_t n) {
    natlib::token_copy(text, seps, n, buf);
    return std::string(reinterpret_cast<const char*>(pc::host_ptr(buf, 1)));
  };
  EXPECT_EQ(copied(1), "a");
  // The two commas together make no empty token, so the third is "c".
  EXPECT_EQ(copied(3), "c");
  EXPECT_EQ(copied(-7), "d");
  // A token number past the last still writes the buffer, leaving an empty text in place of the
  // "d" from the call before.
  EXPECT_EQ(copied(5), "");
}

}  // namespace
