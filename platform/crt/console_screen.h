// Where the text screen lies and how big it is, as the BIOS data area says:
// columns at 0040:004A, the last row at 0040:0084 (EGA and later; 25 rows
// when it holds nothing), the mode at 0040:0049 (7 is the monochrome
// screen at B000h, every other text mode the colour screen at B800h), the
// active page at 0040:0062, its offset at 0040:004E and its cursor at
// 0040:0050.
#pragma once

#include <cstdint>

namespace crt::detail {

struct Screen {
  uint16_t seg = 0xB800;
  uint16_t page_offset = 0;
  int cols = 80;
  int rows = 25;
  uint8_t page = 0;

  static Screen current();
  uint8_t* cell(int row, int col) const;  // 0-based; two bytes
  void get_cursor(int& row, int& col) const;
  void set_cursor(int row, int col) const;
};

// Shows what changed of the screen on the host terminal, when that is on.
void mirror_mark(int row, int col_from, int col_to);
void mirror_mark_rows(int row_from, int row_to);
void mirror_flush();
// The terminal's cursor below what the console drew, and the platform's
// lines for the user after it (see crt::leave_terminal).
void leave_terminal();

}  // namespace crt::detail
