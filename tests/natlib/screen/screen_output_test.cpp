/*
 * Clears, prints and sets the cursor on an emulated 80 by 25 text screen, then compares
 * characters, attributes and raw words of video memory with the expected picture. The writers
 * share a screen state that holds the active page's offset and its last cell, and much of the
 * testing is about staying within those limits. Words just outside the page are therefore read as
 * well, since a stray write would not show on the screen. Cursor tests look at the recorded BIOS
 * calls and the BIOS data area instead.
 */
#include <gtest/gtest.h>

#include "natlib/screen_state.h"
#include "platform/video/video.h"
#include "tests/natlib/screen/screen_support.h"

namespace {

using namespace screen_test;

class ScreenOutput : public ScreenTest {};

TEST_F(ScreenOutput, ClsFillsWithBlankOrOneCharacterInTheAttributeGiven) {
  struct Case {
    std::vector<Arg> args;
    const char* ch;
    uint8_t attr;
  };
  // With a single fill character, -1 is taken as a plain byte and gives 0xFF, unlike the
  // two-character fill in the next test. An empty text or a number as the fill leaves the blank.
  const Case cases[] = {
      {{}, " ", 0x07},
      {{N(31)}, " ", 0x1F},
      {{N(-1)}, " ", 0xFF},
      {{N(7), T("*")}, "*", 0x07},
      {{N(7), T("")}, " ", 0x07},
      {{N(0x4E), N(5)}, " ", 0x4E},
  };
  for (const Case& c : cases) {
    // The screen is filled with a pattern first, so that a cell CLS missed would show.
    patterned_screen();
    call("CLS", c.args);
    std::string row;
    for (int i = 0; i < 80; ++i)
      row += c.ch;
    EXPECT_EQ(chars(0, 0, 24, 79), Rows(25, row));
    EXPECT_EQ(attrs(0, 0, 24, 79, {{'a', c.attr}}), Rows(25, std::string(80, 'a')));
  }
}

TEST_F(ScreenOutput, ClsWithATwoCharacterFillAndAttributeMinusOneUsesTheNormalAttribute) {
  call("CLS", {N(-1), T("-=")});
  EXPECT_EQ(chars(0, 0, 0, 5), (Rows{"-=-=-="}));
  EXPECT_EQ(attrs(24, 74, 24, 79, {{'.', 0x07}}), (Rows{"......"}));
}

TEST_F(ScreenOutput, ClsWithAThreeCharacterFillCutsTheLastRepetition) {
  // A marker in the word right behind the 4,000 bytes of the page. The third repetition character
  // that no longer fits would land here.
  pc::poke(0xB800, 4000, 0x0E2A);
  call("CLS", {N(112), T("xyz")});
  // 2000 cells: 666 repetitions up to cell 1997, then "xy" in the last two.
  EXPECT_EQ(chars(0, 0, 1, 4), (Rows{"xyzxy", "zxyzx"}));
  // The pattern runs on across rows instead of restarting: column 73 of row 24 is cell 1,993,
  // which leaves 1 when divided by 3, so it holds y.
  EXPECT_EQ(chars(24, 73, 24, 79), (Rows{"yzxyzxy"}));
  EXPECT_EQ(attrs(24, 77, 24, 79, {{'r', 0x70}}), (Rows{"rrr"}));
  EXPECT_EQ(pc::peek(0xB800, 4000), 0x0E2A);
}

TEST_F(ScreenOutput, PrintRunsOnIntoTheNextRowAndStopsAtThePageEnd) {
  call("CLS", {N(7), T(".")});
  call("PRINT", {N(0), N(75), T("Hello World")});
  EXPECT_EQ(chars(0, 72, 0, 79), (Rows{"...Hello"}));
  EXPECT_EQ(chars(1, 0, 1, 7), (Rows{" World.."}));
  call("PRINT", {N(24), N(75), T("Hello World"), N(0x1E)});
  EXPECT_EQ(chars(24, 72, 24, 79), (Rows{"...Hello"}));
  EXPECT_EQ(attrs(24, 74, 24, 79, {{'.', 0x07}, {'y', 0x1E}}), (Rows{".yyyyy"}));
  // Five letters fill the last row from column 75. The sixth would go to offset 4,000, behind the
  // page, and must be dropped rather than wrapped or scrolled.
  EXPECT_EQ(pc::peek(0xB800, 4000), 0);
}

TEST_F(ScreenOutput, PrintFieldsCutAndPad) {
  struct Case {
    std::vector<Arg> args;
    const char* row;
  };
  // After the attribute come the field width and a start position counted from 1: width 4 from
  // position 3 of abcdef gives cdef. A short text is padded with blanks, and a start past its end
  // or a value that is not text leaves a field of blanks. Width 0, a seventh argument of 0, a
  // missing text or row 30 write nothing. Carriage return, line feed and tab are drawn as their
  // glyphs, not obeyed.
  const Case cases[] = {
      {{N(2), N(0), T("abcdef"), N(7), N(3)}, "abc....."},
      {{N(2), N(0), T("abcdef"), N(7), N(4), N(3)}, "cdef...."},
      {{N(2), N(0), T("ab"), N(7), N(4)}, "ab  ...."},
      {{N(2), N(0), T("ab"), N(7), N(4), N(9)}, "    ...."},
      {{N(2), N(0), T("ab"), N(7), N(0)}, "........"},
      {{N(2), N(0), N(5), N(7), N(3)}, "   ....."},
      {{N(2), N(0), T("abcdef"), N(-5)}, "abcdef.."},
      {{N(2), N(0), T("abcdef"), N(7), N(3), N(1), N(0)}, "........"},
      {{N(2), N(0)}, "........"},
      {{N(30), N(0), T("abcdef")}, "........"},
      {{N(2), N(0), T("a\r\n\tb")},
       "a\xe2\x99\xaa\xe2\x97\x99\xe2\x97\x8b"
       "b..."},
  };
  for (const Case& c : cases) {
    call("CLS", {N(7), T(".")});
    call("PRINT", c.args);
    EXPECT_EQ(chars(2, 0, 2, 7), (Rows{c.row})) << rt::describe(c.args[2].value());
    EXPECT_EQ(attrs(2, 0, 2, 7, {{'.', 0x07}}), (Rows{"........"}));
  }
}

TEST_F(ScreenOutput, CursorShapeSetIsReadBack) {
  call("CSRSET", {N(6), N(7)});
  EXPECT_EQ(call("CSRTOP"), N(6));
  EXPECT_EQ(call("CSRBOT"), N(7));
  // 0x20 has to come back unmasked: it lies above the scan line numbers, in the bit that hides the
  // cursor on usual adapters.
  call("CSRSET", {N(0x20)});  // a missing bottom counts as 0
  EXPECT_EQ(call("CSRTOP"), N(0x20));
  EXPECT_EQ(call("CSRBOT"), N(0));
}

TEST(CursorOnEga, FortyThreeRowsSwitchEmulationOffForTheCallOnly) {
  struct Case {
    const char* video;
    bool emulation_off_during_call;
  };
  for (const Case& c : {Case{"adapter = ega\nrows = 43", true}, Case{"adapter = ega", false},
                        Case{"adapter = vga\nrows = 43", false}, Case{"adapter = cga", false},
                        Case{"adapter = unknown\nrows = 43", false}}) {
    SCOPED_TRACE(c.video);
    auto m = machine_with(c.video);
    // Bit 0 of this byte switches cursor emulation off when set. It is read before anything else
    // runs, so that the comparison at the end shows the byte was put back.
    uint8_t before = pc::peekb(0x40, 0x87);
    natlib::screen_init();
    // Counted after screen_init, so that a cursor call made there would not be mistaken for the
    // one from CSRSET.
    size_t calls_before = pc::video_adapter(*m).cursor_calls().size();
    call("CSRSET", {N(6), N(7)});
    const auto& calls = pc::video_adapter(*m).cursor_calls();
    ASSERT_EQ(calls.size(), calls_before + 1);
    EXPECT_EQ(calls.back().shape, 0x0607);
    // The byte as the adapter recorded it during the call. Of the five adapters tried, only the
    // EGA with 43 rows may show the bit set. The shape is top line times 256 plus bottom line,
    // 0x0607.
    EXPECT_EQ((calls.back().ega_info & 1) != 0, c.emulation_off_during_call);
    EXPECT_EQ(pc::peekb(0x40, 0x87), before);
    EXPECT_EQ(natlib::screen_state().cursor_shape, 0x0607);
  }
}

}  // namespace

