#include "natlib/screen_output.h"

#include <array>

#include "natlib/screen_state.h"
#include "platform/pc.h"

namespace natlib {

namespace {
constexpr int16_t kAttrNotGiven = -2;
}

void screen_fill(int16_t attr, pc::FarPtr fill) {
  ScreenState& s = screen();
  uint8_t a = static_cast<uint8_t>(attr == kAttrNotGiven ? s.normal_attr : attr);
  uint16_t n = far_text_len(fill);
  if (n >= 2) {
    // The whole text again and again; text_repeat_write turns every
    // negative attribute into the normal one.
    text_repeat_write(0, 0, fill, static_cast<uint16_t>(s.cells / 2),
                      attr == kAttrNotGiven ? static_cast<int16_t>(s.normal_attr) : attr);
    return;
  }
  uint8_t ch = n == 0 ? static_cast<uint8_t>(s.fill_char) : far_byte(fill, 0);
  for (uint32_t i = 0; i < s.cells; ++i)
    cell_write(int32_t{s.page_offset} + 2 * static_cast<int32_t>(i), ch, a,
               SnowGuard::kInterruptsOff);
}

// A start before the page's first cell (row 0 with a negative column) is
// cut there as the end is cut at last_cell: the characters that would fall
// before the page are passed over and the rest is written. Offsets are kept
// in 32 bits so that such a start cannot wrap round to the segment's end.
void text_write(int16_t row, int16_t col, pc::FarPtr text, int16_t attr) {
  screen();
  int32_t pos = cell_offset(row, col);
  if (pos == kNoCell || !text) return;
  for (uint32_t i = 0; uint8_t ch = far_byte(text, i); ++i)
    if (!page_cell_put(pos, ch, static_cast<uint8_t>(attr), SnowGuard::kInterruptsOff)) return;
}

void text_field_write(int16_t row, int16_t col, pc::FarPtr text, int16_t attr, int16_t width,
                      int16_t skip) {
  screen();
  if (width < 1) return;
  if (skip < 0) skip = 0;
  int32_t pos = cell_offset(row, col);
  if (pos == kNoCell) return;
  uint16_t n = far_text_len(text);
  uint32_t from = static_cast<uint32_t>(skip);
  for (int16_t k = 0; k < width; ++k) {
    uint8_t ch = from + k < n ? far_byte(text, from + k) : ' ';
    if (!page_cell_put(pos, ch, static_cast<uint8_t>(attr), SnowGuard::kInterruptsOff)) return;
  }
}

uint16_t cursor_shape_get() {
  ScreenState& s = screen();
  pc::Regs r;
  r.ax = 0x0300;
  r.set_bh(static_cast<uint8_t>(s.page));
  pc::int86(0x10, r);
  return r.cx;
}

uint8_t cursor_top_get() {
  return static_cast<uint8_t>(cursor_shape_get() >> 8);
}
uint8_t cursor_bottom_get() {
  return static_cast<uint8_t>(cursor_shape_get());
}

void cursor_lines_set(int16_t top, int16_t bottom) {
  cursor_shape_set(static_cast<uint16_t>(((top & 0xFF) << 8) | (bottom & 0xFF)));
}

void cursor_shape_set(uint16_t shape) {
  ScreenState& s = screen();
  s.cursor_shape = shape;
  pc::Regs r;
  r.ax = 0x0100;
  r.cx = shape;
  if (s.adapter == ADAPTER_EGA && s.max_row != 24) {
    // The EGA BIOS would translate the lines for a 14-line cell; in a mode
    // with more rows the cell is shorter, so emulation is off for the call.
    uint8_t info = pc::peekb(pc::kBiosDataSeg, 0x87);
    pc::pokeb(pc::kBiosDataSeg, 0x87, static_cast<uint8_t>(info | 0x01));
    pc::int86(0x10, r);
    pc::pokeb(pc::kBiosDataSeg, 0x87, info);
    return;
  }
  pc::int86(0x10, r);
}

uint16_t screen_max_row() {
  return screen().max_row;
}
uint16_t screen_max_col() {
  return screen().max_col;
}

void CLS() {
  uint16_t n = rt::param_info(0);
  int16_t attr = n == 0 ? kAttrNotGiven : rt::param_int(1);
  pc::FarPtr fill = n >= 2 ? rt::param_text(2) : 0;
  screen_fill(attr, fill);
}

void PRINT() {
  ScreenState& s = screen();
  uint16_t n = rt::param_info(0);
  int16_t row = rt::param_int(1);
  int16_t col = rt::param_int(2);
  pc::FarPtr text = rt::param_text(3);
  int16_t attr = n >= 4 ? rt::param_int(4) : static_cast<int16_t>(s.normal_attr);
  if (attr < 0) attr = static_cast<int16_t>(s.normal_attr);
  attr = static_cast<int16_t>(attr & 0xFF);
  switch (n) {
    case 3:
    case 4:
      text_write(row, col, text, attr);
      break;
    case 5:
      text_field_write(row, col, text, attr, rt::param_int(5), 0);
      break;
    case 6:
      text_field_write(row, col, text, attr, rt::param_int(5),
                       static_cast<int16_t>(rt::param_int(6) - 1));
      break;
    default:
      break;
  }
}

void CSRTOP() {
  rt::return_int(cursor_top_get());
}
void CSRBOT() {
  rt::return_int(cursor_bottom_get());
}
void CSRSET() {
  cursor_lines_set(rt::param_int(1), rt::param_int(2));
}

rt::NativeFamily screen_output_natives() {
  static constexpr std::array<rt::NativeEntry, 5> kNatives{{
      {"CLS", CLS},
      {"PRINT", PRINT},
      {"CSRTOP", CSRTOP},
      {"CSRBOT", CSRBOT},
      {"CSRSET", CSRSET},
  }};
  return kNatives;
}

}  // namespace natlib
