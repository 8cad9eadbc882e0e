#include "setupnat/char_count.h"

#include <array>

#include "natlib/screen_state.h"

namespace setupnat {

using natlib::far_byte;

uint16_t char_count(pc::FarPtr text, uint8_t ch) {
  if (!text || ch == 0) return 0;
  uint16_t count = 0;
  for (uint32_t i = 0; i < 0xFFFF; ++i) {
    uint8_t c = far_byte(text, i);
    if (c == 0) break;
    if (c == ch) ++count;
  }
  return count;
}

namespace {

// Whether `ch` occurs among the first `len` characters of the text: a search
// that stops at the first occurrence, where a count would read on to the end.
bool char_found(pc::FarPtr text, uint16_t len, uint8_t ch) {
  for (uint32_t i = 0; i < len; ++i)
    if (far_byte(text, i) == ch) return true;
  return false;
}

}  // namespace

void CHRCOUNT() {
  pc::FarPtr which = rt::param_text(1);
  uint8_t ch = which ? far_byte(which, 0) : 0;
  rt::return_long(char_count(rt::param_text(2), ch));
}

void CHRFOUND() {
  pc::FarPtr chars = rt::param_text(1);
  pc::FarPtr text = rt::param_text(2);
  uint16_t n = natlib::far_text_len(chars);
  uint16_t len = natlib::far_text_len(text);
  if (n == 0 || len == 0) {
    rt::return_logical(0);
    return;
  }
  for (uint16_t i = 0; i < n; ++i) {
    if (!char_found(text, len, far_byte(chars, i))) {
      rt::return_logical(0);
      return;
    }
  }
  rt::return_logical(1);
}

rt::NativeFamily char_count_natives() {
  static constexpr std::array<rt::NativeEntry, 2> kNatives{{
      {"CHRCOUNT", CHRCOUNT},
      {"CHRFOUND", CHRFOUND},
  }};
  return kNatives;
}

}  // namespace setupnat
