/*
 * Draws boxes through the BOX native and compares characters and attributes of screen areas with
 * small pictures. BOX takes two corners, then optionally a frame text, an attribute, and the
 * shadow's position, attribute and characters. Frame, title and shadow settings are stored between
 * calls, so the order of calls within a test matters. The screen is first filled with dots in
 * attribute 7, which makes every cell a box did not touch visible. The tests at the end make their
 * own machines to check the drawing and blink control on particular adapters.
 */
#include <gtest/gtest.h>

#include "natlib/boxes.h"
#include "natlib/screen_state.h"
#include "platform/video/video.h"
#include "tests/natlib/screen/screen_support.h"

namespace {

using namespace screen_test;

// Letters for the attribute maps that `attrs` returns: a dot is the untouched background, W the
// box, s the shadow and t the title.
const pc::AttrLegend kLegend = {{'.', 0x07}, {'W', 0x1F}, {'s', 0x08}, {'t', 0x4E}, {'0', 0x00}};
// Frame characters run clockwise from the top left corner: corner, top, corner, right side,
// corner, bottom, corner, left side.
const std::string kDouble = "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA";

class Boxes : public ScreenTest {
 protected:
  void SetUp() override { call("CLS", {N(7), T(".")}); }
  // The shadow is on at the start, so tests that look only at the box turn it off first.
  void no_shadow() { call("SETSHADOW", {L(false)}); }
};

TEST_F(Boxes, FrameWithBlankFillInTheBoxAttribute) {
  no_shadow();
  call("BOX", {N(1), N(2), N(4), N(8), NIL(), N(0x1F)});
  const Rows picture = {"...........", "..┌─────┐..", "..│     │..",
                        "..│     │..", "..└─────┘..", "..........."};
  EXPECT_EQ(chars(0, 0, 5, 10), picture);
  EXPECT_EQ(attrs(0, 0, 2, 10, kLegend), (Rows{"...........", "..WWWWWWW..", "..WWWWWWW.."}));
  for (Value frame : {T(""), N(5)}) {  // an empty frame text, and a number, are no frame
    call("CLS", {N(7), T(".")});
    // The corners are given the other way round, bottom right first, and must give the same
    // picture.
    call("BOX", {N(4), N(8), N(1), N(2), frame, N(0x1F)});
    EXPECT_EQ(chars(0, 0, 5, 10), picture);
  }
}

TEST_F(Boxes, CornersOffTheScreenAreClamped) {
  no_shadow();
  call("BOX", {N(22), N(-4), N(99), N(3)});
  // On the 25 by 80 screen row 99 becomes 24 and column -4 becomes 0, so the box covers rows 22 to
  // 24 and columns 0 to 3.
  EXPECT_EQ(chars(21, 0, 24, 4), (Rows{".....", "┌──┐.", "│  │.", "└──┘."}));
}

TEST_F(Boxes, DegenerateBoxesDrawOnlyTheirRowsAndColumns) {
  no_shadow();
  call("BOX", {N(1), N(1), N(1), N(5)});  // one row
  call("BOX", {N(3), N(1), N(6), N(1)});  // one column
  call("BOX", {N(3), N(3), N(4), N(6)});  // two rows, no middle
  call("BOX", {N(6), N(8), N(6), N(8)});  // one cell
  // One row shows just the top edge, one column just the left side, and a single cell the top left
  // corner.
  EXPECT_EQ(chars(0, 0, 7, 9), (Rows{"..........", ".┌───┐....", "..........", ".┌.┌──┐...",
                                     ".│.└──┘...", ".│........", ".└......┌.", ".........."}));
}

TEST_F(Boxes, FrameTextSetsTheFrameForLaterBoxesAndItsNinthCharacterTheFill) {
  no_shadow();
  call("BOX", {N(0), N(0), N(2), N(4), T(kDouble)});  // eight: interior kept
  call("BOX", {N(0), N(6), N(2), N(10)});             // none: stored frame, blank fill
  call("BOX", {N(0), N(12), N(2), N(16), T(kDouble + "\xB0")});
  EXPECT_EQ(chars(0, 0, 2, 16),
            (Rows{"╔═══╗.╔═══╗.╔═══╗", "║...║.║   ║.║░░░║", "╚═══╝.╚═══╝.╚═══╝"}));
  // The three characters replace the first three of the stored frame; the sides and bottom keep
  // the double lines set earlier. The inside still shows dots because a given frame fills only
  // from its ninth character.
  call("BOX", {N(4), N(0), N(6), N(4), T("+-+")});  // three: the first three only, no fill
  EXPECT_EQ(chars(4, 0, 6, 4), (Rows{"+---+", "║...║", "╚═══╝"}));
  // This draws with the mixed frame just stored, and with a blank fill because no frame text is
  // given.
  call("BOX", {N(4), N(6), N(6), N(10), N(5)});  // a number is no frame
  EXPECT_EQ(chars(4, 6, 6, 10), (Rows{"+---+", "║   ║", "╚═══╝"}));
}

TEST_F(Boxes, TitleAlignmentsPlaceTheTitleInTheirEdges) {
  no_shadow();
  struct Case {
    int align;
    const char* top;
    const char* bottom;
  };
  // The edge has 19 cells between its corners and the title 8, so centring leaves 5 on the left
  // and 6 on the right. Alignments 1 and 3 use the top edge, -1 and -2 the bottom, and 0 both.
  const Case cases[] = {
      {1, "┌─────TITLE678──────┐", "└───────────────────┘"},
      {3, "┌TITLE678───────────┐", "└───────────────────┘"},
      {0, "┌TITLE678───────────┐", "└TITLE678───────────┘"},
      {-1, "┌───────────────────┐", "└─────TITLE678──────┘"},
      {-2, "┌───────────────────┐", "└TITLE678───────────┘"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.align);
    call("SETTITLE", {T("TITLE678"), N(c.align), N(0x4E)});
    call("BOX", {N(1), N(10), N(3), N(30)});
    EXPECT_EQ(chars(1, 10, 1, 30), (Rows{c.top}));
    EXPECT_EQ(chars(3, 10, 3, 30), (Rows{c.bottom}));
  }
  call("SETTITLE", {T("TITLE678"), N(1), N(0x4E)});
  call("BOX", {N(1), N(10), N(3), N(30)});
  // The title's attribute covers its eight cells alone; the edge around them keeps the box's.
  EXPECT_EQ(attrs(1, 10, 1, 30, kLegend), (Rows{"......tttttttt......."}));
}

TEST_F(Boxes, TitleInTheBottomEdgeIsFlankedByTheBottomEdgeCharacter) {
  no_shadow();
  call("SETTITLE", {T("ab"), N(-1), N(7)});
  // Eight different characters show which one each cell took. The edge has six inner cells, so
  // "ab" gets two B on either side.
  call("BOX", {N(0), N(0), N(2), N(7), T("1T2R3B4L")});
  EXPECT_EQ(chars(0, 0, 2, 7), (Rows{"1TTTTTT2", "L......R", "4BBabBB3"}));
}

TEST_F(Boxes, LongTitleFillsTheEdgeAndIsStoredUpTo130Characters) {
  no_shadow();
  call("SETTITLE", {T("ABCDEFGHIJ"), N(1), N(7)});
  call("BOX", {N(0), N(0), N(2), N(5)});
  // Four cells lie between the corners, so the title keeps its first four characters and the
  // corners stay.
  EXPECT_EQ(chars(0, 0, 0, 5), (Rows{"┌ABCD┐"}));
  call("SETTITLE", {T(std::string(200, 'x')), N(1), N(7)});
  EXPECT_EQ(natlib::box_settings().title_len, 130);
  call("SETTITLE", {N(12), N(1), N(7)});  // a number clears the title
  call("BOX", {N(0), N(0), N(2), N(5)});
  EXPECT_EQ(chars(0, 0, 0, 5), (Rows{"┌────┐"}));
}

TEST_F(Boxes, InitialShadowDarkensBelowLeftKeepingTheCharacters) {
  call("BOX", {N(5), N(20), N(10), N(40), NIL(), N(0x1F)});
  std::string box(21, 'W');
  // The shadow is the box's area moved one row down and one column left, less what the box covers.
  // It therefore begins at row 6, below the box's top row, and ends at column 39, one short of the
  // box's right side.
  EXPECT_EQ(attrs(4, 18, 12, 42, kLegend),
            (Rows{std::string(25, '.'), ".." + box + "..", ".s" + box + "..", ".s" + box + "..",
                  ".s" + box + "..", ".s" + box + "..", ".s" + box + "..",
                  ".s" + std::string(20, 's') + "...", std::string(25, '.')}));
  EXPECT_EQ(chars(11, 18, 11, 22), (Rows{"....."}));
}

TEST_F(Boxes, DoubleWidthCornerShadowIsTwoColumnsWide) {
  // The last text holds the row character, the column character and the double-width switch. 0xFF
  // keeps the character already on the screen, and 1 moves the shadow two columns sideways instead
  // of one.
  call("BOX", {N(5), N(20), N(10), N(40), NIL(), N(0x1F), N(3), N(8), T("\xFF\xFF\x01")});
  std::string box(21, 'W');
  EXPECT_EQ(attrs(5, 18, 12, 43, kLegend),
            (Rows{".." + box + "...", ".." + box + "ss.", ".." + box + "ss.", ".." + box + "ss.",
                  ".." + box + "ss.", ".." + box + "ss.", "...." + std::string(21, 's') + ".",
                  std::string(26, '.')}));
}

TEST_F(Boxes, ShadowCharactersReplaceThoseOnTheScreen) {
  call("BOX", {N(1), N(1), N(2), N(3), NIL(), N(0x1F), N(3), N(8), T("\xDF\xDB")});
  // The row below takes the first character and the column beside takes the second. The corner
  // cell, row 3 column 4, belongs to the column.
  EXPECT_EQ(chars(0, 0, 3, 5), (Rows{"......", ".┌─┐..", ".└─┘█.", "..▀▀█."}));
}

TEST_F(Boxes, ShadowsAtTheScreenEdgesLoseTheCellsOffTheScreen) {
  struct Case {
    std::vector<Arg> box;
    int top, left, bottom, right;
    Rows map;
  };
  // Each row gives the box, then the area to inspect as top, left, bottom and right, then its map.
  // In the last one the shadow wants columns 79 and 80, so one column is painted; the row above
  // starts at 78 and keeps two cells.
  const Case cases[] = {
      // Last row: no row part, the column part ends at the box's bottom row.
      {{N(22), N(2), N(24), N(4), NIL(), N(0x1F), N(1), N(8)},
       21,
       0,
       24,
       6,
       {".......", "..WWW..", ".sWWW..", ".sWWW.."}},
      {{N(22), N(2), N(24), N(4), NIL(), N(0x1F), N(3), N(8)},
       21,
       0,
       24,
       6,
       {".......", "..WWW..", "..WWWs.", "..WWWs."}},
      {{N(22), N(2), N(24), N(4), NIL(), N(0x1F), N(2), N(8)},
       21,
       0,
       24,
       6,
       {".......", "..WWW..", "..WWW..", "..WWW.."}},
      // One row high on the last row, and on the first: no shadow is left.
      {{N(24), N(2), N(24), N(4), NIL(), N(0x1F), N(3), N(8)},
       23,
       0,
       24,
       6,
       {".......", "..WWW.."}},
      {{N(0), N(2), N(0), N(4), NIL(), N(0x1F), N(9), N(8)}, 0, 0, 1, 6, {"..WWW..", "......."}},
      // First column: the row part stays.
      {{N(1), N(0), N(2), N(2), NIL(), N(0x1F), N(1), N(8)},
       0,
       0,
       3,
       4,
       {".....", "WWW..", "WWW..", "ss..."}},
      // First row: the column part begins at the box's top row.
      {{N(0), N(3), N(2), N(5), NIL(), N(0x1F), N(7), N(8)},
       0,
       0,
       3,
       6,
       {"..sWWW.", "..sWWW.", "...WWW.", "......."}},
      // Last column with double width.
      {{N(1), N(76), N(2), N(78), NIL(), N(0x1F), N(9), N(8), T("\xFF\xFF\x01")},
       0,
       74,
       3,
       79,
       {"....ss", "..WWWs", "..WWW.", "......"}},
  };
  for (const Case& c : cases) {
    // Shadows reach outside their boxes, so the screen is filled anew before each case.
    call("CLS", {N(7), T(".")});
    call("BOX", c.box);
    EXPECT_EQ(attrs(c.top, c.left, c.bottom, c.right, kLegend), c.map)
        << "position " << rt::describe(c.box[6].value());
  }
}

TEST_F(Boxes, ShadowPositionsFollowTheKeypad) {
  struct Case {
    int position;
    bool double_width;
    Rows map;  // rows 1 to 7, columns 0 to 9, around the box at rows 3-5, columns 3-6
  };
  const std::string none = "..........", box = "...WWWW...";
  // The digit says where the shadow lies as on a number pad: 1 is below left, 9 above right.
  // Double width moves the corner positions by two columns, while 4 and 6 stay one column wide.
  // Positions 2, 4, 6 and 8 run the full length of their side.
  const Case cases[] = {
      {1, false, {none, none, box, "..sWWWW...", "..sWWWW...", "..ssss....", none}},
      {1, true, {none, none, box, ".ssWWWW...", ".ssWWWW...", ".ssss.....", none}},
      {2, false, {none, none, box, box, box, "...ssss...", none}},
      {3, false, {none, none, box, "...WWWWs..", "...WWWWs..", "....ssss..", none}},
      {3, true, {none, none, box, "...WWWWss.", "...WWWWss.", ".....ssss.", none}},
      {4, true, {none, none, "..sWWWW...", "..sWWWW...", "..sWWWW...", none, none}},
      {6, true, {none, none, "...WWWWs..", "...WWWWs..", "...WWWWs..", none, none}},
      {7, false, {none, "..ssss....", "..sWWWW...", "..sWWWW...", box, none, none}},
      {7, true, {none, ".ssss.....", ".ssWWWW...", ".ssWWWW...", box, none, none}},
      {8, false, {none, "...ssss...", box, box, box, none, none}},
      {9, false, {none, "....ssss..", "...WWWWs..", "...WWWWs..", box, none, none}},
      {9, true, {none, ".....ssss.", "...WWWWss.", "...WWWWss.", box, none, none}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.position) + (c.double_width ? " double" : ""));
    call("CLS", {N(7), T(".")});
    call("BOX", {N(3), N(3), N(5), N(6), NIL(), N(0x1F), N(c.position), N(8),
                 T(c.double_width ? "\xFF\xFF\x01" : "\xFF\xFF")});
    EXPECT_EQ(attrs(1, 0, 7, 9, kLegend), c.map);
    // The keep-character code leaves the characters beside the box alone.
    EXPECT_EQ(chars(1, 0, 2, 9), (Rows{none, none}));
    EXPECT_EQ(chars(6, 0, 7, 9), (Rows{none, none}));
  }
}

