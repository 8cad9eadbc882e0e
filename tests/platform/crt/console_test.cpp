/*
 * Drives the text console through its public calls and checks what they leave behind: character
 * and attribute cells in video memory, cursor bytes in the BIOS data area, tones, and captured
 * standard output where the terminal mirror matters. The fixture starts its tests on a screen of
 * dots, so both written and cleared cells stand out. Window and cursor coordinates count from 1,
 * while cell() and the BIOS bytes count from 0. The final test goes without the fixture, because
 * it needs a console whose attribute has not been set yet.
 */
#include <gtest/gtest.h>

#include "platform/crt/console_screen.h"
#include "platform/crt/crt.h"
#include "screen_picture.h"
#include "tests/support/test_machine.h"

namespace {

using crt_test::attr_rows;
using crt_test::text_rows;
using Picture = std::vector<std::string>;

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = testing_support::make_machine();
    // Keeps the fill below off standard output; the tests that switch the mirror on switch it off
    // again before they end.
    crt::set_terminal_mirror(false);
    // A known screen: every cell '.', attribute 07h.
    crt::window(1, 1, 80, 25);
    crt::textattr(0x07);
    // Stops one short of the window's last cell, so the fill cannot run into the wrap and scroll
    // at the end of the bottom row.
    for (int i = 0; i < 80 * 25 - 1; ++i)
      crt::putch('.');
    crt::gotoxy(1, 1);
  }
  std::unique_ptr<pc::Machine> machine_;
  // An attribute missing from this legend shows as '?' in attr_rows, so an unexpected colour fails
  // the comparison instead of passing for a known one.
  const std::map<uint8_t, char> legend_{{0x07, '.'}, {0x0F, 'W'}, {0x1E, 'Y'}};
};

// Window position 3,4 is screen column 9+3-1 = 11 and row 8+4-1 = 11, which is the fourth
// character of the picture's second row. Twelve characters later the cursor is at window column
// 3+12 = 15. Setting colour 15 over attribute 07h gives 0Fh, the legend's 'W'.
TEST_F(ConsoleTest, WindowGotoxyAndColourLandAsCells) {
  crt::window(9, 8, 79, 13);
  crt::gotoxy(3, 4);
  crt::textcolor(15);
  crt::cputs("STATUS: Dial");
  EXPECT_EQ(text_rows(10, 8, 12, 24), (Picture{
                                          ".................",
                                          "...STATUS: Dial..",
                                          ".................",
                                      }));
  EXPECT_EQ(attr_rows(10, 8, 12, 24, legend_), (Picture{
                                                   ".................",
                                                   "...WWWWWWWWWWWW..",
                                                   ".................",
                                               }));
  EXPECT_EQ(crt::wherex(), 15);
  EXPECT_EQ(crt::wherey(), 4);
}

TEST_F(ConsoleTest, CursorIsKeptInTheBiosDataArea) {
  crt::window(9, 8, 79, 13);
  EXPECT_EQ(pc::peekb(0x40, 0x50), 8);  // a new window puts the cursor at its top left
  EXPECT_EQ(pc::peekb(0x40, 0x51), 7);
  crt::gotoxy(3, 4);
  EXPECT_EQ(pc::peekb(0x40, 0x50), 10);
  EXPECT_EQ(pc::peekb(0x40, 0x51), 10);
  // The console starts from wherever other code put the cursor.
  pc::pokeb(0x40, 0x50, 20);
  pc::pokeb(0x40, 0x51, 9);
  // The poked bytes are screen positions counted from 0: column 20 is screen column 21, or 21-9+1
  // = 13 in the window, and row 9 is screen row 10, or 10-8+1 = 3.
  EXPECT_EQ(crt::wherex(), 13);
  EXPECT_EQ(crt::wherey(), 3);
}

// The cursor is at screen column 8, row 3, so five cells up to column 12 are blanked in the
// current attribute. Columns 13 and 14 lie outside the window and keep their dots.
TEST_F(ConsoleTest, ClreolClearsToTheWindowsRightEdgeOnly) {
  crt::window(5, 2, 12, 4);
  crt::gotoxy(4, 2);
  crt::textattr(0x1E);
  crt::clreol();
  EXPECT_EQ(text_rows(2, 1, 4, 14), (Picture{
                                        "..............",
                                        ".......     ..",
                                        "..............",
                                    }));
  EXPECT_EQ(attr_rows(2, 1, 4, 14, legend_), (Picture{
                                                 "..............",
                                                 ".......YYYYY..",
                                                 "..............",
                                             }));
  EXPECT_EQ(crt::wherex(), 4);  // clearing leaves the cursor where it was
}