namespace {

using namespace screen_test;

TEST(ActivePage, WritersAndTheCursorFollowThePageActiveAtTheFirstCall) {
  auto m = machine_with("adapter = cga");
  pc::Regs r;
  // The page has to be switched before the first use of screen(), which takes the offset from the
  // page active at that moment. The second BIOS call sets the cursor shape.
  r.ax = 0x0501;  // page 1
  pc::int86(0x10, r);
  r = {};
  r.ax = 0x0100;
  r.cx = 0x0007;
  pc::int86(0x10, r);
  EXPECT_EQ(natlib::screen().page_offset, 0x1000);
  // The last cell is 1,999 * 2 = 3,998 bytes into the page, counted from the page's own offset and
  // not from the start of video memory.
  EXPECT_EQ(natlib::screen().last_cell, 0x1000 + 3998);
  call("PRINT", {N(0), N(0), T("p1")});
  EXPECT_EQ(pc::peek(0xB800, 0x1000), 0x0770);
  EXPECT_EQ(pc::peek(0xB800, 0), 0x0720);
  EXPECT_EQ(chars(0, 0, 0, 1), (Rows{"p1"}));  // the adapter shows page 1
  call("PRINT", {N(24), N(79), T("xy")});
  // The x takes the last cell of page 1 and the y is dropped. A limit calculated for page 0 would
  // not have stopped it here.
  EXPECT_EQ(pc::peek(0xB800, 0x1000 + 4000), 0);
}

}  // namespace