TEST_F(Boxes, PositionsOutsideTheKeypadPaintNothing) {
  // 5 is the middle of the pad, where the box itself stands, and the others lie outside 1 to 9.
  // The box is still drawn.
  for (int pos : {5, 0, 10, -1}) {
    call("CLS", {N(7), T(".")});
    call("BOX", {N(5), N(5), N(8), N(9), NIL(), N(0x1F), N(pos), N(8)});
    EXPECT_EQ(attrs(4, 4, 9, 10, kLegend),
              (Rows{".......", ".WWWWW.", ".WWWWW.", ".WWWWW.", ".WWWWW.", "......."}))
        << pos;
  }
}

TEST_F(Boxes, ShadowSwitchIsOverriddenForOneBoxByShadowParameters) {
  EXPECT_EQ(call("SETSHADOW", {L(false)}), L(true));
  call("BOX", {N(1), N(1), N(2), N(3), NIL(), N(0x1F)});
  EXPECT_EQ(attrs(3, 0, 3, 4, kLegend), (Rows{"....."}));
  // Shadow parameters draw this shadow though the switch is off, and they are stored too: once the
  // switch is on again, the next box without them gets position 2 and attribute 0x4E.
  call("BOX", {N(5), N(1), N(6), N(3), NIL(), N(0x1F), N(2), N(0x4E)});
  EXPECT_EQ(attrs(7, 0, 7, 4, kLegend), (Rows{".ttt."}));
  EXPECT_EQ(call("SETSHADOW", {L(true)}), L(false));
  call("BOX", {N(10), N(1), N(11), N(3), NIL(), N(0x1F)});
  EXPECT_EQ(attrs(12, 0, 12, 4, kLegend), (Rows{".ttt."}));
}

