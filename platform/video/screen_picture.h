// A picture of the text screen for people and for tests: the cells of the
// active page as the adapter shows them, turned into UTF-8 text (code page
// 437 mapped to Unicode, the box-drawing characters included) with either
// ANSI colours for a terminal or a map of attributes for a test to compare.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/machine.h"

namespace pc {

struct ScreenPicture {
  int rows = 0;
  int cols = 0;
  bool mono = false;
  bool blink = true;           // attribute bit 7 blinks (else bright background)
  std::vector<uint8_t> chars;  // rows x cols, code page 437
  std::vector<uint8_t> attrs;

  uint8_t char_at(int row, int col) const { return chars[static_cast<size_t>(row * cols + col)]; }
  uint8_t attr_at(int row, int col) const { return attrs[static_cast<size_t>(row * cols + col)]; }
};

// The active page of the current mode of the machine's adapter.
ScreenPicture screen_picture(Machine& m);

// The Unicode character that code page 437 shows for a byte, as UTF-8.
std::string cp437_to_utf8(uint8_t c);

// Rows `top` to `bottom`, columns `left` to `right` (inclusive) as UTF-8
// lines, one string per row.
std::vector<std::string> picture_rows(const ScreenPicture& p, int top, int left, int bottom,
                                      int right);

// The same cells as an attribute map: one letter per cell, looked up in
// `legend` (letter, attribute); an attribute the legend lacks shows as '?'.
using AttrLegend = std::vector<std::pair<char, uint8_t>>;
std::vector<std::string> picture_attrs(const ScreenPicture& p, int top, int left, int bottom,
                                       int right, const AttrLegend& legend);

// The whole picture for a terminal: each row in UTF-8 with SGR colours (PC
// colour order mapped to ANSI), attributes reset at the end of each row.
std::string picture_ansi(const ScreenPicture& p);

// The whole picture as plain text: the rows, then a blank line, then the
// attributes as two hex digits per cell.
std::string picture_plain(const ScreenPicture& p);

}  // namespace pc
