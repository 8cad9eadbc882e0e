/*
 * Joins names to directories in the caller's buffer; pathbuild caps the directory at 63
 * characters, then pathadd settles the backslash.
 */
#include <cstring>

#include "comm/path.h"

void pathadd(char* pth, const char* str) {
  size_t n = strlen(pth);
  while (n > 0 && pth[n - 1] == ' ')
    --n;
  if (n > 0 && pth[n - 1] != '\\') pth[n++] = '\\';
  strcpy(pth + n, str);
}

char* pathbuild(char* out, const char* dir, const char* name) {
  size_t n = strnlen(dir, 63);
  memcpy(out, dir, n);
  out[n] = 0;
  pathadd(out, name);
  return out;
}
