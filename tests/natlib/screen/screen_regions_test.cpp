/*
 * The tests run SAVEVIDEO, RESTVIDEO and VSCROLL by name on an emulated text screen and compare
 * the resulting cells. Except for the fifty-row case, they start from the letter pattern in
 * attribute 07h, so a letter tells its column and a changed cell stands out. Corners are given as
 * top, left, bottom, right, counted from zero and inclusive, and an image takes two bytes per
 * cell. SAVEVIDEO therefore serves both as a subject and as the probe that shows what the other
 * natives left behind.
 */
#include <gtest/gtest.h>

#include "tests/natlib/screen/screen_support.h"

namespace {

using namespace screen_test;

// Cells of a saved image as text: the characters, then the attributes.
std::string image_chars(const Value& v) {
  std::string s;
  for (size_t i = 0; i < v.text.size(); i += 2)
    s += v.text[i];
  return s;
}

class Regions : public ScreenTest {
 protected:
  // The base class builds its machine as a member, so one exists by the time the pattern is
  // written.
  void SetUp() override { patterned_screen(); }
  // A copy of an image in conventional memory, given as a far address number.
  Value far_copy(const std::string& bytes) { return N(static_cast<double>(far_text(bytes))); }
};

TEST_F(Regions, SaveGivesTheCellsRowByRowCharacterThenAttribute) {
  // Rows 5 to 7 by columns 10 to 19 are 3 x 10 cells, so 60 bytes; column 10 holds "k".
  Value v = call("SAVEVIDEO", {N(5), N(10), N(7), N(19)});
  ASSERT_EQ(v.text.size(), 60u);
  EXPECT_EQ(image_chars(v), "klmnopqrstklmnopqrstklmnopqrst");
  EXPECT_EQ(v.text[1], '\x07');
  // Corners given in the opposite order name the same region.
  EXPECT_EQ(call("SAVEVIDEO", {N(7), N(19), N(5), N(10)}), v);
}

TEST_F(Regions, SaveClampsAndDefaultsItsCorners) {
  struct Case {
    std::vector<Arg> args;
    size_t bytes;
  };
  // Fewer than two numbers mean the whole page. Two are the bottom right corner of a region from
  // 0,0: rows 0 to 3 by columns 0 to 4 are 20 cells, 40 bytes. Corners past the page are pulled
  // in, so 20,70 to 40,99 becomes 5 rows of 10 cells, and all negative ones leave the single cell
  // 0,0.
  const Case cases[] = {
      {{}, 4000},
      {{N(3)}, 4000},
      {{N(3), N(4)}, 40},
      {{N(20), N(70), N(40), N(99)}, 100},
      {{N(-3), N(-3), N(-1), N(-9)}, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(call("SAVEVIDEO", c.args).text.size(), c.bytes);
  EXPECT_EQ(image_chars(call("SAVEVIDEO", {N(3), N(4)})), "abcdeabcdeabcdeabcde");
}

TEST(RegionsOnVga, FullSaveOfFiftyRowsIs8000Bytes) {
  auto m = machine_with("adapter = vga\nrows = 50");
  EXPECT_EQ(call("SAVEVIDEO").text.size(), 8000u);
}

TEST_F(Regions, SaveFromAFullScreenImageGivesWhatTheScreenHeldThen) {
  Value before = call("SAVEVIDEO", {N(5), N(10), N(7), N(19)});
  Value full = call("SAVEVIDEO");
  // Once the screen is blank, the letters can only come from the source image.
  call("CLS");
  EXPECT_EQ(call("SAVEVIDEO", {N(5), N(10), N(7), N(19), full}), before);
  EXPECT_EQ(call("SAVEVIDEO", {N(5), N(10), N(7), N(19), far_copy(full.text)}), before);
}

TEST_F(Regions, SaveFromAShortSourceTextReadsNoFurtherThanItsEnd) {
  // Row 0 of the source holds one cell; the rest of the region is zeros.
  Value v = call("SAVEVIDEO", {N(0), N(0), N(1), N(1), T("ab")});
  // The explicit length keeps the zeros, since a string built from the bare literal would end at
  // the first NUL.
  EXPECT_EQ(v.text, std::string("ab\0\0\0\0\0\0", 8));
}

TEST_F(Regions, RestoreOfAFullSavePutsTheScreenBack) {
  Value full = call("SAVEVIDEO");
  call("CLS", {N(0x1F), T("#")});
  call("RESTVIDEO", {full});
  EXPECT_EQ(call("SAVEVIDEO"), full);
}

TEST_F(Regions, RestoreWritesTheRegionAndNothingElse) {
  Value image = T(std::string(60, '\x2A'));  // "*" in attribute 2Ah
  call("RESTVIDEO", {N(5), N(10), N(7), N(19), image});
  // The picture is one row and two columns wider than the region on each side, to show a write
  // that strays.
  EXPECT_EQ(chars(4, 8, 8, 21), (Rows{"ijklmnopqrstuv", "ij**********uv", "ij**********uv",
                                      "ij**********uv", "ijklmnopqrstuv"}));
  EXPECT_EQ(attrs(5, 9, 5, 20, {{'.', 0x07}, {'*', 0x2A}}), (Rows{".**********."}));
}

TEST_F(Regions, RestoreWithoutAnImageWritesNothing) {
  Value before = call("SAVEVIDEO");
  call("RESTVIDEO", {N(5), N(10), N(7), N(19)});
  call("RESTVIDEO", {N(5), N(10), N(7), N(19), L(true)});
  call("RESTVIDEO");
  EXPECT_EQ(call("SAVEVIDEO"), before);
}

TEST_F(Regions, RestoreOfAShortImageWritesOnlyTheWholeCellsItHolds) {
  // The literal is split because a hex escape takes all hex digits after it: "\x1EB" would be one
  // character. The lone "C" has no attribute byte and is half a cell.
  call("RESTVIDEO", {N(0), N(0), N(1), N(1),
                     T("A\x1E"
                       "B\x1E"
                       "C")});
  EXPECT_EQ(chars(0, 0, 1, 2), (Rows{"ABc", "abc"}));
  EXPECT_EQ(attrs(0, 0, 1, 1, {{'.', 0x07}, {'y', 0x1E}}), (Rows{"yy", ".."}));
}

TEST_F(Regions, RestoreFromAFarAddress) {
  call("RESTVIDEO", {N(1), N(1), N(1), N(3), far_copy("X\x70Y\x70Z\x70")});
  EXPECT_EQ(chars(1, 0, 1, 4), (Rows{"aXYZe"}));
}

TEST_F(Regions, ScrollMovesRowsAndFillsTheRowsLeft) {
  const pc::AttrLegend legend = {{'.', 0x07}, {'W', 0x1F}, {'y', 0x1E}};
  call("PRINT", {N(0), N(0), T("top")});
  call("PRINT", {N(24), N(0), T("bottom"), N(0x1E)});
  // A positive count moves rows up: "top" leaves the page and "bottom" goes from row 24 to row 23.
  call("VSCROLL", {N(0), N(0), N(24), N(79), N(1)});
  EXPECT_EQ(chars(22, 0, 24, 5), (Rows{"abcdef", "bottom", "      "}));
  EXPECT_EQ(attrs(23, 0, 24, 6, legend), (Rows{"yyyyyy.", "......."}));
  EXPECT_EQ(chars(0, 0, 0, 2), (Rows{"abc"}));
  call("VSCROLL", {N(0), N(0), N(24), N(79), N(-1), N(31)});
  EXPECT_EQ(chars(0, 0, 1, 2), (Rows{"   ", "abc"}));
  EXPECT_EQ(attrs(0, 0, 1, 79, legend), (Rows{std::string(80, 'W'), std::string(80, '.')}));
  EXPECT_EQ(chars(24, 0, 24, 5), (Rows{"bottom"}));
  EXPECT_EQ(attrs(24, 0, 24, 6, legend), (Rows{"yyyyyy."}));
}

TEST_F(Regions, ScrollByTheWholeHeightOrByZeroClearsTheRegion) {
  for (int lines : {3, 0, -7}) {
    // The pass before blanked the region, so each count needs a new pattern.
    patterned_screen();
    call("VSCROLL", {N(5), N(10), N(7), N(19), N(lines)});
    EXPECT_EQ(chars(4, 9, 8, 20), (Rows{"jklmnopqrstu", "j          u", "j          u",
                                        "j          u", "jklmnopqrstu"}));
  }
}

TEST_F(Regions, ScrollDownWithAFillTextUsesItsFirstCharacter) {
  call("PRINT", {N(5), N(10), T("FIRST")});
  call("VSCROLL", {N(5), N(10), N(7), N(19), N(-2), N(112), T("%$")});
  EXPECT_EQ(chars(5, 9, 7, 20), (Rows{"j%%%%%%%%%%u", "j%%%%%%%%%%u", "jFIRSTpqrstu"}));
  EXPECT_EQ(attrs(5, 9, 7, 20, {{'.', 0x07}, {'r', 0x70}}),
            (Rows{".rrrrrrrrrr.", ".rrrrrrrrrr.", "............"}));
}

}  // namespace
