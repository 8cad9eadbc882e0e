/*
 * Drives the video BIOS and the adapter's ports as a program would, then compares the results with
 * the adapter's registers, the BIOS data area and a picture taken of the screen. Time comes from
 * the machine's own clock, which dates the bells and moves the retrace bits. The later tests fill
 * video memory directly to check how the picture is rendered, and feed extreme register and data
 * area values to every adapter named in a list. Each test builds its machine first, because the
 * interrupt and port calls act on it without naming it.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/pc.h"
#include "platform/video/screen_picture.h"
#include "platform/video/video.h"
#include "tests/support/test_machine.h"

namespace {

TEST(VideoBios, TeletypeBellRingsTheSpeakerAndIsRecordedWithItsTime) {
  auto m = testing_support::make_machine();
  int listened = 0;
  pc::video_adapter(*m).set_bell_listener([&] { ++listened; });
  int64_t before = m->clock().now_ns();
  pc::Regs r;
  r.ax = 0x0E07;
  pc::int86(0x10, r);
  const auto& bells = pc::video_adapter(*m).bells();
  ASSERT_EQ(bells.size(), 1u);
  // The bell's time is on the machine's clock, so it is compared with a reading taken just before
  // the interrupt.
  EXPECT_GE(bells[0], before);
  EXPECT_EQ(listened, 1);
  ASSERT_EQ(m->tones().size(), 1u);
  EXPECT_EQ(m->tones()[0].hz, 896);
  EXPECT_NEAR(m->tones()[0].end_ns - m->tones()[0].start_ns, 484'375'000, 100'000);
  // The bell prints nothing.
  EXPECT_EQ(pc::screen_picture(*m).char_at(0, 0), ' ');
}

TEST(VideoBios, TeletypeWritesAtTheCursorAndMovesIt) {
  auto m = testing_support::make_machine();
  for (uint8_t c : {'A', 'B', '\r', '\n', 'C'}) {
    pc::Regs r;
    r.ax = static_cast<uint16_t>(0x0E00 | c);
    pc::int86(0x10, r);
  }
  pc::ScreenPicture p = pc::screen_picture(*m);
  // The bounds are top row, left column, bottom row and right column, all inclusive: rows 0 to 1
  // and columns 0 to 2 give two strings of three characters.
  EXPECT_EQ(pc::picture_rows(p, 0, 0, 1, 2), (std::vector<std::string>{"AB ", "C  "}));
  pc::Regs r;
  r.ax = 0x0300;
  pc::int86(0x10, r);
  // DH is the row and DL the column: CR and LF lead to row 1, column 0, and the C moves the cursor
  // on to column 1.
  EXPECT_EQ(r.dx, 0x0101);
}

TEST(VideoBios, StatusPortRetraceBitMovesWithTheClock) {
  auto m = testing_support::make_machine("[video]\nadapter = cga\n");
  std::set<int> seen_bit0, seen_bit3;
  int64_t end = m->clock().now_ns() + 20'000'000;  // more than a frame
  // Nothing in the body sets the clock forward, so the loop ends only because reading the port or
  // the clock lets machine time pass.
  while (m->clock().now_ns() < end) {
    uint8_t v = pc::inp(0x3DA);
    seen_bit0.insert(v & 0x01);
    seen_bit3.insert(v & 0x08);
  }
  EXPECT_EQ(seen_bit0, (std::set<int>{0, 1}));
  EXPECT_EQ(seen_bit3, (std::set<int>{0, 8}));
}

TEST(VideoBios, BlinkBitFollowsModeControlOnCgaAndTheBiosOnVga) {
  {
    auto m = testing_support::make_machine("[video]\nadapter = cga\n");
    EXPECT_TRUE(pc::video_adapter(*m).blink_enabled());
    // Bit 5 (20h) is the blink bit: the mode's usual 29h without it is 09h.
    pc::outp(0x3D8, 0x09);
    EXPECT_FALSE(pc::video_adapter(*m).blink_enabled());
    pc::Regs r;
    r.ax = 0x1003;  // not a CGA function
    r.bx = 1;
    pc::int86(0x10, r);
    EXPECT_FALSE(pc::video_adapter(*m).blink_enabled());
  }
  {
    auto m = testing_support::make_machine("[video]\nadapter = vga\n");
    pc::outp(0x3D8, 0x09);  // no mode-control register on a VGA
    EXPECT_TRUE(pc::video_adapter(*m).blink_enabled());
    pc::Regs r;
    r.ax = 0x1003;
    r.bx = 0;
    pc::int86(0x10, r);
    EXPECT_FALSE(pc::video_adapter(*m).blink_enabled());
    // The BIOS must also clear the blink bit in its copy of the mode control value, not just in
    // the adapter.
    EXPECT_EQ(pc::peekb(0x40, 0x65) & 0x20, 0);
  }
}

TEST(VideoBios, CursorShapeIsKeptAsGivenAndEmulatedToTheCell) {
  struct Case {
    const char* machine;
    // Set into 0040:0087 before the call. With 1 the given lines reach the CRTC unchanged; with 0
    // the EGA and VGA shift them towards the bottom of a taller cell, so on a 16-line cell 6 and 7
    // become 14 and 15.
    uint8_t ega_info_bit0;
    uint8_t shown_start, shown_end;
  };
  const Case cases[] = {
      {"adapter = cga", 0, 6, 7},
      {"adapter = vga", 0, 14, 15},
      {"adapter = vga", 1, 6, 7},
      {"adapter = ega", 0, 12, 13},
      {"adapter = ega\nrows = 43", 0, 12, 13},  // below the 8-line cell
      {"adapter = ega\nrows = 43", 1, 6, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.machine);
    auto m = testing_support::make_machine(std::string("[video]\n") + c.machine + "\n");
    // ORed in, so the other bits the BIOS set up at start stay as they are.
    pc::pokeb(0x40, 0x87, static_cast<uint8_t>(pc::peekb(0x40, 0x87) | c.ega_info_bit0));
    pc::Regs r;
    r.ax = 0x0100;
    r.cx = 0x0607;
    pc::int86(0x10, r);
    // Clears CX, so that the 0607h checked below can only have come from function 03h.
    r = {};
    r.ax = 0x0300;
    pc::int86(0x10, r);
    EXPECT_EQ(r.cx, 0x0607);
    EXPECT_EQ(pc::video_adapter(*m).crtc_register(0x0A), c.shown_start);
    EXPECT_EQ(pc::video_adapter(*m).crtc_register(0x0B), c.shown_end);
  }
}

TEST(ScreenPicture, ShowsCodePage437AsUnicodeAndAttributesThroughALegend) {
  auto m = testing_support::make_machine();
  const uint8_t cells[] = {0xC9, 0xCD, 0xBB, 'a', 0xB0};
  // A cell is one word at offset 2 * i, with the character in the low byte and the attribute in
  // the high byte, here 1Fh.
  for (int i = 0; i < 5; ++i)
    pc::poke(0xB800, static_cast<uint16_t>(2 * i), static_cast<uint16_t>(0x1F00 | cells[i]));
  pc::ScreenPicture p = pc::screen_picture(*m);
  // The sixth column was not written, so it shows a space with the default attribute 07h, the '.'
  // of the legend below.
  EXPECT_EQ(pc::picture_rows(p, 0, 0, 0, 5), (std::vector<std::string>{"╔═╗a░ "}));
  EXPECT_EQ(pc::picture_attrs(p, 0, 0, 0, 5, {{'T', 0x1F}, {'.', 0x07}}),
            (std::vector<std::string>{"TTTTT."}));
  std::string ansi = pc::picture_ansi(p);
  // Attribute 1Fh is foreground 15 on background 1: bright white is ANSI 97 and blue is 44.
  EXPECT_NE(ansi.find("\x1b[0;97;44m╔═╗a░"), std::string::npos);
  // For a test or a pipe: the rows, a blank line, then two hex digits a cell.
  std::string plain = pc::picture_plain(p);
  EXPECT_EQ(plain.substr(0, plain.find('\n')), "╔═╗a░" + std::string(75, ' '));
  size_t map = plain.find("\n\n") + 2;
  EXPECT_EQ(plain.substr(map, 12), "1F1F1F1F1F07");
  // Each of the 25 rows has 80 cells of two digits and a line end, 161 characters.
  EXPECT_EQ(plain.size() - map, 25u * 161);
}

}  // namespace

namespace {

TEST(VideoBios, OddRegistersAndASpoiltDataAreaHarmNothing) {
  for (const char* adapter : {"mda", "cga", "ega", "vga", "mcga", "pgc", "unknown"}) {
    SCOPED_TRACE(adapter);
    auto m = testing_support::make_machine(std::string("[video]\nadapter = ") + adapter + "\n");
    for (uint16_t spoil : {0x0000, 0xFFFF}) {
      // Words from 49h to 67h overwrite the video variables, among them the mode, the column
      // count, the cursor positions and the CRTC base.
      for (uint16_t off = 0x49; off < 0x68; off += 2)
        pc::poke(0x40, off, spoil);
      for (int ah = 0; ah < 0x20; ++ah) {
        if (ah == 0x0E) continue;  // teletype, below without the bell
        pc::Regs r;
        r.ax = static_cast<uint16_t>(ah << 8 | 0xFF);
        r.bx = r.cx = r.dx = spoil;
        pc::int86(0x10, r);
      }
      for (uint8_t c : {'x', '\r', '\n', '\b'}) {
        pc::Regs r;
        r.ax = static_cast<uint16_t>(0x0E00 | c);
        pc::int86(0x10, r);
      }
    }
    pc::ScreenPicture p = pc::screen_picture(*m);
    // Whatever size the spoilt variables lead to, the picture must hold exactly one character for
    // each cell.
    EXPECT_EQ(p.chars.size(), static_cast<size_t>(p.rows * p.cols));
  }
}

}  // namespace
