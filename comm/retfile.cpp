// The return file, the last thing a run leaves.
#include "comm/main.h"
#include "comm/path.h"
#include "comm/text.h"
#include "platform/crt/crt.h"

namespace {
char retfilename[FILENAME_ROOM];
}

int Return_File(int code) {
  pathbuild(retfilename, datapath, TEXT.RETURN_FILENAME);
  crt::FILE* fp = crt::fopen(retfilename, "w");
  if (fp == nullptr) return 1;
  crt::fprintf(fp, "%d\n", code);
  crt::fclose(fp);
  return 0;
}
