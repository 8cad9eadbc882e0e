/*
 * Reads the text screen's layout from the BIOS data area into a snapshot, with defaults for values
 * out of range, and turns cell and cursor requests into emulated addresses. A snapshot does not
 * follow a later mode or page change. The cursor is not part of it: each get or set goes to
 * memory.
 */
#include "platform/crt/console_screen.h"

#include "platform/core/memory.h"
#include "platform/pc.h"

namespace crt::detail {

namespace {
constexpr uint16_t kBdaMode = 0x0049;
constexpr uint16_t kBdaColumns = 0x004A;
constexpr uint16_t kBdaPageOffset = 0x004E;
constexpr uint16_t kBdaCursor = 0x0050;
constexpr uint16_t kBdaPage = 0x0062;
constexpr uint16_t kBdaLastRow = 0x0084;

uint32_t bda(uint16_t off) {
  return pc::far_linear(pc::make_far(pc::kBiosDataSeg, off));
}
}  // namespace

Screen Screen::current() {
  pc::Memory& mem = pc::machine().memory();
  Screen s;
  s.seg = mem.read8(bda(kBdaMode)) == 7 ? pc::kMonoVideoSeg : pc::kColourVideoSeg;
  int cols = mem.read16(bda(kBdaColumns));
  s.cols = cols >= 1 && cols <= 132 ? cols : 80;
  int last_row = mem.read8(bda(kBdaLastRow));
  // The byte is the 0-based last row, so 24 gives 25 rows; 0 or 60 and above falls back to 25.
  s.rows = last_row >= 1 && last_row < 60 ? last_row + 1 : 25;
  s.page = mem.read8(bda(kBdaPage)) & 7;
  s.page_offset = mem.read16(bda(kBdaPageOffset));
  // A page that would not fit its segment is taken as page 0's.
  if (uint32_t{s.page_offset} + uint32_t(s.cols * s.rows * 2) > 0x10000) s.page_offset = 0;
  return s;
}

uint8_t* Screen::cell(int row, int col) const {
  // Two bytes per cell: with 80 columns, row 1, column 2 lies 164 bytes into the page.
  auto off = static_cast<uint16_t>(page_offset + (row * cols + col) * 2);
  return pc::host_ptr(pc::make_far(seg, off), 2);
}

void Screen::get_cursor(int& row, int& col) const {
  pc::Memory& mem = pc::machine().memory();
  // Each page has two bytes, column first: page 2 uses 0x54 and 0x55.
  col = mem.read8(bda(static_cast<uint16_t>(kBdaCursor + 2 * page)));
  row = mem.read8(bda(static_cast<uint16_t>(kBdaCursor + 2 * page + 1)));
}

void Screen::set_cursor(int row, int col) const {
  pc::Memory& mem = pc::machine().memory();
  mem.write8(bda(static_cast<uint16_t>(kBdaCursor + 2 * page)), static_cast<uint8_t>(col));
  mem.write8(bda(static_cast<uint16_t>(kBdaCursor + 2 * page + 1)), static_cast<uint8_t>(row));
}

}  // namespace crt::detail