// The window holds 5 by 3 = 15 cells and 18 characters are written, so it scrolls once: ABCDE is
// lost and PQR begins the last row, with the cursor at column 4.
TEST_F(ConsoleTest, OutputWrapsAndScrollsInsideTheWindow) {
  crt::window(3, 2, 7, 4);
  crt::textcolor(15);
  crt::cputs("ABCDEFGHIJKLMNOPQR");
  EXPECT_EQ(text_rows(1, 1, 5, 9), (Picture{
                                       ".........",
                                       "..FGHIJ..",
                                       "..KLMNO..",
                                       "..PQR  ..",
                                       ".........",
                                   }));
  // The row scrolled in is blank in the current attribute.
  EXPECT_EQ(attr_rows(1, 1, 5, 9, legend_), (Picture{
                                                ".........",
                                                "..WWWWW..",
                                                "..WWWWW..",
                                                "..WWWWW..",
                                                ".........",
                                            }));
  EXPECT_EQ(crt::wherex(), 4);
  EXPECT_EQ(crt::wherey(), 3);
}

TEST_F(ConsoleTest, CarriageReturnAndLineFeedMoveWithinTheWindow) {
  crt::window(3, 2, 10, 5);
  // A line feed alone keeps the column, so E lands under the dot after CD. The backspace only
  // moves the cursor back, and F then overwrites the 7.
  crt::cprintf("AB\r\nCD\nE%d\bF", 7);
  EXPECT_EQ(text_rows(2, 3, 5, 10), (Picture{
                                        "AB......",
                                        "CD......",
                                        "..EF....",
                                        "........",
                                    }));
}

TEST_F(ConsoleTest, LineFeedOnTheLastRowScrolls) {
  crt::window(1, 1, 4, 2);
  crt::cputs("ab\r\ncd\r\n");
  // The dots after "cd" are old cells that scrolled up along with it; the fifth column is outside
  // the window and does not move.
  EXPECT_EQ(text_rows(1, 1, 2, 5), (Picture{"cd...", "    ."}));
  EXPECT_EQ(crt::wherey(), 2);
}

TEST_F(ConsoleTest, ClrscrBlanksTheWindowAndHomesTheCursor) {
  crt::window(2, 2, 4, 3);
  crt::gotoxy(2, 2);
  crt::clrscr();
  EXPECT_EQ(text_rows(1, 1, 4, 5), (Picture{".....", ".   .", ".   .", "....."}));
  EXPECT_EQ(crt::wherex(), 1);
  EXPECT_EQ(crt::wherey(), 1);
}

// The refused windows have a left edge of 0, a right edge of 81, and a left edge beyond the right.
// Neither they nor the refused cursor moves may disturb the earlier state, so Z still lands at
// window position 2,2, which is screen column 11, row 6.
TEST_F(ConsoleTest, OutOfRangeWindowAndGotoxyAreIgnored) {
  crt::window(10, 5, 20, 8);
  crt::gotoxy(2, 2);
  crt::window(0, 1, 20, 8);
  crt::window(10, 5, 81, 8);
  crt::window(20, 5, 10, 8);
  crt::gotoxy(12, 1);  // the window is 11 wide
  crt::gotoxy(1, 5);   // and 4 high
  crt::putch('Z');
  EXPECT_EQ(text_rows(6, 10, 6, 12), (Picture{".Z."}));
}

// The width changes without a call to the console, so the window has to be held against the screen
// when it is used, not just when it is set. Column 40 of the old window would be screen column 80,
// beyond the new width.
TEST_F(ConsoleTest, WindowLargerThanANewSmallerScreenFallsBackToTheWholeScreen) {
  crt::window(41, 1, 80, 25);
  pc::poke(0x40, 0x4A, 40);  // a 40-column mode was set since
  crt::gotoxy(40, 1);
  crt::putch('E');
  EXPECT_EQ(crt_test::cell(0, 39)[0], 'E');  // row 0, column 40 of an 80-column layout
}

TEST_F(ConsoleTest, BellRingsThroughTheBiosAndWritesNoCell) {
  crt::cputs("a\ab");
  EXPECT_EQ(text_rows(1, 1, 1, 3), (Picture{"ab."}));
  ASSERT_EQ(machine_->tones().size(), 1u);
  EXPECT_GT(machine_->tones()[0].end_ns, machine_->tones()[0].start_ns);
}

