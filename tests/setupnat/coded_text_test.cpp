/*
 * Texts with caret codes are written to the emulated text screen, and the characters and attribute
 * bytes found there are compared with drawn rows. The screen is first filled with dots in
 * attribute 7, so a cell that was not written shows as a dot in both pictures. The value kept by
 * ENHANCED and the table of colour letters outlast a single call, and later APRINT calls use them.
 */
#include <gtest/gtest.h>

#include "setupnat/coded_text.h"
#include "tests/setupnat/setup_support.h"

namespace {

using namespace setup_test;

// Attributes missing here are drawn as ?, such as the 0x97 of a flashing cell.
const pc::AttrLegend kLegend = {{'.', 0x07}, {'B', 0x0F}, {'R', 0x70}, {'r', 0x71},
                                {'W', 0x1F}, {'u', 0x01}, {'g', 0x1E}, {'w', 0x3F}};

class CodedText : public ScreenTest {
 protected:
  void SetUp() override { setup_call("CLS", {N(7), T(".")}); }
  void aprint(std::vector<Arg> args) { setup_call("APRINT", std::move(args)); }
};

TEST_F(CodedText, EnhancedOnlyAsksWithoutAValueOrWithANegativeOne) {
  EXPECT_EQ(setup_call("ENHANCED"), N(112));
  EXPECT_EQ(setup_call("ENHANCED", {N(-1)}), N(112));
  // A call that sets a value still answers with the old one, so 31 first shows in the text below.
  EXPECT_EQ(setup_call("ENHANCED", {N(31)}), N(112));
  aprint({N(0), N(0), T("^Eab")});
  EXPECT_EQ(attrs(0, 0, 0, 2, kLegend), (Rows{"WW."}));
  EXPECT_EQ(setup_call("ENHANCED", {T("x")}), N(31));  // a text reads as 0 and is stored
  EXPECT_EQ(setup_call("ENHANCED"), N(0));
}

TEST_F(CodedText, CodesChangeTheAttributeAndTakeNoCells) {
  struct Case {
    std::vector<Arg> args;
    const char* row;
    const char* map;
  };
  // The arguments are row, column, text, attribute, width and start. A start of 4 counts shown
  // characters only: in ab^Bcdef it is d, and the skipped ^B still takes effect. ^R swaps the two
  // colours and drops the intensity bit, so 0x1F gives 0x71. An unknown code such as ^x vanishes,
  // a doubled caret writes one caret, and a lone caret at the end writes nothing.
  const Case cases[] = {
      {{N(0), N(0), T("a ^Bword^N rest")}, "a word rest.", "..BBBB......"},
      {{N(0), N(0), T("x^^y^")}, "x^y.", "...."},
      {{N(0), N(0), T("a^xb^Xc^bd")}, "abcd", "...B"},
      {{N(0), N(0), T("^Eab^Sc^Ud")}, "abcd", "RR.u"},
      {{N(0), N(0), T("a^Rb"), N(0x1F)}, "ab..", "Wr.."},
      {{N(0), N(0), T("^Bab"), N(263)}, "ab..", "...."},
      {{N(0), N(0), T("^Rab"), N(7), N(10)}, "ab        .", "RRRRRRRRRR."},
      {{N(0), N(0), T("abcdef"), N(7), N(2)}, "ab....", "......"},
      {{N(0), N(0), T("abcdef"), N(7), N(0)}, "......", "......"},
      {{N(0), N(0), T("ab^Bcdef"), N(7), N(20), N(4)}, "def       ", "BBBBBBBBBB"},
      {{N(0), N(0), T("^Fa"), N(0x17)}, "a.", "?."},
      {{N(0), N(0), T("abc"), N(7), N(3), N(1), N(0)}, "....", "...."},
      {{N(0), N(0)}, "....", "...."},
      {{N(0), N(0), N(5)}, "....", "...."},
      {{N(0), N(0), N(5), N(0x3F), N(3)}, "   .", "www."},
      {{N(30), N(0), T("abc")}, "....", "...."},
      {{N(0), N(0), T("abc"), N(-4)}, "abc.", "...."},
  };
  for (const Case& c : cases) {
    setup_call("CLS", {N(7), T(".")});
    aprint(c.args);
    int width = static_cast<int>(std::string(c.map).size());
    EXPECT_EQ(chars(0, 0, 0, width - 1), (Rows{c.row}))
        << rt::describe(c.args.size() > 2 ? c.args[2].value() : Value{});
    EXPECT_EQ(attrs(0, 0, 0, width - 1, kLegend), (Rows{c.map}))
        << rt::describe(c.args.size() > 2 ? c.args[2].value() : Value{});
  }
}

TEST_F(CodedText, FlashAndUnderlineCodesGiveTheirAttributes) {
  // Flashing sets the top bit: 0x17 + 0x80 = 0x97. The attribute of a cell is its odd byte, so
  // cell 0 has it at offset 1 and cell 1 at offset 3.
  aprint({N(0), N(0), T("^Fa^Ub"), N(0x17)});
  EXPECT_EQ(pc::peekb(0xB800, 1), 0x97);
  EXPECT_EQ(pc::peekb(0xB800, 3), 0x01);
}

TEST_F(CodedText, WritingStopsAtTheLastCellOfThePage) {
  // 80 x 25 cells of 2 bytes end at 4000, so this marks the first cell beyond the page. From
  // column 76 there is room for four characters.
  pc::poke(0xB800, 4000, 0x0E2A);
  aprint({N(24), N(76), T("abcdefgh")});
  EXPECT_EQ(chars(24, 74, 24, 79), (Rows{"..abcd"}));
  EXPECT_EQ(pc::peek(0xB800, 4000), 0x0E2A);
  aprint({N(24), N(78), T("ab"), N(7), N(6)});
  EXPECT_EQ(chars(24, 76, 24, 79), (Rows{"abab"}));
  EXPECT_EQ(pc::peek(0xB800, 4000), 0x0E2A);
}

TEST_F(CodedText, RowsBeyondTheLastWriteNowhere) {
  mark_beside_page();
  // 256 would turn into row 0 if it were cut to a byte.
  for (int row : {25, 30, 255, 256}) {
    SCOPED_TRACE(row);
    aprint({N(row), N(0), T("a^Bbc")});
    aprint({N(row), N(0), T("abc"), N(7), N(6)});
    EXPECT_TRUE(untouched_beside_page());
    EXPECT_EQ(chars(0, 0, 24, 79), Rows(25, std::string(80, '.')));
  }
}

TEST_F(CodedText, ColourLettersDefineLookUpAndFree) {
  // Define answers -1 when it succeeds and 0 when it refuses; lookup uses -1 for a letter that has
  // no colour.
  EXPECT_EQ(setupnat::colour_letter_define(far_text("g"), 0x1E), -1);
  EXPECT_EQ(setupnat::colour_letter_lookup('G'), 0x1E);
  EXPECT_EQ(setupnat::colour_letter_lookup_text(far_text("gx")), 0x1E);
  aprint({N(0), N(0), T("a^Gb")});
  EXPECT_EQ(attrs(0, 0, 0, 2, kLegend), (Rows{".g."}));
  EXPECT_EQ(setupnat::colour_letter_lookup(0), -1);
  EXPECT_EQ(setupnat::colour_letter_define(far_text(""), 0x1E), 0);
  // 24 more letters fill the 25 slots; the 26th distinct one is refused.
  const char* others = "HIJKLMOPQTVWXYZ0123456789";
  for (int i = 0; i < 24; ++i) {
    char one[2] = {others[i], 0};
    EXPECT_EQ(setupnat::colour_letter_define(far_text(one), 0x20 + i), -1) << one;
  }
  EXPECT_EQ(setupnat::colour_letter_define(far_text("!"), 0x30), 0);
  EXPECT_EQ(setupnat::colour_letter_define(far_text("g"), 0x2E), -1);  // its own slot again
  EXPECT_EQ(setupnat::colour_letter_lookup('g'), 0x2E);
  EXPECT_EQ(setupnat::colour_letter_define(far_text("g"), -1), -1);  // freed
  EXPECT_EQ(setupnat::colour_letter_lookup('g'), -1);
  // The slot that g gave up now takes the letter refused before.
  EXPECT_EQ(setupnat::colour_letter_define(far_text("!"), 0x30), -1);
}

TEST_F(CodedText, SetupLinksTheLibrarysNativesBesideItsOwn) {
  EXPECT_NE(setupnat::natives().find("BOX"), nullptr);
  EXPECT_NE(setupnat::natives().find("APRINT"), nullptr);
  EXPECT_NE(setupnat::natives().find("chrcount"), nullptr);
  EXPECT_EQ(natlib::natives().find("APRINT"), nullptr);
}

}  // namespace
