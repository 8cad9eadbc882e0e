/*
 * Copies the visible text page out of the emulated machine's memory and turns that copy into
 * strings for terminals, logs and comparisons. screen_picture is the only function here that
 * touches the machine; the formatting functions work on the finished snapshot, so the program can
 * run on without changing what they print. The formatters walk the cells row by row, translate
 * character bytes through one table by way of cp437_to_utf8, and show attributes as escape
 * sequences, legend letters or hex digits.
 */
#include "platform/video/screen_picture.h"

#include <cstdio>

#include "platform/video/video.h"

namespace pc {

namespace {

// Code page 437 as the display adapter's character generator draws it,
// including the pictures in the control-character range; 00h shows blank.
constexpr uint16_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Three bytes are the most this writes, which is enough because the table's code points all lie
// below 10000h. For example 2551h, a double vertical line, becomes E2h 95h 91h.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // Two-byte form: the upper bits go in the lead byte and the low six in the second, so 00E9h
    // becomes C3h A9h.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// PC colour numbers (blue is bit 0, red bit 2) to ANSI's (red bit 0).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Each sequence begins with a reset, so bold, blink or reverse from the cell before cannot leak
// into this one and the caller need not know the previous state. With blinking on, colour
// attribute 1Fh gives codes 0, 97 and 44: bright white on blue.
std::string sgr(const ScreenPicture& p, uint8_t attr) {
  std::string s = "\x1b[0";
  if (p.mono) {
    // A monochrome display knows normal, bright, underline and reverse.
    if ((attr & 0x77) == 0x70) {
      // The mask 77h leaves out the bright and blink bits, so F8h counts as reverse just as 70h
      // does; those two bits are added separately below.
      s += ";7";
    } else if ((attr & 0x77) == 0x00) {
      s += ";8";
    } else if ((attr & 0x07) == 0x01) {
      s += ";4";
    }
    if (attr & 0x08) s += ";1";
    if ((attr & 0x80) && p.blink) s += ";5";
  } else {
    int fg = attr & 0x07, bg = (attr >> 4) & 0x07;
    s += ';';
    s += std::to_string((attr & 0x08 ? 90 : 30) + kAnsiColour[fg]);
    // Bit 7 has two meanings, chosen by the picture's blink flag. Attribute 9Fh gives background
    // 104 when blinking is off, but background 44 plus code 5 when it is on.
    bool bright_bg = (attr & 0x80) && !p.blink;
    s += ';';
    s += std::to_string((bright_bg ? 100 : 40) + kAnsiColour[bg]);
    if ((attr & 0x80) && p.blink) s += ";5";
  }
  return s + "m";
}

}  // namespace

// A byte index cannot leave the 256-entry table. The result is one to three bytes long, so the
// size of a joined line is not its number of columns.
std::string cp437_to_utf8(uint8_t c) {
  std::string s;
  append_utf8(s, kCp437[c]);
  return s;
}

// Throws std::logic_error through video_adapter if the machine has no display adapter.
ScreenPicture screen_picture(Machine& m) {
  VideoAdapter& v = video_adapter(m);
  ScreenPicture p;
  p.rows = v.rows();
  p.cols = v.cols();
  p.mono = !v.colour_display();
  p.blink = v.blink_enabled();
  // The page offset comes from the BIOS data area, where int 10h function 05h stores it, so the
  // picture follows a page switch.
  uint16_t page = m.memory().read16(kBiosDataSeg * 16u + kBdaPageOffset);
  for (int i = 0; i < p.rows * p.cols; ++i) {
    // The offset is cut to 16 bits and so wraps inside the video segment. With a page offset of
    // 4096, cell 81 is read at 4096 + 162 = 4258.
    uint16_t cell = m.memory().read16(
        far_linear(make_far(v.video_segment(), static_cast<uint16_t>(page + 2 * i))));
    // The character is the low byte of the cell and the attribute the high byte: 0741h is an 'A'
    // with attribute 07h.
    p.chars.push_back(static_cast<uint8_t>(cell));
    p.attrs.push_back(static_cast<uint8_t>(cell >> 8));
  }
  return p;
}

// The bottom and right edges are clipped to the picture, but top and left must not be negative. A
// left edge beyond the last column still yields one empty string per row.
std::vector<std::string> picture_rows(const ScreenPicture& p, int top, int left, int bottom,
                                      int right) {
  std::vector<std::string> out;
  for (int r = top; r <= bottom && r < p.rows; ++r) {
    std::string line;
    for (int c = left; c <= right && c < p.cols; ++c)
      line += cp437_to_utf8(p.char_at(r, c));
    out.push_back(line);
  }
  return out;
}

std::vector<std::string> picture_attrs(const ScreenPicture& p, int top, int left, int bottom,
                                       int right, const AttrLegend& legend) {
  std::vector<std::string> out;
  for (int r = top; r <= bottom && r < p.rows; ++r) {
    std::string line;
    for (int c = left; c <= right && c < p.cols; ++c) {
      char letter = '?';
      // The search does not stop at a match, so if the legend lists an attribute twice the later
      // letter wins.
      for (const auto& [l, a] : legend)
        if (a == p.attr_at(r, c)) letter = l;
      line += letter;
    }
    out.push_back(line);
  }
  return out;
}

std::string picture_ansi(const ScreenPicture& p) {
  std::string out;
  for (int r = 0; r < p.rows; ++r) {
    // No attribute byte equals -1, so the first cell of each row emits its colours again. That is
    // needed because the row before ended with a reset.
    int last = -1;
    for (int c = 0; c < p.cols; ++c) {
      uint8_t a = p.attr_at(r, c);
      if (a != last) out += sgr(p, a);
      last = a;
      out += cp437_to_utf8(p.char_at(r, c));
    }
    out += "\x1b[0m";
    // The last row gets no line break, which would scroll a terminal exactly as tall as the
    // picture.
    if (r + 1 < p.rows) out += "\r\n";
  }
  return out;
}

std::string picture_plain(const ScreenPicture& p) {
  std::string out;
  for (const std::string& row : picture_rows(p, 0, 0, p.rows - 1, p.cols - 1))
    out += row + "\n";
  out += "\n";
  for (int r = 0; r < p.rows; ++r) {
    for (int c = 0; c < p.cols; ++c) {
      // Two digits and the terminating NUL; an attribute is one byte, so it never needs more.
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02X", p.attr_at(r, c));
      out += hex;
    }
    out += "\n";
  }
  return out;
}

}  // namespace pc