TEST_F(Boxes, SevenParametersStoreShadowAttributeZero) {
  call("BOX", {N(1), N(1), N(2), N(3), NIL(), N(0x1F), N(2)});
  // A position without an attribute stores 0, not the 8 that was set before.
  EXPECT_EQ(natlib::shadow_settings().attr, 0);
  EXPECT_EQ(attrs(3, 0, 3, 4, kLegend), (Rows{".000."}));
}

TEST_F(Boxes, WideShadowAttributeWithCharacterZeroPaintsBlanks) {
  // Neither value fits in a byte. The shadow text is one NUL, made with an explicit length because
  // a plain literal would give an empty string.
  for (int attr : {0x108, -1}) {
    call("CLS", {N(7), T(".")});
    call("BOX", {N(1), N(1), N(2), N(3), NIL(), N(0x1F), N(2), N(attr), T(std::string("\0", 1))});
    // The cells below the box turn from dots to blanks.
    EXPECT_EQ(chars(3, 0, 3, 4), (Rows{".   ."})) << attr;
  }
}

TEST_F(Boxes, OneShadowCharacterLeavesTheOthersZero) {
  call("BOX", {N(1), N(1), N(2), N(3), NIL(), N(7), N(3), N(8), T("#")});
  const natlib::ShadowSettings& s = natlib::shadow_settings();
  EXPECT_EQ(s.hchar, '#');
  // The text ends after '#', so the column character and the switch become 0 and do not keep their
  // earlier 0xFF or setting.
  EXPECT_EQ(s.vchar, 0);
  EXPECT_EQ(s.double_width, 0);
}

