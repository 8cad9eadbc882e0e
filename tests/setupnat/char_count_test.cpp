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

}  // namespace
