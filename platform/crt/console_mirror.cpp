// The text screen shown on the host terminal: each changed stretch of a row
// is drawn with cursor positioning, its characters in UTF-8 and its
// attributes as ANSI colours (the PC's colour order is blue-green-red, the
// terminal's red-green-blue; intensity is the bright palette, blink is
// blink), then the terminal's cursor is put where the console's is. The
// first drawing clears the terminal and draws the whole screen, so the
// terminal shows video memory as it is. When the program ends, the cursor
// goes to the line below the lowest row that shows anything, so that what
// the shell writes next follows the picture instead of landing on it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/core/user_notice.h"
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

// A cell shows nothing when it holds a blank (space, NUL or the blank at
// FFh) on a black background.
bool shows_something(const uint8_t* cell) {
  return !(cell[0] == ' ' || cell[0] == 0x00 || cell[0] == 0xFF) || (cell[1] & 0x70) != 0;
}

// At the process's exit, once per process that drew on a real terminal.
void leave_at_exit() {
  if (pc::Machine::exists()) leave_terminal();
}

}  // namespace

void leave_terminal() {
  ConsoleState& c = state().console;
  if (!c.mirror || !c.mirror_started) return;
  Screen s = Screen::current();
  int rows_shown = 0;
  for (int r = 0; r < s.rows; ++r)
    for (int col = 0; col < s.cols; ++col)
      if (shows_something(s.cell(r, col))) rows_shown = r + 1;
  // The next line after the last one that shows anything (scrolling the
  // terminal when that was its last), or the top of an empty picture.
  std::string out = "\x1b[0m";
  out += rows_shown ? "\x1b[" + std::to_string(rows_shown) + ";1H\n" : "\x1b[1;1H";
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  pc::user_notices_below_picture();
}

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
    // The picture takes the terminal over: what the platform has to tell
    // the user waits for its end, and so does putting the cursor below it.
    static bool on_terminal = false;
    if (!on_terminal && isatty(STDOUT_FILENO) == 1) {
      on_terminal = true;
      std::atexit(leave_at_exit);
      if (isatty(STDERR_FILENO) == 1) pc::user_notices_behind_picture();
    }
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
