// The text console as conio drove it: a window on the text screen, a
// cursor kept in the BIOS data area (so the BIOS and other code see where
// the console is), a current attribute, and output written straight into
// video memory as (character, attribute) cells. CR goes to the window's
// first column, LF down one row in the same column, BS back one column
// within the row, BEL rings through the BIOS; any other byte is a cell.
// Past the window's right edge output goes on at the start of the next row,
// and past its bottom row the window scrolls up one row, the new row blank
// in the current attribute.
//
// A cursor that other code left outside the window is taken to its nearest
// cell inside before anything is written there.
//
// The console starts, as conio did, with the whole screen as its window and
// with the attribute of the cell under the cursor as its colour, so output
// keeps the background of the screen it finds (a cell that holds attribute
// 0, black on black, as memory no one has written does, counts as the
// normal attribute 07h).
#include <string>

#include "platform/crt/console_screen.h"
#include "platform/crt/crt.h"
#include "platform/crt/crt_state.h"
#include "platform/crt/format.h"
#include "platform/pc.h"

namespace crt {

using namespace detail;

namespace {

ConsoleState& console() {
  ConsoleState& c = state().console;
  Screen s = Screen::current();
  // The whole screen at the start, and again when a mode set since has made
  // the screen smaller than the window.
  if (!c.ready || c.right > s.cols || c.bottom > s.rows) {
    c.left = 1;
    c.top = 1;
    c.right = s.cols;
    c.bottom = s.rows;
  }
  if (!c.ready) {
    int row, col;
    s.get_cursor(row, col);
    if (row >= s.rows) row = s.rows - 1;
    if (col >= s.cols) col = s.cols - 1;
    uint8_t under = s.cell(row, col)[1];
    c.attr = under != 0 ? under : 0x07;
    c.ready = true;
  }
  return c;
}

// The cursor as 1-based screen coordinates, held inside the window.
void cursor(const ConsoleState& c, const Screen& s, int& x, int& y) {
  int row, col;
  s.get_cursor(row, col);
  x = col + 1;
  y = row + 1;
  if (x < c.left) x = c.left;
  if (x > c.right) x = c.right;
  if (y < c.top) y = c.top;
  if (y > c.bottom) y = c.bottom;
}

void fill(const Screen& s, int row, int col_from, int col_to, uint8_t attr) {
  for (int col = col_from; col <= col_to; ++col) {
    uint8_t* cell = s.cell(row, col);
    cell[0] = ' ';
    cell[1] = attr;
  }
  mirror_mark(row, col_from, col_to);
}

void scroll_up(const ConsoleState& c, const Screen& s) {
  for (int y = c.top; y < c.bottom; ++y)
    for (int x = c.left; x <= c.right; ++x) {
      const uint8_t* from = s.cell(y, x - 1);
      uint8_t* to = s.cell(y - 1, x - 1);
      to[0] = from[0];
      to[1] = from[1];
    }
  fill(s, c.bottom - 1, c.left - 1, c.right - 1, c.attr);
  mirror_mark_rows(c.top - 1, c.bottom - 1);
}

void ring_bell() {
  pc::Regs r;
  r.ax = 0x0E07;
  pc::int86(0x10, r);
}

void output(const char* text, size_t len) {
  ConsoleState& c = console();
  Screen s = Screen::current();
  int x, y;
  cursor(c, s, x, y);
  for (size_t i = 0; i < len; ++i) {
    auto ch = static_cast<uint8_t>(text[i]);
    switch (ch) {
      case '\a':
        ring_bell();
        break;
      case '\b':
        if (x > c.left) --x;
        break;
      case '\n':
        ++y;
        break;
      case '\r':
        x = c.left;
        break;
      default: {
        uint8_t* cell = s.cell(y - 1, x - 1);
        cell[0] = ch;
        cell[1] = c.attr;
        mirror_mark(y - 1, x - 1, x - 1);
        ++x;
      }
    }
    if (x > c.right) {
      x = c.left;
      ++y;
    }
    if (y > c.bottom) {
      scroll_up(c, s);
      y = c.bottom;
    }
  }
  s.set_cursor(y - 1, x - 1);
  mirror_flush();
}

}  // namespace

void window(int left, int top, int right, int bottom) {
  ConsoleState& c = console();
  Screen s = Screen::current();
  if (left < 1 || top < 1 || right > s.cols || bottom > s.rows || left > right || top > bottom)
    return;
  c.left = left;
  c.top = top;
  c.right = right;
  c.bottom = bottom;
  s.set_cursor(top - 1, left - 1);
  mirror_flush();
}

void gotoxy(int x, int y) {
  ConsoleState& c = console();
  if (x < 1 || y < 1 || x > c.right - c.left + 1 || y > c.bottom - c.top + 1) return;
  Screen::current().set_cursor(c.top + y - 2, c.left + x - 2);
  mirror_flush();
}

int wherex() {
  ConsoleState& c = console();
  int x, y;
  cursor(c, Screen::current(), x, y);
  return x - c.left + 1;
}

int wherey() {
  ConsoleState& c = console();
  int x, y;
  cursor(c, Screen::current(), x, y);
  return y - c.top + 1;
}

void textcolor(int colour) {
  ConsoleState& c = console();
  c.attr = static_cast<uint8_t>((c.attr & 0x70) | (colour & 0x8F));
}

void textbackground(int colour) {
  ConsoleState& c = console();
  c.attr = static_cast<uint8_t>((c.attr & 0x8F) | ((colour << 4) & 0x70));
}

void textattr(int attr) {
  console().attr = static_cast<uint8_t>(attr);
}

void clreol() {
  ConsoleState& c = console();
  Screen s = Screen::current();
  int x, y;
  cursor(c, s, x, y);
  fill(s, y - 1, x - 1, c.right - 1, c.attr);
  mirror_flush();
}

void clrscr() {
  ConsoleState& c = console();
  Screen s = Screen::current();
  for (int y = c.top; y <= c.bottom; ++y)
    fill(s, y - 1, c.left - 1, c.right - 1, c.attr);
  s.set_cursor(c.top - 1, c.left - 1);
  mirror_flush();
}

int putch(int ch) {
  char b = static_cast<char>(ch);
  output(&b, 1);
  return static_cast<uint8_t>(ch);
}

int cputs(const char* s) {
  if (s == nullptr) return 0;
  size_t len = 0;
  while (s[len])
    ++len;
  output(s, len);
  return len > 0 ? static_cast<uint8_t>(s[len - 1]) : 0;
}

int cprintf(const char* fmt, ...) {
  if (fmt == nullptr) return 0;
  va_list ap;
  va_start(ap, fmt);
  FormattedText text;
  bool ok = vformat(text, fmt, ap);
  va_end(ap);
  if (!ok) return -1;
  output(text.data(), text.size);
  return static_cast<int>(text.size);
}

void set_terminal_mirror(bool on) {
  ConsoleState& c = state().console;
  c.mirror = on;
  c.mirror_decided = true;
  c.mirror_started = false;
}

}  // namespace crt