TEST_F(Boxes, FrameAndTitleOperationsStoreAndGiveBack) {
  auto frame = [] {
    pc::FarPtr buffer = far_text(std::string(9, '?'));
    return std::string(reinterpret_cast<const char*>(pc::host_ptr(natlib::box_frame_get(buffer))));
  };
  natlib::box_frame_set(far_text("12345678F"));
  EXPECT_EQ(frame(), "12345678F");
  // A shorter text replaces as many characters as it has, so 3 to 8 and the fill F stay.
  natlib::box_frame_set(far_text("ab"));  // only the first two
  EXPECT_EQ(frame(), "ab345678F");
  natlib::box_frame_set(far_text("ABCDEFGHIJKL"));  // nine at the most
  EXPECT_EQ(frame(), "ABCDEFGHI");

  natlib::box_title_set(far_text(std::string(140, 'x')), 3, -1);
  pc::FarPtr buffer = far_text(std::string(130, '?'));
  natlib::box_title_get(buffer);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(pc::host_ptr(buffer))),
            std::string(130, 'x'));
  EXPECT_EQ(natlib::box_settings().title_align, 3);
  // An attribute of -1 stores 0x07.
  EXPECT_EQ(natlib::box_settings().title_attr, 0x07);
}

TEST_F(Boxes, ShadowOperationsStoreTheirDefaultsAndOnlyAskWithMinusTwo) {
  const natlib::ShadowSettings& s = natlib::shadow_settings();
  // -2 leaves position and attribute as they are, but the text is still stored: "x" sets the row
  // character and clears the other two.
  natlib::shadow_settings_set(-2, -2, far_text("x"));
  EXPECT_EQ(s.position, 1);
  EXPECT_EQ(s.attr, 8);
  EXPECT_EQ(s.hchar, 'x');
  EXPECT_EQ(s.vchar, 0);
  EXPECT_EQ(s.double_width, 0);
  // A null text restores all the initial values, and the 4 and 0x70 passed with it are not kept.
  natlib::shadow_settings_set(4, 0x70, 0);  // no text: the initial settings
  EXPECT_EQ(s.position, 1);
  EXPECT_EQ(s.attr, 8);
  EXPECT_EQ(s.hchar, 0xFF);
  EXPECT_EQ(s.vchar, 0xFF);

  // Each call returns the state before it, and -2 changes nothing, so the third call shows that 0
  // was stored.
  EXPECT_EQ(natlib::shadow_enable(-2), 1);
  EXPECT_EQ(natlib::shadow_enable(0), 1);
  EXPECT_EQ(natlib::shadow_enable(-2), 0);
  natlib::shadow_draw(3, 3, 5, 6);  // off: nothing
  EXPECT_EQ(attrs(1, 0, 7, 9, kLegend), Rows(7, ".........."));
  natlib::shadow_enable(1);
  // The shadow is drawn alone, at stored position 1 for rows 3 to 5 and columns 3 to 6. It fills
  // column 2 from row 4 and then row 6 from column 2 to 5.
  natlib::shadow_draw(5, 6, 3, 3);  // corners ordered as the box engine does
  EXPECT_EQ(attrs(5, 0, 6, 9, kLegend), (Rows{"..s.......", "..ssss...."}));
}

