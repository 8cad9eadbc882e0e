/*
 * Writes text to screen cells while caret codes change the attribute of what follows. APRINT turns
 * its arguments into a call of coded_text_write, which takes the normal and enhanced attributes
 * from natlib's screen state and passes code letters to after_code; letters not built in there are
 * looked up in a per-program table that colour_letter_define fills. ENHANCED changes the shared
 * enhanced attribute, which a write reads once at its start, so a change shows in later writes.
 */
#include "setupnat/coded_text.h"

#include <array>

#include "natlib/screen_state.h"
#include "platform/pc.h"

namespace setupnat {

namespace {

using natlib::far_byte;

constexpr int kLetterSlots = 25;

struct ColourLetterTable {
  struct Slot {
    uint8_t letter = 0;  // 00h: free
    uint8_t attr = 0xFF;
  };
  std::array<Slot, kLetterSlots> slots{};
};

ColourLetterTable& colour_letter_table() {
  return rt::program_static<ColourLetterTable>();
}

uint8_t capital(uint8_t c) {
  return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c;
}

}  // namespace

int16_t enhanced_attr_set(int16_t value) {
  natlib::ScreenState& s = natlib::screen_state();
  int16_t previous = static_cast<int16_t>(s.enhanced_attr);
  // A negative value only queries: the stored attribute stays as it is and is returned.
  if (value >= 0) s.enhanced_attr = static_cast<uint16_t>(value);
  return previous;
}

int16_t colour_letter_define(pc::FarPtr text, int16_t attr) {
  uint8_t letter = text ? capital(far_byte(text, 0)) : 0;
  if (letter == 0) return 0;
  ColourLetterTable& t = colour_letter_table();
  ColourLetterTable::Slot* slot = nullptr;
  for (auto& s : t.slots)
    if (s.letter == letter) slot = &s;
  // A free slot is taken only when the letter has no entry yet, so a letter never occupies two
  // slots.
  for (auto& s : t.slots)
    if (!slot && s.letter == 0) slot = &s;
  if (!slot) return 0;
  if (attr < 0) {
    *slot = {};
  } else {
    slot->letter = letter;
    slot->attr = static_cast<uint8_t>(attr);
  }
  return -1;
}

int16_t colour_letter_lookup(uint8_t ch) {
  uint8_t letter = capital(ch);
  // Free slots hold letter 0, so a lookup of 0 would match one and return its attr of 255 instead
  // of -1.
  if (letter == 0) return -1;
  for (const auto& s : colour_letter_table().slots)
    if (s.letter == letter) return s.attr;
  return -1;
}

int16_t colour_letter_lookup_text(pc::FarPtr text) {
  return colour_letter_lookup(text ? far_byte(text, 0) : 0);
}

namespace {

// The attributes a code can select during one call, read when it begins.
struct CodeAttrs {
  uint8_t normal, enhanced, own;
};

// The current attribute after the code letter `code`.
uint8_t after_code(uint8_t code, uint8_t current, const CodeAttrs& a) {
  switch (capital(code)) {
    case 'B':
      return static_cast<uint8_t>(current | 0x08);
    case 'R':
      // Swaps foreground and background and drops the bright and flash bits: 1Eh becomes 61h.
      return static_cast<uint8_t>(((current << 4) | (current >> 4)) & 0x77);
    case 'F':
      return static_cast<uint8_t>(current | 0x80);
    case 'S':
      return a.normal;
    case 'E':
      return a.enhanced;
    case 'U':
      return 0x01;
    case 'N':
      return a.own;
    default: {
      int16_t defined = colour_letter_lookup(code);
      return defined == -1 ? current : static_cast<uint8_t>(defined);
    }
  }
}

}  // namespace

void coded_text_write(int16_t row, int16_t col, pc::FarPtr text, int16_t attr, int16_t width,
                      int16_t start, bool width_given) {
  const natlib::ScreenState& s = natlib::screen();
  if (width < 0) width = 0;
  if (start < 0) start = 0;
  if (width_given && width == 0) return;
  int32_t pos = natlib::cell_offset(row, col);
  if (pos == natlib::kNoCell) return;
  // With a negative attribute or bit 100h set, codes are still consumed but leave the attribute
  // unchanged.
  bool codes = attr >= 0 && !(attr & 0x100);
  if (attr < 0) attr = static_cast<int16_t>(s.normal_attr);
  const CodeAttrs attrs{static_cast<uint8_t>(s.normal_attr), static_cast<uint8_t>(s.enhanced_attr),
                        static_cast<uint8_t>(attr)};
  uint8_t current = attrs.own;

  // One cell; false once the page (or the field) is full.
  auto write = [&](uint8_t ch) {
    if (!natlib::page_cell_put(pos, ch, current, natlib::SnowGuard::kInterruptsOff)) return false;
    return !(width_given && --width == 0);
  };

  for (uint32_t i = 0; text;) {
    uint8_t ch = far_byte(text, i++);
    if (ch == 0) break;
    if (ch == '^') {
      uint8_t code = far_byte(text, i++);
      if (code == 0) break;
      if (code != '^') {
        if (codes) current = after_code(code, current, attrs);
        continue;
      }
    }
    // Skipping counts characters, not codes, and a code in the skipped part still applies: "^BAbc"
    // with start 1 writes "bc" bright.
    if (start > 0) {
      --start;
      continue;
    }
    if (!write(ch)) return;
  }
  // The rest of the field is blanked in the attribute last in force; a null text blanks the whole
  // field.
  if (width_given)
    while (width > 0)
      if (!write(' ')) return;
}

void ENHANCED() {
  int16_t value = rt::param_info(0) == 0 ? -1 : rt::param_int(1);
  rt::return_int(enhanced_attr_set(value));
}

void APRINT() {
  const natlib::ScreenState& s = natlib::screen();
  uint16_t n = rt::param_info(0);
  if (n < 3 || n > 6) return;
  int16_t attr = n >= 4 ? rt::param_int(4) : static_cast<int16_t>(s.normal_attr);
  if (attr < 0) attr = static_cast<int16_t>(s.normal_attr);
  int16_t row = rt::param_int(1), col = rt::param_int(2);
  pc::FarPtr text = rt::param_text(3);
  // Parameter 6 counts from 1, so 1 becomes start 0. Once a width is passed it fixes the field,
  // and a width of 0 writes nothing.
  if (n <= 4)
    coded_text_write(row, col, text, attr, 0, 0, false);
  else
    coded_text_write(row, col, text, attr, rt::param_int(5),
                     n == 6 ? static_cast<int16_t>(rt::param_int(6) - 1) : 0, true);
}

rt::NativeFamily coded_text_natives() {
  static constexpr std::array<rt::NativeEntry, 2> kNatives{{
      {"ENHANCED", ENHANCED},
      {"APRINT", APRINT},
  }};
  return kNatives;
}

}  // namespace setupnat
