// The stream matcher as the logon wait drives it: every received character
// goes to the matchers of the host's answers and the modem's carrier-loss
// text, in turn, each with its own state word. The input is a received
// stream, and it also brings one text of its own (any bytes, possibly empty)
// with a starting state word of any value, standing for a text of the
// configuration.
//
// Input: one byte n (0 to 63), n bytes of the text, two bytes of its
// starting state word, then the characters received.
//
// What must hold after every character, for every text:
//  - the result is 0 or 1, and the state word lies inside the text;
//  - the characters counted by the word are the last ones received, and a
//    1 comes only when the whole text has just been received;
//  - for a text whose first character appears nowhere else in it (every
//    answer but "NOT FOUND"), the matcher misses nothing: it says 1 exactly
//    when the received characters end with the text;
//  - an empty or missing text never matches and keeps its word.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "comm/strmatch.h"
#include "comm/text.h"

namespace {

struct Matcher {
  std::string text;  // up to its first zero, as strmatch sees it
  int16_t word = 0;
  std::string seen;  // the characters it counts from
  bool exact = false;
};

bool ends_with(const std::string& s, const std::string& tail, size_t n) {
  return s.size() >= n && s.compare(s.size() - n, n, tail, 0, n) == 0;
}

void check(bool ok) {
  if (!ok) std::abort();
}

void feed(Matcher& m, unsigned char c) {
  int16_t before = m.word;
  int r = strmatch(c, m.text.c_str(), &m.word);
  check(r == 0 || r == 1);
  if (m.text.empty()) {
    check(r == 0 && m.word == before);
    return;
  }
  m.seen.push_back(static_cast<char>(c));
  size_t len = m.text.size();
  check(m.word >= 0 && static_cast<size_t>(m.word) < len);
  check(ends_with(m.seen, m.text, static_cast<size_t>(m.word)));
  bool whole = ends_with(m.seen, m.text, len);
  if (r == 1) check(whole && m.word == 0);
  if (m.exact) check(r == (whole ? 1 : 0));
}

Matcher make(const std::string& text, int16_t word) {
  Matcher m;
  m.text = text;
  m.word = word;
  // A word inside the text stands for its first characters already
  // received; any other word makes the matcher start over.
  if (!text.empty() && word >= 0 && static_cast<size_t>(word) < text.size())
    m.seen = text.substr(0, static_cast<size_t>(word));
  m.exact = !text.empty() && text.find(text[0], 1) == std::string::npos;
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  size_t n = data[0] & 63u;
  if (size < 1 + n + 2) return 0;
  std::string own(reinterpret_cast<const char*>(data + 1), n);
  own = own.c_str();  // the text ends at its first zero
  int16_t word = static_cast<int16_t>(data[1 + n] | (data[2 + n] << 8));
  const uint8_t* stream = data + 3 + n;
  size_t count = size - 3 - n;

  std::vector<Matcher> ms = {
      make(TEXT.KORIM_READY, 0),
      make(TEXT.KORIM_INVALID_ID, 0),
      make(TEXT.KORIM_INVALID_PSW, 0),
      make(TEXT.KORIM_NOTFOUND, 0),
      make("NO CARRIER", 0),  // the modem's built-in carrier-loss text
      make(own, word),
  };
  for (size_t i = 0; i < count; ++i) {
    for (Matcher& m : ms)
      feed(m, stream[i]);
    int16_t none = static_cast<int16_t>(i);
    check(strmatch(stream[i], nullptr, &none) == 0 && none == static_cast<int16_t>(i));
  }
  return 0;
}