namespace {

using namespace screen_test;

TEST(PrintPastThePage, RowsBeyondTheLastWriteNowhere) {
  // The row table runs on past the page to row 255; a text there starts
  // past the last cell and is not written, in the page or behind it.
  auto m = machine_with();
  call("CLS", {N(7), T(".")});
  mark_beside_page();
  for (int row : {25, 30, 255, 256}) {
    SCOPED_TRACE(row);
    call("PRINT", {N(row), N(0), T("abc")});
    // The wider field also sends padding through the limit, not just the three letters. Row 30
    // would start at 30 * 160 = 4,800, well past the last cell at 3,998.
    call("PRINT", {N(row), N(0), T("abc"), N(7), N(6)});
    EXPECT_TRUE(untouched_beside_page());
    EXPECT_EQ(chars(0, 0, 24, 79), Rows(25, std::string(80, '.')));
  }
}

TEST(PrintBeforeThePage, CharactersBeforeTheFirstCellAreCut) {
  auto m = machine_with();
  call("CLS", {N(7), T(".")});
  call("PRINT", {N(0), N(-3), T("abcdef")});
  // Row 2, column -3 is cell 157, which is row 1, column 77, so nothing is cut here: abc ends row
  // 1 and def opens row 2. From row 0 the same column lies before the page and abc is lost.
  call("PRINT", {N(2), N(-3), T("abcdef")});  // run back into the row above
  EXPECT_EQ(chars(0, 0, 0, 4), (Rows{"def.."}));
  EXPECT_EQ(chars(1, 77, 1, 79), (Rows{"abc"}));
  EXPECT_EQ(chars(2, 0, 2, 4), (Rows{"def.."}));
  // Three cells before the page is offset -6, which wraps to 0xFFFA in 16 bits. Finding 0 there
  // shows that the cut letters were not written at the top of the segment.
  EXPECT_EQ(pc::peek(0xB800, 0xFFFA), 0);
}

}  // namespace
