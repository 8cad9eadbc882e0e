// printf-style formatting into a text of its own length, for the library's
// formatted output to streams and to the console.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>

namespace crt::detail {

// A formatted text: in the buffer of its own when it fits there (a line of a
// log or a trace, formatted once and with nothing allocated), else in a
// string of its length.
struct FormattedText {
  char local[256];
  std::string spill;
  size_t size = 0;
  const char* data() const { return size < sizeof local ? local : spill.data(); }
};

// Formats `fmt` with `ap` into `out`; false when the format is refused.
// `ap` may be used up, as vsnprintf uses it.
inline bool vformat(FormattedText& out, const char* fmt, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(out.local, sizeof out.local, fmt, copy);
  va_end(copy);
  if (n < 0) return false;
  out.size = static_cast<size_t>(n);
  if (out.size < sizeof out.local) return true;
  out.spill.assign(out.size + 1, '\0');
  std::vsnprintf(out.spill.data(), out.spill.size(), fmt, ap);
  out.spill.resize(out.size);
  return true;
}

}  // namespace crt::detail
