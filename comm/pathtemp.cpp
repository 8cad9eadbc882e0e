#include <cstring>

#include "comm/path.h"

char* pathtemp(char* out, const char* name) {
  const char* file = name;  // the file part: after the last backslash or the drive
  for (const char* p = name; *p; ++p)
    if (*p == '\\' || *p == ':') file = p + 1;
  const char* dot = strrchr(file, '.');
  size_t base = dot ? static_cast<size_t>(dot - name) : strlen(name);
  if (base + sizeof ".$$$" > FILENAME_ROOM) return nullptr;
  memcpy(out, name, base);
  strcpy(out + base, ".$$$");
  return out;
}
