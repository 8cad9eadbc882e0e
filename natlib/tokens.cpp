/*
 * Finds a token by scanning a host copy of the text, but reports it as a far address into the
 * caller's own text. token_copy builds on token_find and writes the result, ended by a NUL, to a
 * caller's buffer.
 */
#include "natlib/tokens.h"

#include <cstring>
#include <string>

#include "natlib/far_locals.h"
#include "platform/pc.h"

namespace natlib {

const char kDefaultSeparators[] = " .,!?/;:()^#&%+-*\"\t\n\r\x8A\x8D";
static_assert(sizeof kDefaultSeparators == 24);

// Runs of separators give no empty tokens: in " one, two" token 2 starts at offset 6, so its
// length is 3 and its position 7.
Token token_find(pc::FarPtr text, pc::FarPtr separators, int16_t n) {
  Token none{text, 0, 0};
  if (!text || n == 0 || n < -1) return none;
  std::string seps = separators ? far_text(separators) : std::string();
  if (seps.empty()) seps = kDefaultSeparators;
  std::string t = far_text(text);
  auto is_sep = [&](char c) { return seps.find(c) != std::string::npos; };
  // For n = -1 no count ever matches, so the scan runs to the end and this holds the last token
  // seen.
  Token found = none;
  int count = 0;
  size_t i = 0;
  // The limit keeps start + 1 within the 16-bit position.
  while (i < t.size() && i < 0xFFFF) {
    if (is_sep(t[i])) {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < t.size() && !is_sep(t[i]))
      ++i;
    ++count;
    found = Token{pc::make_far(pc::far_seg(text), static_cast<uint16_t>(pc::far_off(text) + start)),
                  static_cast<uint16_t>(i - start), static_cast<uint16_t>(start + 1)};
    if (count == n) return found;
  }
  return n == -1 ? found : none;
}

pc::FarPtr token_copy(pc::FarPtr text, pc::FarPtr separators, int16_t n, pc::FarPtr buffer) {
  Token t = token_find(text, separators, n < 0 ? -1 : n);
  uint8_t* to = pc::host_ptr(buffer, t.length + 1u);
  if (!to) return buffer;
  if (t.length) std::memcpy(to, pc::host_ptr(t.address, t.length), t.length);
  to[t.length] = 0;
  return buffer;
}

}  // namespace natlib
