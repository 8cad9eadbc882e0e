/*
 * Splits a file specification by asking the disk as well as reading the text: without a wildcard,
 * pathsep relies on fileexists to tell a file from a directory.
 */
#include <cctype>
#include <cstring>

#include "comm/path.h"
#include "platform/crt/crt.h"

int fileexists(const char* filespec) {
  crt::ffblk blk;
  return crt::findfirst(filespec, &blk, crt::FA_RDONLY | crt::FA_HIDDEN | crt::FA_SYSTEM) == 0 ? 1
                                                                                               : 0;
}

void pathsep(char* path, char* name, const char* filespec) {
  bool isfile = strchr(filespec, '*') != nullptr || strchr(filespec, '?') != nullptr ||
                fileexists(filespec) == 1;
  memmove(path, filespec, strlen(filespec) + 1);
  for (char* p = path; *p; ++p)
    *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
  if (!isfile) {
    if (name) strcpy(name, "*.*");
    return;
  }
  bool drive = isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
  char* file = path;  // where the file part begins
  char* cut = path;   // where the directory part ends
  char* bs = strrchr(path, '\\');
  if (bs != nullptr) {
    file = bs + 1;
    // A root directory keeps its backslash: "\" and "C:\".
    cut = (bs == path || (drive && bs == path + 2)) ? bs + 1 : bs;
  } else if (path[0] != 0 && path[1] == ':') {
    file = cut = path + 2;
  }
  // The name is copied before the cut: for C:A.TXT or \A.TXT both pointers meet, so the zero would
  // otherwise empty it.
  if (name) strcpy(name, file);
  *cut = 0;
}
