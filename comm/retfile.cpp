// The return file, the last thing a run leaves. It is written whole under a
// work name beside it and then renamed, so that a run stopped at any moment
// leaves the return file of the run before or its own, never one empty or
// half written.
#include "comm/main.h"
#include "comm/path.h"
#include "comm/text.h"
#include "platform/crt/crt.h"

namespace {
char retfilename[FILENAME_ROOM];
char tempname[FILENAME_ROOM];
}  // namespace

int Return_File(int code) {
  pathbuild(retfilename, datapath, TEXT.RETURN_FILENAME);
  pathtemp(tempname, retfilename);
  crt::FILE* fp = crt::fopen(tempname, "w");
  if (fp == nullptr) return 1;
  // The line reaches the disk only when the stream is closed: a full disk
  // shows there, and a file left empty is a failure like one not opened, so
  // the exit code does not report a result that the file does not hold.
  bool written = crt::fprintf(fp, "%d\n", code) > 0;
  if (crt::fclose(fp) != 0) written = false;
  if (written) {
    // DOS renames only onto a free name. A write-protected return file is
    // not removed, so the rename fails and the old file stays as it was.
    crt::remove(retfilename);
    written = crt::rename(tempname, retfilename) == 0;
  }
  if (!written) crt::remove(tempname);
  return written ? 0 : 1;
}
