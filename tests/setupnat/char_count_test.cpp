#include <gtest/gtest.h>

#include "tests/setupnat/setup_support.h"

namespace {

using namespace setup_test;

class CharCount : public ScreenTest {};

TEST_F(CharCount, CountsTheFirstCharacterOfItsFirstParameter) {
  struct Case {
    std::vector<Arg> args;
    double count;
  };
  const Case cases[] = {
      {{T(","), T("a,b,c,d")}, 3},
      {{T(""), T("a,b,c,d")}, 0},
      {{T(",,"), T("a,b,c,d")}, 3},
      {{T(","), T(std::string("a,b\0,c,", 7))}, 1},
      {{T(std::string("\0", 1)), T("abc")}, 0},
      {{N(44), T("a,b")}, 0},
      {{T(","), N(5)}, 0},
      {{T("a"), T("aAaA")}, 2},
      {{}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(setup_call("CHRCOUNT", c.args), N(c.count));
}

TEST_F(CharCount, FoundWhenEveryCharacterOccursSomewhere) {
  struct Case {
    std::vector<Arg> args;
    bool found;
  };
  const Case cases[] = {
      {{T("121"), T("x1y2")}, true}, {{T("A"), T("aaa")}, false},
      {{T(""), T("abc")}, false},    {{T("a"), T("")}, false},
      {{T(""), T("")}, false},       {{T("ab"), T("ba")}, true},
      {{T("abz"), T("ba")}, false},  {{N(1), T("1")}, false},
      {{T("1"), N(1)}, false},       {{}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(setup_call("CHRFOUND", c.args), L(c.found));
}

// Each character of the first text is looked for until it is found, not
// counted through the whole second text: two texts of 65,534 characters
// whose characters all come early in the second take as little time as
// short ones (a count of every occurrence took seconds).
TEST_F(CharCount, FoundLooksNoFurtherThanTheFirstOccurrence) {
  std::string chars;
  for (int i = 0; i < 65534; ++i)
    chars += static_cast<char>('a' + i % 26);
  const std::string text = chars;
  struct Case {
    std::string chars;
    std::string text;
    bool found;
  } cases[] = {
      {chars, text, true},
      {chars.substr(1) + "Z", text, false},       // one character missing, at the end
      {"Za", text.substr(0, 65533) + "Z", true},  // one found only at the very end
      {chars.substr(0, 65533) + "a", std::string(65534, 'a'), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(setup_call("CHRFOUND", {T(c.chars), T(c.text)}), L(c.found)) << c.chars.size();
}

}  // namespace
