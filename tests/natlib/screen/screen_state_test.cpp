/*
 * The tests examine the record behind natlib::screen(), which is filled from the BIOS and its data
 * area at the first use on a machine and then kept. A test that alters the data area or an
 * interrupt vector must therefore do so before anything asks for the screen. The remaining tests
 * cover the snow check, a flag in the same record that slows cell writes to wait for the retrace,
 * and text_repeat_write, which has to clip its output to the page.
 */
#include <gtest/gtest.h>

#include "natlib/screen_state.h"
#include "tests/natlib/screen/screen_support.h"

namespace {

using namespace screen_test;

// `video` holds the lines of the machine's video section; the other fields are what the record
// must then say, with -1 as the display of an unknown adapter.
struct Detection {
  const char* video;
  int16_t adapter, display;
  uint16_t rows, cols, seg, char_height, char_width;
};

// The segment is B000h for the monochrome displays and B800h for the others. More than 25 rows go
// with characters 8 lines high, as on a VGA, where 25 rows have 16 lines and 50 rows have 8.
const Detection kDetections[] = {
    {"adapter = mda", natlib::ADAPTER_MDA, 1, 25, 80, 0xB000, 14, 8},
    {"adapter = cga", natlib::ADAPTER_CGA, 2, 25, 80, 0xB800, 8, 8},
    {"adapter = cga\ncolumns = 40", natlib::ADAPTER_CGA, 2, 25, 40, 0xB800, 8, 8},
    {"adapter = ega", natlib::ADAPTER_EGA, 4, 25, 80, 0xB800, 14, 8},
    {"adapter = ega\nrows = 43", natlib::ADAPTER_EGA, 4, 43, 80, 0xB800, 8, 8},
    {"adapter = ega\ncolumns = 40", natlib::ADAPTER_EGA, 4, 25, 40, 0xB800, 14, 16},
    {"adapter = ega\ndisplay = mono", natlib::ADAPTER_EGA, 5, 25, 80, 0xB000, 14, 8},
    {"adapter = vga", natlib::ADAPTER_VGA, 8, 25, 80, 0xB800, 16, 8},
    {"adapter = vga\nrows = 50", natlib::ADAPTER_VGA, 8, 50, 80, 0xB800, 8, 8},
    {"adapter = vga\ndisplay = mono", natlib::ADAPTER_VGA, 7, 25, 80, 0xB000, 16, 8},
    {"adapter = mcga", natlib::ADAPTER_MCGA, 12, 25, 80, 0xB800, 16, 8},
    {"adapter = pgc", natlib::ADAPTER_PGC, 6, 25, 80, 0xB800, 8, 8},
    {"adapter = unknown", natlib::ADAPTER_UNKNOWN, -1, 25, 80, 0xB800, 16, 8},
    {"adapter = unknown\nrows = 43", natlib::ADAPTER_UNKNOWN, -1, 43, 80, 0xB800, 8, 8},
};

TEST(ScreenState, DetectionGivesEachAdapterItsClassAndGeometry) {
  for (const Detection& d : kDetections) {
    // One loop covers the whole table, so the trace is what names the failing entry.
    SCOPED_TRACE(d.video);
    auto m = machine_with(d.video);
    const natlib::ScreenState& s = natlib::screen();
    EXPECT_EQ(s.adapter, d.adapter);
    EXPECT_EQ(s.display, d.display);
    EXPECT_EQ(s.rows, d.rows);
    EXPECT_EQ(s.cols, d.cols);
    EXPECT_EQ(s.max_row, d.rows - 1);
    EXPECT_EQ(s.max_col, d.cols - 1);
    EXPECT_EQ(s.screen_seg, d.seg);
    EXPECT_EQ(s.char_height, d.char_height);
    EXPECT_EQ(s.char_width, d.char_width);
    EXPECT_EQ(s.cells, d.rows * d.cols);
    // This is a byte offset, not a cell number: 25 rows of 80 give 2 x 2000 - 2 = 3998.
    EXPECT_EQ(s.last_cell, 2 * d.rows * d.cols - 2);
    EXPECT_EQ(s.row_bytes, 2 * d.cols);
    EXPECT_EQ(s.row_offset[1], 2 * d.cols);
    EXPECT_EQ(s.full_region[2], d.rows - 1);
    EXPECT_EQ(s.full_region[3], d.cols - 1);
    EXPECT_EQ(s.initialised, 1);
  }
}

TEST(ScreenState, VgaWithFiftyRowsHasItsLastCellAt7998) {
  auto m = machine_with("adapter = vga\nrows = 50");
  // The data area keeps the number of rows less one.
  EXPECT_EQ(pc::peekb(0x40, 0x84), 49);
  const natlib::ScreenState& s = natlib::screen();
  EXPECT_EQ(s.cells, 4000);
  EXPECT_EQ(s.last_cell, 7998);
}

TEST(ScreenState, ZeroRowByteOnEgaMeansTwentyFiveRows) {
  auto m = machine_with("adapter = ega\nrows = 43");
  // Taken as rows less one, zero would mean a single row. The byte has to be changed before the
  // first call of screen(), which keeps what it finds.
  pc::pokeb(0x40, 0x84, 0);
  EXPECT_EQ(natlib::screen().rows, 25);
  EXPECT_EQ(natlib::screen().max_row, 24);
}

TEST(ScreenState, UnlistedDisplayCodeIsUnknownAndGeometryComesFromTheDataArea) {
  auto m = machine_with("adapter = vga");
  pc::FarPtr bios = m->vector(0x10);
  // The new handler answers only the display code request, with 1Ah in AL for "supported" and
  // display code 5 in BL. Other requests go on to the saved BIOS vector, so the rest of the video
  // services still work.
  m->set_vector(0x10, m->register_native([bios](pc::Regs& r) {
    if (r.ax == 0x1A00) {
      r.ax = 0x001A;
      r.bx = 0x0005;
      return;
    }
    pc::machine().call_far(bios, r);
  }));
  // 42 stands for 43 rows, so the count can only have come from this byte.
  pc::pokeb(0x40, 0x84, 42);
  const natlib::ScreenState& s = natlib::screen();
  EXPECT_EQ(s.adapter, natlib::ADAPTER_UNKNOWN);
  EXPECT_EQ(s.display, -1);
  EXPECT_EQ(s.rows, 43);
}

TEST(ScreenState, MonochromeEquipmentWordSelectsB000EvenWithAColourAdapter) {
  auto m = machine_with("adapter = vga");
  // Bits 4 and 5 of the equipment word are both set in 31h, which means a monochrome display.
  m->set_vector(0x11, m->register_native([](pc::Regs& r) { r.ax = 0x0031; }));
  EXPECT_EQ(natlib::screen().screen_seg, 0xB000);
  EXPECT_EQ(natlib::screen().adapter, natlib::ADAPTER_VGA);
}

TEST(ScreenState, RecordIsFilledOnceAndNotRefreshed) {
  auto m = machine_with("adapter = vga");
  EXPECT_EQ(natlib::screen().rows, 25);
  pc::pokeb(0x40, 0x84, 49);
  EXPECT_EQ(natlib::screen().rows, 25);
}

// snow_check_set returns the setting from before the call, and a negative argument leaves it
// alone. On the CGA, setting 1 gives 0, both questions give 1, and setting 0 still gives 1
// although the flag is then clear. The inner blocks end the first machine before the second is
// made.
TEST(ScreenState, SnowCheckIsRefusedOnMdaAndNegativeOnlyAsks) {
  {
    auto m = machine_with("adapter = mda");
    EXPECT_EQ(natlib::snow_check_set(1), 0);
    EXPECT_EQ(natlib::screen().snow_check, 0);
    EXPECT_EQ(natlib::snow_check_set(-1), 0);
  }
  {
    auto m = machine_with("adapter = cga");
    EXPECT_EQ(natlib::snow_check_set(1), 0);
    EXPECT_EQ(natlib::snow_check_set(-1), 1);
    EXPECT_EQ(natlib::snow_check_set(-5), 1);
    EXPECT_EQ(natlib::snow_check_set(0), 1);
    EXPECT_EQ(natlib::screen().snow_check, 0);
  }
}

TEST(ScreenState, SnowCheckWaitsForTheRetraceBeforeEachCell) {
  auto m = machine_with("adapter = cga");
  natlib::snow_check_set(1);
  int64_t before = m->clock().now_ns();
  call("CLS", {N(31)});
  // 2000 cells at 20 microseconds each make 40 ms of the machine's own clock.
  EXPECT_GT(m->clock().now_ns() - before, 2000 * 20'000);  // polls the status port per cell
  EXPECT_EQ(attrs(24, 79, 24, 79, {{'W', 0x1F}}), (Rows{"W"}));
  // Interrupts must be enabled again once the cells are written.
  EXPECT_TRUE(m->interrupt_flag());
}

using RepeatWrite = ScreenTest;

TEST_F(RepeatWrite, TwoCharactersFromTheCornerCoverThePageExactly) {
  // Two characters 1000 times fill the 2000 cells exactly, so a write one cell too far would
  // change this one at byte 4000.
  pc::poke(0xB800, 4000, 0x0E2A);  // the cell behind the page
  natlib::text_repeat_write(0, 0, far_text("ab"), 1000, 0x1E);
  EXPECT_EQ(chars(0, 0, 0, 3), (Rows{"abab"}));
  EXPECT_EQ(chars(24, 76, 24, 79), (Rows{"abab"}));
  EXPECT_EQ(attrs(24, 79, 24, 79, {{'y', 0x1E}}), (Rows{"y"}));
  EXPECT_EQ(pc::peek(0xB800, 4000), 0x0E2A);
}

TEST_F(RepeatWrite, RepetitionEndingOneCellShortIsFollowedByOneCutToOneCell) {
  natlib::text_repeat_write(0, 1, far_text("ab"), 1000, 7);
  // 1999 cells from column 1: 999 whole pairs, then "a" in the last cell.
  EXPECT_EQ(chars(0, 0, 0, 4), (Rows{" abab"}));
  EXPECT_EQ(chars(24, 76, 24, 79), (Rows{"baba"}));
}

TEST_F(RepeatWrite, CellsBeforeThePageAreLeftOut) {
  mark_beside_page();
  // The first "abc" falls on columns -3 to -1 and is dropped; the second lands on columns 0 to 2.
  natlib::text_repeat_write(0, -3, far_text("abc"), 2, 7);
  EXPECT_EQ(chars(0, 0, 0, 3), (Rows{"abc "}));
  EXPECT_TRUE(untouched_beside_page());
}

TEST_F(RepeatWrite, NothingForAnEmptyTextOrACountOfZero) {
  natlib::text_repeat_write(0, 0, far_text(""), 1000, 7);
  natlib::text_repeat_write(0, 0, far_text("ab"), 0, 7);
  EXPECT_EQ(chars(0, 0, 0, 1), (Rows{"  "}));
}

}  // namespace

namespace {

using namespace screen_test;

TEST(SnowCheckWithoutAStatusPort, RetraceWaitGivesUpAndTheCellIsWritten) {
  auto m = machine_with("adapter = unknown");
  // A port that reads FFh never shows a change of the retrace bit, so the wait needs a limit of
  // its own or PRINT would hang.
  EXPECT_EQ(pc::inp(0x3DA), 0xFF);  // nothing answers there
  natlib::snow_check_set(1);
  call("PRINT", {N(0), N(0), T("ok")});
  EXPECT_EQ(chars(0, 0, 0, 1), (Rows{"ok"}));
}

TEST(ImpossibleGeometry, SavedImageStaysWithinTheLargestBlock) {
  // A data area that claims 0 columns makes the last column 65,535.
  auto m = machine_with("adapter = unknown");
  pc::poke(0x40, 0x4A, 0);
  // 25 rows of 65,536 columns would need 3,276,800 bytes, so the size must be limited before the
  // image is made, yet not wrap to zero.
  Value image = call("SAVEVIDEO");
  EXPECT_LE(image.text.size(), 0xFFFEu);
  EXPECT_GT(image.text.size(), 0u);
}

}  // namespace
