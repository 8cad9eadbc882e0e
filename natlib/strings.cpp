/*
 * Text routines that a runtime calls by name: each reads its parameters through rt, numbered from
 * 1, and leaves one result through rt. Routines that change characters in place work on a copy
 * from param_text_copy and end with return_text_free, which also frees the block; the tests only
 * read the caller's text. The table at the end binds names to routines.
 */
#include "natlib/strings.h"

#include <cstring>
#include <string>

#include "natlib/text_params.h"
#include "platform/pc.h"

namespace natlib {

#ifndef STATION_SCRAMBLE_KEY
#error "the build sets STATION_SCRAMBLE_KEY, the default key of ENCRYPT"
#endif

namespace {

constexpr char kDefaultKey[] = STATION_SCRAMBLE_KEY;
static_assert(sizeof kDefaultKey > 1, "an empty key would leave texts unscrambled");

uint8_t* bytes(pc::FarPtr p, uint32_t len) {
  return pc::host_ptr(p, len);
}

// ISNUM and ISSPACE: with one parameter only the first character is tested;
// a count of 0 means the whole text, and a negative count n counts as
// 65,536 + n, the whole text in practice.
void char_class_test(bool (*accepted)(uint8_t)) {
  uint16_t count = 1;
  if (rt::param_info(0) >= 2) {
    count = static_cast<uint16_t>(rt::param_int(2));
    if (count == 0) count = rt::param_text_len(1);
  }
  pc::FarPtr text = rt::param_text(1);
  if (count == 0 || !text) {
    rt::return_logical(0);
    return;
  }
  uint16_t len = rt::param_text_len(1);
  const uint8_t* t = bytes(text, len + 1u);
  // The text's NUL or the count ends the run, whichever comes first: "12A" passes with count 2,
  // but with count 0 the count becomes 3 and the A fails it. An empty text fails on its NUL, which
  // neither class accepts.
  for (uint32_t i = 0;; ++i) {
    if (!accepted(t[i])) break;
    if (t[i + 1] == 0 || i + 1 == count) {
      rt::return_logical(1);
      return;
    }
  }
  rt::return_logical(0);
}

// The codes stand with nothing between them, so a search must step by two: a step of one would
// also find KA, across AK and AZ.
constexpr const char kStateCodes[] =
    "ALAKAZARCACZCOCTDEDCFLGAGUHIIDILINIAKSKYLAMEMDMAMIMNMSMOMTNENVNHNJNMNYNCNDOHOKORPAPRRISCSDTN"
    "TXUTVTVAVIWAWVWIWY";
static_assert(sizeof kStateCodes == 55 * 2 + 1);

}  // namespace

const char* default_key() {
  return kDefaultKey;
}

// XOR with the repeated key is its own inverse, so a second call with the same key restores the
// text. With key "AB", "abc" becomes the bytes 20 20 22 hex, the third using A again.
void ENCRYPT() {
  std::string key = default_key();
  if (rt::param_info(0) >= 2) {
    // A second parameter replaces the default key even when it is null or empty; the loop below
    // then changes nothing.
    key.clear();
    if (pc::FarPtr k = rt::param_text(2)) {
      uint16_t klen = rt::param_text_len(2);
      const char* kp = reinterpret_cast<const char*>(bytes(k, klen + 1u));
      key.assign(kp, strnlen(kp, klen));
    }
  }
  TextCopy copy = param_text_copy(1);
  uint8_t* t = bytes(copy.block, copy.length + 1u);
  size_t k = 0;
  for (uint32_t i = 0; i < copy.length && !key.empty(); ++i) {
    if (k == key.size()) k = 0;
    t[i] = static_cast<uint8_t>(t[i] ^ static_cast<uint8_t>(key[k]));
    ++k;
  }
  // The length must go along, since a character equal to its key byte becomes a NUL inside the
  // result.
  return_text_free(copy.block, copy.length);
}

void ISNUM() {
  char_class_test(
      [](uint8_t c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; });
}

void ISSPACE() {
  char_class_test([](uint8_t c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); });
}

