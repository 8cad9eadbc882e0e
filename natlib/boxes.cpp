/*
 * Draws framed boxes, with an optional title and shadow, cell by cell into video memory. Two
 * program-wide records carry the state between calls: one holds the frame, the fill and the title,
 * the other the shadow. The setters change these records; box_draw takes over a frame if it is
 * given one, then draws the top edge, the rows between, the bottom edge and last the shadow. A
 * title or shadow must therefore be set before the box that is to show it. The upper-case
 * functions at the end unpack the caller's parameters for this work.
 */
#include "natlib/boxes.h"

#include <array>

#include "natlib/screen_state.h"
#include "platform/pc.h"

namespace natlib {

namespace {

constexpr uint8_t kKeepChar = 0xFF;
enum Frame { kTopLeft, kTop, kTopRight, kRight, kBottomRight, kBottom, kBottomLeft, kLeft };

// Each cell with the snow check waits for its own retrace with interrupts
// off and enables them again right after the access.
void put(int row, int col, uint8_t ch, uint8_t attr) {
  cell_write(cell_offset(row, col), ch, attr, SnowGuard::kInterruptsOff);
}

void cell_run_write(int row, int col, int n, uint8_t ch, uint8_t attr) {
  for (int i = 0; i < n; ++i)
    put(row, col + i, ch, attr);
}

// The count must not exceed the title's length; title_edge passes one already cut to it.
void title_text_write(int row, int col, int n) {
  const BoxSettings& b = box_settings();
  for (int i = 0; i < n; ++i)
    put(row, col + i, b.title[i], b.title_attr);
}

void shadow_cell(int row, int col, uint8_t ch, uint8_t attr) {
  int32_t at = cell_offset(row, col);
  // FFh is swapped for the character read from the same cell, so it can never be drawn as a shadow
  // character itself.
  if (ch == kKeepChar) ch = static_cast<uint8_t>(cell_read(at, SnowGuard::kInterruptsOff));
  cell_write(at, ch, attr, SnowGuard::kInterruptsOff);
}

void shadow_row_write(int row, int first_col, int last_col, uint8_t ch, uint8_t attr) {
  for (int c = first_col; c <= last_col; ++c)
    shadow_cell(row, c, ch, attr);
}

void shadow_column_write(int col, int first_row, int last_row, uint8_t ch, uint8_t attr) {
  for (int r = first_row; r <= last_row; ++r)
    shadow_cell(r, col, ch, attr);
}

// The first three characters of a text: the horizontal and the vertical
// shadow character and the double-width flag; those past its end are 00h.
void shadow_chars_set(ShadowSettings& s, pc::FarPtr text) {
  uint16_t n = far_text_len(text);
  s.hchar = n > 0 ? far_byte(text, 0) : 0;
  s.vchar = n > 1 ? far_byte(text, 1) : 0;
  s.double_width = n > 2 ? far_byte(text, 2) : 0;
}

// The top or bottom edge of a wide box with the title in it.
void title_edge(int row, int left, int inner, uint8_t edge, uint8_t attr) {
  const BoxSettings& b = box_settings();
  if (inner == 0) return;
  int shown = b.title_len < inner ? b.title_len : inner;
  // Only alignments 1 and -1 centre the title; with any other it starts right after the corner.
  // For 20 inner cells and a title of 7, lead is 6, which leaves 20 - 6 - 7 = 7 edge cells on the
  // right.
  int lead = (b.title_align == 1 || b.title_align == -1) ? (inner - shown) / 2 : 0;
  cell_run_write(row, left + 1, lead, edge, attr);
  title_text_write(row, left + 1 + lead, shown);
  cell_run_write(row, left + 1 + lead + shown, inner - lead - shown, edge, attr);
}

}  // namespace

BoxSettings& box_settings() {
  return rt::program_static<BoxSettings>();
}
ShadowSettings& shadow_settings() {
  return rt::program_static<ShadowSettings>();
}

// A short text replaces only the leading entries and leaves the others as they were. The first
// eight characters run clockwise from the top left corner, the ninth is the fill, and further ones
// are ignored.
void box_frame_set(pc::FarPtr text) {
  BoxSettings& b = box_settings();
  uint16_t n = far_text_len(text);
  for (uint16_t i = 0; i < n && i < 9; ++i) {
    uint8_t ch = far_byte(text, i);
    if (i < 8)
      b.frame[i] = ch;
    else
      b.fill = ch;
  }
}

// Gives the characters back in the order box_frame_set takes them. If the 10 bytes cannot be
// reached nothing is written, yet the address is returned all the same.
pc::FarPtr box_frame_get(pc::FarPtr buffer) {
  const BoxSettings& b = box_settings();
  if (uint8_t* p = pc::host_ptr(buffer, 10)) {
    for (int i = 0; i < 8; ++i)
      p[i] = b.frame[i];
    p[8] = b.fill;
    p[9] = 0;
  }
  return buffer;
}

void box_title_set(pc::FarPtr text, int16_t align, int16_t attr) {
  BoxSettings& b = box_settings();
  uint16_t n = far_text_len(text);
  for (uint16_t i = 0; i < sizeof b.title; ++i)
    b.title[i] = i < n ? far_byte(text, i) : 0;
  // The length stops at 130, so box_title_get never writes more than 131 bytes with its closing
  // zero.
  b.title_len = n < 130 ? n : 130;
  b.title_align = align;
  // A negative attribute is resolved now and not when a box is drawn, so a later change of the
  // normal attribute leaves the title's colour alone.
  b.title_attr = static_cast<uint8_t>(attr < 0 ? screen_state().normal_attr : attr);
}

pc::FarPtr box_title_get(pc::FarPtr buffer) {
  const BoxSettings& b = box_settings();
  if (uint8_t* p = pc::host_ptr(buffer, b.title_len + 1u)) {
    for (uint16_t i = 0; i < b.title_len; ++i)
      p[i] = b.title[i];
    p[b.title_len] = 0;
  }
  return buffer;
}

void shadow_settings_set(int16_t position, int16_t attr, pc::FarPtr text) {
  ShadowSettings& s = shadow_settings();
  // Without a text the defaults return for everything but the on switch, and the other two
  // arguments are ignored. With a text, -2 selects the default for that one value.
  if (!text) {
    s.position = 1, s.attr = 8, s.hchar = kKeepChar, s.vchar = kKeepChar, s.double_width = 0;
    return;
  }
  s.position = static_cast<uint16_t>(position == -2 ? 1 : position);
  s.attr = static_cast<uint16_t>(attr == -2 ? 8 : attr);
  shadow_chars_set(s, text);
}

int16_t shadow_enable(int16_t flag) {
  ShadowSettings& s = shadow_settings();
  int16_t previous = static_cast<int16_t>(s.on);
  // The value -2 only asks for the present state; anything else is stored as given.
  if (flag != -2) s.on = static_cast<uint16_t>(flag);
  return previous;
}

void shadow_draw(int16_t top, int16_t left, int16_t bottom, int16_t right) {
  const ShadowSettings& sh = shadow_settings();
  if (sh.on != 1) return;
  const ScreenState& s = screen();
  Region b = region_clamped(top, left, bottom, right);
  int k = sh.double_width ? 1 : 0;
  uint8_t hc = sh.hchar, vc = sh.vchar;
  // An attribute above 255 with no horizontal character turns both shadow characters into blanks;
  // only its low byte reaches the screen.
  if (sh.attr > 255 && hc == 0) hc = vc = ' ';
  uint8_t a = static_cast<uint8_t>(sh.attr);
  bool row_above = b.top > 0;
  bool row_below = b.bottom < s.max_row;
  int pos = static_cast<int16_t>(sh.position);

  // The column part: beside the box, shifted one row down (1, 3) or up
  // (7, 9), or level with it (4, 6); one or two columns wide. Only its far
  // end is cut at the screen's edge, so a box one row high on the last row
  // (first row for 7 and 9) has no column part rather than one moved level
  // with it.
  bool left_side = pos == 1 || pos == 4 || pos == 7;
  bool right_side = pos == 3 || pos == 6 || pos == 9;
  if (left_side || right_side) {
    int first = b.top, last = b.bottom;
    if (pos == 1 || pos == 3) {
      first = b.top + 1;
      last = row_below ? b.bottom + 1 : b.bottom;
    } else if (pos == 7 || pos == 9) {
      first = row_above ? b.top - 1 : b.top;
      last = b.bottom - 1;
    }
    // Beside the box (4 and 6) the shadow stays one column wide even with the double-width flag.
    bool two = k && pos != 4 && pos != 6;
    if (left_side) {
      if (b.left > 0) shadow_column_write(b.left - 1, first, last, vc, a);
      if (two && b.left > 1) shadow_column_write(b.left - 2, first, last, vc, a);
    } else {
      if (b.right < s.max_col) shadow_column_write(b.right + 1, first, last, vc, a);
      if (two && b.right + 1 < s.max_col) shadow_column_write(b.right + 2, first, last, vc, a);
    }
  }
  // The row part: below (1, 2, 3) or above (7, 8, 9), only where that row
  // exists.
  bool below = pos >= 1 && pos <= 3, above = pos >= 7 && pos <= 9;
  if ((below && row_below) || (above && row_above)) {
    int row = below ? b.bottom + 1 : b.top - 1;
    int first = b.left, last = b.right;
    // The row part starts or ends further in, by one cell or by two at double width, so that the
    // shadow looks shifted. A box over columns 10 to 20 at position 3 gets row cells 11 to 20, and
    // the column part at 21 adds the corner; at double width it is 12 to 20 with columns 21 and
    // 22.
    if (pos == 1 || pos == 7) last = b.right - 1 - k;
    if (pos == 3 || pos == 9) first = b.left + 1 + k;
    shadow_row_write(row, first, last, hc, a);
  }
}

void box_draw(int16_t top, int16_t left, int16_t bottom, int16_t right, pc::FarPtr frame,
              int16_t attr) {
  const ScreenState& s = screen();
  BoxSettings& bs = box_settings();
  Region b = region_clamped(top, left, bottom, right);
  // A region of one column or one row has no opposite edge, so its right or bottom pieces are left
  // out and its inner size is 0 instead of -1.
  bool wide = b.right != b.left, tall = b.bottom != b.top;
  int inner_w = wide ? b.right - b.left - 1 : 0;
  int inner_h = tall ? b.bottom - b.top - 1 : 0;
  uint8_t a = static_cast<uint8_t>(attr < 0 ? s.normal_attr : attr);

  // The fill is cleared first, so that a frame of only eight characters leaves the inside of the
  // box untouched and does not reuse an earlier fill. Without a frame the last frame characters
  // stay and the inside is blanked.
  bs.fill = 0x00;
  if (frame && far_byte(frame, 0) != 0)
    box_frame_set(frame);
  else
    bs.fill = ' ';
  bool titled = bs.title_len > 0;

  put(b.top, b.left, bs.frame[kTopLeft], a);
  if (wide && inner_w != 0) {
    // The sign of the alignment picks the edge: positive for the top, negative for the bottom, and
    // 0 puts the title in both.
    if (bs.title_align >= 0 && titled)
      title_edge(b.top, b.left, inner_w, bs.frame[kTop], a);
    else
      cell_run_write(b.top, b.left + 1, inner_w, bs.frame[kTop], a);
  }
  if (wide) put(b.top, b.right, bs.frame[kTopRight], a);

  if (tall) {
    for (int r = b.top + 1; r <= b.top + inner_h; ++r) {
      put(r, b.left, bs.frame[kLeft], a);
      if (inner_w != 0 && bs.fill != 0x00) cell_run_write(r, b.left + 1, inner_w, bs.fill, a);
      if (wide) put(r, b.right, bs.frame[kRight], a);
    }
    put(b.bottom, b.left, bs.frame[kBottomLeft], a);
    if (wide) {
      if (bs.title_align <= 0 && titled)
        title_edge(b.bottom, b.left, inner_w, bs.frame[kBottom], a);
      else
        cell_run_write(b.bottom, b.left + 1, inner_w, bs.frame[kBottom], a);
      put(b.bottom, b.right, bs.frame[kBottomRight], a);
    }
  }
  if (shadow_settings().on != 0)
    shadow_draw(static_cast<int16_t>(b.top), static_cast<int16_t>(b.left),
                static_cast<int16_t>(b.bottom), static_cast<int16_t>(b.right));
}

void BOX() {
  ShadowSettings& sh = shadow_settings();
  uint16_t n = rt::param_info(0);
  uint16_t saved_on = sh.on;
  // Seven or more parameters switch the shadow on for this box. Only the switch is put back at the
  // end; the position, attribute and characters given here stay in force for later boxes.
  if (n >= 7) {
    sh.on = 1;
    sh.position = static_cast<uint16_t>(rt::param_int(7));
    sh.attr = static_cast<uint16_t>(rt::param_int(8));
    if (n >= 9) shadow_chars_set(sh, rt::param_text(9));
  }
  int16_t attr = n >= 6 ? rt::param_int(6) : static_cast<int16_t>(screen().normal_attr);
  // A frame of 0 makes box_draw keep the current frame characters.
  pc::FarPtr frame = n >= 5 ? rt::param_text(5) : 0;
  box_draw(rt::param_int(1), rt::param_int(2), rt::param_int(3), rt::param_int(4), frame, attr);
  sh.on = saved_on;
}

void SETTITLE() {
  box_title_set(rt::param_text(1), rt::param_int(2), rt::param_int(3));
}

// The result is the state before the call, which a caller can keep to restore it later.
void SETSHADOW() {
  rt::return_logical(shadow_enable(static_cast<int16_t>(rt::param_logical(1))));
}

void BLINKBIT() {
  blink_set(rt::param_logical(1));
}

rt::NativeFamily box_natives() {
  static constexpr std::array<rt::NativeEntry, 4> kNatives{{
      {"BOX", BOX},
      {"SETTITLE", SETTITLE},
      {"SETSHADOW", SETSHADOW},
      {"BLINKBIT", BLINKBIT},
  }};
  return kNatives;
}

}  // namespace natlib
