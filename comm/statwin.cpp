// The status box: 65 columns by 5 rows of code page 437 double-line frame,
// at screen columns 9 to 73 and rows 8 to 12, inside a text window of
// columns 9 to 79 and rows 8 to 13. The status line is the window's row 4;
// its text starts at window column 3. Everything is written in colour 15;
// the background is left as it is.
#include "comm/statwin.h"

#include <cstdio>
#include <cstring>

#include "platform/crt/crt.h"

namespace {

constexpr int kInner = 63;  // characters between the two edges of a row
constexpr char kTopLeft = '\xC9', kTopRight = '\xBB', kBottomLeft = '\xC8', kBottomRight = '\xBC',
               kHoriz = '\xCD', kVert = '\xBA';

int drawn = 0;

// One row of the box: its left character, 63 fill characters, its right one.
void boxrow(char left, char fill, char right) {
  char row[kInner + 3];
  row[0] = left;
  memset(row + 1, fill, kInner);
  row[kInner + 1] = right;
  row[kInner + 2] = 0;
  crt::cputs(row);
}

}  // namespace

int Status_Win(const char* msg) {
  crt::window(9, 8, 79, 13);
  if (!drawn) {
    drawn = 1;
    crt::clreol();
    crt::gotoxy(1, 1);
    crt::textcolor(crt::kWhite);
    boxrow(kTopLeft, kHoriz, kTopRight);
    crt::cputs("\r\n");
    for (int y = 2; y <= 4; ++y) {
      crt::gotoxy(1, y);
      boxrow(kVert, ' ', kVert);
      crt::cputs("\r\n");
    }
    crt::gotoxy(1, 5);
    boxrow(kBottomLeft, kHoriz, kBottomRight);
    crt::cputs("\r\n");
  }
  crt::gotoxy(1, 4);
  crt::textcolor(crt::kWhite);
  crt::clreol();
  boxrow(kVert, ' ', kVert);
  crt::cputs("\r");
  crt::gotoxy(3, 4);
  // The status line's buffer holds "STATUS: ", 51 characters and the zero;
  // a longer text is cut at its 51st character and so ends before the
  // frame's right edge.
  char line[60];
  snprintf(line, sizeof line, "STATUS: %s", msg);
  crt::cputs(line);
  crt::cputs("\r");
  return 0;
}
