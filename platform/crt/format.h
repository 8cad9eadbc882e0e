// printf-style formatting into a text of its own length, for the library's
// formatted output to streams and to the console.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace crt::detail {

// Formats `fmt` with `ap` into `out`; false when the format is refused.
// `ap` is used up, as vsnprintf uses it.
inline bool vformat(std::string& out, const char* fmt, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n < 0) return false;
  out.assign(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), fmt, ap);
  out.resize(static_cast<size_t>(n));
  return true;
}

}  // namespace crt::detail
