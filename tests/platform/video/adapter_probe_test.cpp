/*
 * Builds one emulated machine for each row of a table and asks it, through BIOS interrupts, CRTC
 * ports and the BIOS data area, the questions a program asks to learn which display adapter it
 * runs on. Further tests check that the write-and-read-back probe of the CRTC leaves the register
 * as it was, and that settings an adapter cannot have are refused while the machine is being
 * built. The port and interrupt calls name no machine, so one must be built and kept alive before
 * they are made.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/pc.h"
#include "platform/video/video.h"
#include "tests/support/test_machine.h"

namespace {

// What a program's probes see of each adapter.
struct Probe {
  const char* machine;
  int display_code;      // BL of int 10h 1A00h, -1 when AL does not come back 1Ah
  int ega_info_bh;       // BH of int 10h 12h/BL=10h, -1 when BL comes back 10h
  uint8_t mode;          // int 10h 0Fh
  uint16_t video_bits;   // bits 4-5 of the equipment word
  // Does not follow from crtc_base: the EGA colour rows have base 3D4h and still expect false.
  bool colour_crtc;      // register 0Fh at 3D4h/3D5h keeps a value written to it
  // The number of the last row, counted from 0, so rows = 43 gives 42. The MDA and CGA rows expect
  // 0.
  uint8_t max_row;       // 0040:0084
  uint16_t char_height;  // 0040:0085
  uint8_t ega_info;      // 0040:0087
  uint16_t crtc_base;    // 0040:0063
  uint8_t mode_control;  // 0040:0065
};

const Probe kProbes[] = {
    {"adapter = mda", -1, -1, 7, 0x30, false, 0, 0, 0x00, 0x3B4, 0x29},
    {"adapter = cga", -1, -1, 3, 0x20, true, 0, 0, 0x00, 0x3D4, 0x29},
    {"adapter = cga\ncolumns = 40", -1, -1, 1, 0x10, true, 0, 0, 0x00, 0x3D4, 0x28},
    {"adapter = ega", -1, 0, 3, 0x20, false, 24, 14, 0x60, 0x3D4, 0x29},
    {"adapter = ega\nrows = 43", -1, 0, 3, 0x20, false, 42, 8, 0x60, 0x3D4, 0x29},
    {"adapter = ega\ndisplay = mono", -1, 1, 7, 0x30, false, 24, 14, 0x62, 0x3B4, 0x29},
    {"adapter = vga", 0x08, 0, 3, 0x20, true, 24, 16, 0x60, 0x3D4, 0x29},
    {"adapter = vga\nrows = 50", 0x08, 0, 3, 0x20, true, 49, 8, 0x60, 0x3D4, 0x29},
    {"adapter = vga\ndisplay = mono", 0x07, 1, 7, 0x30, false, 24, 16, 0x62, 0x3B4, 0x29},
    {"adapter = mcga", 0x0C, -1, 3, 0x20, true, 24, 16, 0x00, 0x3D4, 0x29},
    {"adapter = pgc", 0x06, -1, 3, 0x20, true, 24, 8, 0x00, 0x3D4, 0x29},
    {"adapter = unknown", -1, -1, 3, 0x20, false, 24, 16, 0x00, 0x3D4, 0x29},
};

// Register 0Fh is the low byte of the cursor address, so the old value is written back before
// returning; otherwise the probe would move the cursor.
bool crtc_keeps_66h() {
  pc::outp(0x3D4, 0x0F);
  uint8_t saved = pc::inp(0x3D5);
  pc::outp(0x3D5, 0x66);
  bool kept = pc::inp(0x3D5) == 0x66;
  pc::outp(0x3D5, saved);
  return kept;
}

TEST(AdapterProbes, EachAdapterAnswersAsItsModelDoes) {
  for (const Probe& p : kProbes) {
    SCOPED_TRACE(p.machine);
    auto m = testing_support::make_machine(std::string("[video]\n") + p.machine + "\n");
    pc::Regs r;
    r.ax = 0x1A00;
    pc::int86(0x10, r);
    // -1 lies outside the range of a byte, so an unsupported function cannot be mistaken for one
    // that returned 0.
    EXPECT_EQ(r.al() == 0x1A ? r.bl() : -1, p.display_code);
    r = {};
    r.ax = 0x1200;
    r.bx = 0x0010;
    pc::int86(0x10, r);
    // BL goes in as 10h, the subfunction number, so finding it unchanged means that nothing
    // answered.
    EXPECT_EQ(r.bl() != 0x10 ? r.bh() : -1, p.ega_info_bh);
    r = {};
    r.ax = 0x0F00;
    pc::int86(0x10, r);
    EXPECT_EQ(r.al(), p.mode);
    EXPECT_EQ(r.ah(), p.mode == 1 ? 40 : 80);
    r = {};
    pc::int86(0x11, r);
    EXPECT_EQ(r.ax & 0x30, p.video_bits);
    EXPECT_EQ(crtc_keeps_66h(), p.colour_crtc);
    EXPECT_EQ(pc::peekb(0x40, 0x84), p.max_row);
    EXPECT_EQ(pc::peek(0x40, 0x85), p.char_height);
    EXPECT_EQ(pc::peekb(0x40, 0x87), p.ega_info);
    EXPECT_EQ(pc::peek(0x40, 0x63), p.crtc_base);
    EXPECT_EQ(pc::peekb(0x40, 0x65), p.mode_control);
    EXPECT_EQ(pc::peek(0x40, 0x4A), p.mode == 1 ? 40 : 80);
    EXPECT_EQ(pc::peek(0x40, 0x4E), 0);
  }
}

TEST(AdapterProbes, ProbeOfTheColourControllerLeavesTheCursorRegisterAsFound) {
  auto m = testing_support::make_machine("[video]\nadapter = cga\n");
  pc::Regs r;
  r.ax = 0x0200;
  r.dx = 0x0105;  // row 1, column 5: cursor address 85
  pc::int86(0x10, r);
  EXPECT_TRUE(crtc_keeps_66h());
  // 85 is 55h, which fits in the low byte alone and differs from 66h, so a missing restore would
  // show here.
  EXPECT_EQ(pc::video_adapter(*m).crtc_register(0x0F), 85);
}

TEST(AdapterProbes, MachineFileRefusesModesAnAdapterLacks) {
  for (const char* bad :
       {"adapter = ega\nrows = 50", "adapter = cga\nrows = 43", "adapter = mda\ncolumns = 40",
        "adapter = cga\ndisplay = mono", "adapter = hercules", "adapter = vga\nrows = 30"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(testing_support::make_machine(std::string("[video]\n") + bad + "\n"),
                 pc::MachineFileError);
  }
}

}  // namespace
