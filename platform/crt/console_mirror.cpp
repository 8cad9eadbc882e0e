// The text screen shown on the host terminal: each changed stretch of a row
// is drawn with cursor positioning, its characters in UTF-8 and its
// attributes as ANSI colours (the PC's colour order is blue-green-red, the
// terminal's red-green-blue; intensity is the bright palette, blink is
// blink), then the terminal's cursor is put where the console's is. The
// first drawing clears the terminal and draws the whole screen, so the
// terminal shows video memory as it is.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/crt/console_screen.h"
#include "platform/crt/cp437.h"
#include "platform/crt/crt_state.h"

namespace crt::detail {

namespace {

constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

ConsoleState& console_for_mirror() {
  ConsoleState& c = state().console;
  if (!c.mirror_decided) {
    c.mirror = isatty(STDOUT_FILENO) == 1;
    c.mirror_decided = true;
  }
  return c;
}

void ensure_rows(ConsoleState& c, int rows, int cols) {
  if (static_cast<int>(c.dirty_lo.size()) != rows) {
    c.dirty_lo.assign(rows, 0);
    c.dirty_hi.assign(rows, cols - 1);
    c.mirror_started = false;
  }
}

std::string sgr(uint8_t attr) {
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  std::string s = "\x1b[0;";
  s += std::to_string((fg & 8 ? 90 : 30) + kAnsiOfPc[fg & 7]);
  s += ';';
  s += std::to_string(40 + kAnsiOfPc[bg]);
  if (attr & 0x80) s += ";5";
  return s + "m";
}

}  // namespace

void mirror_mark(int row, int col_from, int col_to) {
  ConsoleState& c = console_for_mirror();
  if (!c.mirror) return;
  Screen s = Screen::current();
  ensure_rows(c, s.rows, s.cols);
  if (row < 0 || row >= s.rows) return;
  if (c.dirty_lo[row] > c.dirty_hi[row]) {
    c.dirty_lo[row] = col_from;
    c.dirty_hi[row] = col_to;
  } else {
    if (col_from < c.dirty_lo[row]) c.dirty_lo[row] = col_from;
    if (col_to > c.dirty_hi[row]) c.dirty_hi[row] = col_to;
  }
}

void mirror_mark_rows(int row_from, int row_to) {
  Screen s = Screen::current();
  for (int r = row_from; r <= row_to; ++r)
    mirror_mark(r, 0, s.cols - 1);
}

void mirror_flush() {
  ConsoleState& c = console_for_mirror();
  if (!c.mirror) return;
  Screen s = Screen::current();
  ensure_rows(c, s.rows, s.cols);
  std::string out;
  if (!c.mirror_started) {
    out += "\x1b[0m\x1b[2J";
    for (int r = 0; r < s.rows; ++r) {
      c.dirty_lo[r] = 0;
      c.dirty_hi[r] = s.cols - 1;
    }
    c.mirror_started = true;
  }
  for (int r = 0; r < s.rows; ++r) {
    int lo = c.dirty_lo[r], hi = c.dirty_hi[r];
    if (lo > hi) continue;
    if (lo < 0) lo = 0;
    if (hi >= s.cols) hi = s.cols - 1;
    out += "\x1b[" + std::to_string(r + 1) + ";" + std::to_string(lo + 1) + "H";
    int last_attr = -1;
    for (int col = lo; col <= hi; ++col) {
      const uint8_t* cell = s.cell(r, col);
      if (cell[1] != last_attr) {
        out += sgr(cell[1]);
        last_attr = cell[1];
      }
      out += cp437_utf8(cell[0]);
    }
    c.dirty_lo[r] = 1;
    c.dirty_hi[r] = 0;
  }
  int row, col;
  s.get_cursor(row, col);
  out += "\x1b[0m\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

}  // namespace crt::detail