TEST(BoxesWithSnowCheck, InterruptsComeInBetweenTheCells) {
  auto m = machine_with("adapter = cga");
  int ticks = 0;
  pc::FarPtr previous = m->vector(0x1C);
  // Interrupt 0x1C is called at each timer tick. The handler counts and then calls the one
  // installed before it, so that one keeps running.
  m->set_vector(0x1C, m->register_native([&, previous](pc::Regs& r) {
    ++ticks;
    pc::machine().call_far(previous, r);
  }));
  natlib::snow_check_set(1);
  // Every kind of cell: frame and fill runs, the title, and the shadow's
  // row and column, whose keep-character cells are read and written.
  call("SETTITLE", {T(std::string(60, 'T')), N(0), N(0x4E)});
  // A box of 23 rows by 78 columns gives the timer time to tick while the cells are written.
  call("BOX", {N(0), N(0), N(22), N(77), T(kDouble + " "), N(0x1F), N(3), N(8)});
  EXPECT_GT(ticks, 0);
  // Interrupts must be on again after the last cell, not just between cells.
  EXPECT_TRUE(m->interrupt_flag());
  EXPECT_EQ(chars(22, 0, 23, 3), (Rows{"╚TTT", "    "}));
  EXPECT_EQ(attrs(21, 76, 23, 79, kLegend), (Rows{"WWs.", "WWs.", "sss."}));
}