// Only blanks before the first other character change: "  7" with "0" gives "007". Without a
// usable second parameter the copy goes back as it was.
void LEADCHAR() {
  uint8_t c = 0;
  bool have = false;
  if (rt::param_info(0) >= 2 && rt::param_text_len(2) > 0) {
    if (pc::FarPtr p = rt::param_text(2)) {
      c = bytes(p, 1)[0];
      have = true;
    }
  }
  TextCopy copy = param_text_copy(1);
  uint8_t* t = bytes(copy.block, copy.length + 1u);
  if (copy.length && have)
    for (uint32_t i = 0; i < copy.length && t[i] == ' '; ++i)
      t[i] = c;
  return_text_free(copy.block, copy.length);
}

// A negative width asks for fewer than no characters; the result is then the
// empty text, as it is for a width that a 16-bit count reads as negative.
void STRCENTER() {
  int32_t width = 80;
  uint8_t fill = ' ';
  uint16_t argc = rt::param_info(0);
  if (argc == 3) {
    if (pc::FarPtr p = rt::param_text(3)) fill = bytes(p, 1)[0];
  }
  if (argc == 2 || argc == 3) {
    int16_t w = rt::param_int(2);
    if (w != 0) width = w;
  }
  if (width < 0) {
    rt::return_text(0);
    return;
  }
  pc::FarPtr block = rt::host_alloc(static_cast<uint16_t>(width + 1));
  uint8_t* out = bytes(block, static_cast<uint32_t>(width) + 1);
  std::memset(out, fill, static_cast<size_t>(width));
  out[width] = 0;
  pc::FarPtr text = rt::param_text(1);
  uint32_t len = text ? rt::param_text_len(1) : 0;
  const uint8_t* t = text ? bytes(text, len + 1) : nullptr;
  uint32_t w = static_cast<uint32_t>(width);
  // An odd remainder puts the extra fill on the right: 4 characters in width 7 start at offset 1
  // and leave 2 after them. A longer text loses both ends instead: 7 characters in width 4 keep
  // offsets 1 to 4.
  if (len < w) {
    if (len) std::memcpy(out + (w - len) / 2, t, len);
  } else {
    std::memcpy(out, t + (len - w) / 2, w);
  }
  return_text_free(block, static_cast<uint16_t>(width));
}

// Blanks alone are trimmed, not tabs: "ab  " gives 2, and a null or all-blank text gives 0.
void TRIMLEN() {
  uint16_t len = 0;
  if (pc::FarPtr p = rt::param_text(1)) {
    len = rt::param_text_len(1);
    const uint8_t* t = bytes(p, len + 1u);
    while (len > 0 && t[len - 1] == ' ')
      --len;
  }
  rt::return_long(len);
}

void ISSTATE() {
  pc::FarPtr p = rt::param_text(1);
  uint16_t len = rt::param_text_len(1);
  if (!p || len == 0) {
    rt::return_logical(0);
    return;
  }
  const uint8_t* t = bytes(p, len + 1u);
  // Clearing bit 0x20 turns small letters into capitals. Two characters are looked at, so "nyc"
  // passes as NY, while a single letter is paired with its NUL and matches nothing.
  uint8_t a = t[0] & ~0x20, b = t[1] & ~0x20;
  for (size_t i = 0; i + 1 < sizeof kStateCodes; i += 2)
    if (static_cast<uint8_t>(kStateCodes[i]) == a &&
        static_cast<uint8_t>(kStateCodes[i + 1]) == b) {
      rt::return_logical(1);
      return;
    }
  rt::return_logical(0);
}

namespace {
constexpr rt::NativeEntry kStringNatives[] = {
    {"ENCRYPT", ENCRYPT},   {"DECRYPT", ENCRYPT},     {"ISNUM", ISNUM},     {"ISSPACE", ISSPACE},
    {"LEADCHAR", LEADCHAR}, {"STRCENTER", STRCENTER}, {"TRIMLEN", TRIMLEN}, {"ISSTATE", ISSTATE},
};
}  // namespace

rt::NativeFamily string_natives() {
  return kStringNatives;
}

}  // namespace natlib
