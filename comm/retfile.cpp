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
  // The line reaches the disk only when the stream is closed: a full disk
  // shows there, and a file left empty is a failure like one not opened, so
  // the exit code does not report a result that the file does not hold.
  bool written = crt::fprintf(fp, "%d\n", code) > 0;
  if (crt::fclose(fp) != 0) written = false;
  return written ? 0 : 1;
}