TEST(BlinkBit, DataAreaNamingNoControllerBaseWritesNoPort) {
  auto m = machine_with("adapter = cga");
  pc::poke(0x40, 0x63, 0x3F8);  // COM1: base + 4 is its modem control
  // The word at 40:63 normally names the display controller's port, 0x3B4 or 0x3D4. The port's
  // value and the mode byte at 40:65 are noted first, to show that the call changes neither.
  uint8_t mcr = pc::inp(0x3FC), mode_control = pc::peekb(0x40, 0x65);
  call("BLINKBIT", {L(false)});
  EXPECT_EQ(pc::inp(0x3FC), mcr);
  EXPECT_EQ(pc::peekb(0x40, 0x65), mode_control);
  EXPECT_TRUE(pc::video_adapter(*m).blink_enabled());
}

TEST(BlinkBit, CgaSetsTheModeControlRegisterAndVgaAsksTheBios) {
  {
    auto m = machine_with("adapter = cga");
    call("BLINKBIT", {L(false)});
    EXPECT_FALSE(pc::video_adapter(*m).blink_enabled());
    // Bit 0x20 of the mode control register turns blinking on. The register cannot be read back on
    // a CGA, so the copy in the BIOS data area must change with it.
    EXPECT_EQ(pc::peekb(0x40, 0x65) & 0x20, 0);
    call("BLINKBIT", {L(true)});
    EXPECT_TRUE(pc::video_adapter(*m).blink_enabled());
    EXPECT_EQ(pc::peekb(0x40, 0x65) & 0x20, 0x20);
  }
  {
    auto m = machine_with("adapter = vga");
    call("BLINKBIT", {L(false)});
    EXPECT_FALSE(pc::video_adapter(*m).blink_enabled());
  }
}

}  // namespace
