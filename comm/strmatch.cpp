#include "comm/strmatch.h"

#include <cstring>

int strmatch(int c, const char* str, int16_t* ix) {
  if (str == nullptr || str[0] == 0) return 0;
  size_t len = strlen(str);
  // A state word that does not lie inside the text (never one of ours)
  // starts over rather than reading past the text's end.
  if (*ix < 0 || static_cast<size_t>(*ix) >= len) *ix = 0;
  unsigned char ch = static_cast<unsigned char>(c);
  if (ch == static_cast<unsigned char>(str[*ix])) {
    ++*ix;
    if (static_cast<size_t>(*ix) == len) {
      *ix = 0;
      return 1;
    }
    return 0;
  }
  *ix = ch == static_cast<unsigned char>(str[0]) ? 1 : 0;
  return 0;
}