// Yellow on blue is 1 << 4 | 14 = 1Eh. The second textcolor replaces the foreground and sets the
// blink bit but keeps the background, giving 80h | 10h | 0Fh = 9Fh.
TEST_F(ConsoleTest, ColourSettersCombineIntoTheAttribute) {
  crt::textattr(0);
  crt::textcolor(crt::kYellow);
  crt::textbackground(crt::kBlue);
  crt::putch('x');
  EXPECT_EQ(crt_test::cell(0, 0)[1], 0x1E);
  crt::textcolor(crt::kWhite | crt::kBlink);
  crt::putch('y');
  EXPECT_EQ(crt_test::cell(0, 1)[1], 0x9F);
}

TEST_F(ConsoleTest, TerminalShowsCellsInUnicodeAndColour) {
  crt::set_terminal_mirror(true);
  testing::internal::CaptureStdout();
  crt::gotoxy(5, 3);
  crt::textattr(0x1F);
  // These are the double-line corner and bar of code page 437, which the terminal has to receive
  // as Unicode characters.
  crt::cputs("\xC9\xCD");
  std::string shown = testing::internal::GetCapturedStdout();
  crt::set_terminal_mirror(false);
  // Bright white on blue at row 3, column 5, and the cursor left after it.
  EXPECT_NE(shown.find("\x1b[3;5H\x1b[0;97;44m╔═"), std::string::npos) << shown;
  EXPECT_EQ(shown.substr(shown.size() - 6), "\x1b[3;7H");
}

// When the program ends, what the shell writes next goes on the line below
// the lowest row that shows anything (a character, or a coloured blank),
// wherever the console's cursor was; below an empty picture, at its top.
TEST_F(ConsoleTest, AtTheEndTheTerminalsCursorGoesBelowWhatWasDrawn) {
  crt::clrscr();  // blanks, grey on black
  crt::set_terminal_mirror(true);
  testing::internal::CaptureStdout();
  crt::detail::leave_terminal();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "nothing was drawn";
  testing::internal::CaptureStdout();
  // With the mirror on, clearing does reach the terminal, so leaving now resets the colours and
  // goes to the top. Only the tail of the output is compared, as the clearing itself comes before
  // it.
  crt::clrscr();
  crt::detail::leave_terminal();
  const std::string top = "\x1b[0m\x1b[1;1H";
  std::string empty = testing::internal::GetCapturedStdout();
  EXPECT_EQ(empty.substr(empty.size() - top.size()), top);
  testing::internal::CaptureStdout();
  crt::gotoxy(9, 8);
  crt::cputs("box");
  // The blue blank on row 12 lies below the text on row 8, so it decides where the output ends.
  // The cursor then moves up to row 3 to show that its position plays no part.
  crt::gotoxy(1, 12);
  crt::textattr(0x10);
  crt::putch(' ');
  crt::gotoxy(5, 3);
  crt::detail::leave_terminal();
  std::string shown = testing::internal::GetCapturedStdout();
  crt::set_terminal_mirror(false);
  const std::string below = "\x1b[0m\x1b[12;1H\n";
  EXPECT_EQ(shown.substr(shown.size() - below.size()), below);
}

TEST_F(ConsoleTest, NothingReachesStandardOutputWithoutTheMirror) {
  testing::internal::CaptureStdout();
  crt::cputs("quiet");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace

namespace {

TEST(ConsoleStartTest, ConsoleStartsWithTheAttributeUnderTheCursor) {
  auto m = testing_support::make_machine();
  crt::set_terminal_mirror(false);
  pc::pokeb(0x40, 0x50, 4);
  pc::pokeb(0x40, 0x51, 2);
  // Offset of the attribute byte at row 2, column 4: two bytes a cell, the attribute second. It is
  // poked before the first colour call, so that textcolor finds 1Eh and changes just its
  // foreground to 15, giving 1Fh.
  pc::pokeb(pc::kColourVideoSeg, (2 * 80 + 4) * 2 + 1, 0x1E);
  crt::textcolor(crt::kWhite);
  crt::putch('S');
  EXPECT_EQ(crt_test::cell(2, 4)[0], 'S');
  EXPECT_EQ(crt_test::cell(2, 4)[1], 0x1F);  // the background found stays
}

}  // namespace
